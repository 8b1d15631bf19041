// A test's own application environment: HOME, the application folder and the Plutonium
// folder in a temporary tree, and a synchronous way to call a command through the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "core/json.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

class CommandEnv {
  public:
    // Sets HOME, KIRV_APP_HOME and KIRV_PLUTONIUM_ROOT into the temporary tree and clears
    // VANTREL_STANDIN, VANTREL_WINDOW_TOUR, WINEPREFIX and XDG_DATA_HOME.
    CommandEnv();

    const fs::path& root() const { return dir_.path(); }
    fs::path home() const { return dir_ / "home"; }
    fs::path app_home() const { return dir_ / "apphome"; }
    fs::path plutonium_root() const { return dir_ / "plutonium"; }

    // Writes the test document and points VANTREL_STANDIN at it.
    fs::path write_standin(std::string_view document);
    // The application log's lines, without their time stamps.
    std::vector<std::string> log_texts() const;

  private:
    TempDir dir_;
};

// The lines of an application log, each without the seconds that stamp it (a line without a
// stamp, such as the rest of a message of several lines, stays whole); none when there is no log.
std::vector<std::string> app_log_lines(const fs::path& log_file);

// Calls the command and waits for its one answer.
Answer call_command(const std::string& name, const Json& args = Json::object());

// A compact one-line form of an answer: {"ok":...} or {"err":...}.
std::string answer_text(const Answer& answer);

}  // namespace vantrel::testing
