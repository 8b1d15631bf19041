/*
 * Builds a test's own application environment in a TempDir by pointing HOME, KIRV_APP_HOME and
 * KIRV_PLUTONIUM_ROOT into it and unsetting the other variables named. It also offers helpers that
 * read the app's log without stamps and call a command synchronously through handle_invoke.
 */
#include "support/command_env.h"

#include <cstdlib>
#include <future>
#include <sstream>

#include "core/json_write.h"

namespace vantrel::testing {

// setenv changes the whole process's environment, so these settings hold for every thread until
// something sets them again. Only home is created here; the app and Plutonium folders are not.
CommandEnv::CommandEnv() {
    fs::create_directories(home());
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("KIRV_APP_HOME", app_home().c_str(), 1);
    ::setenv("KIRV_PLUTONIUM_ROOT", plutonium_root().c_str(), 1);
    ::unsetenv("VANTREL_STANDIN");
    ::unsetenv("VANTREL_WINDOW_TOUR");
    ::unsetenv("WINEPREFIX");
    ::unsetenv("XDG_DATA_HOME");
}

fs::path CommandEnv::write_standin(std::string_view document) {
    fs::path file = dir_ / "standin.json";
    write_file(file, document);
    ::setenv("VANTREL_STANDIN", file.c_str(), 1);
    return file;
}

std::vector<std::string> CommandEnv::log_texts() const {
    return app_log_lines(app_home() / "log.txt");
}

// A line counts as stamped when its first space follows one or more digits and nothing else. "17
// saved" gives "saved", while "x 17" and " lead" stay whole.
std::vector<std::string> app_log_lines(const fs::path& log_file) {
    std::vector<std::string> lines;
    std::error_code ec;
    if (!fs::exists(log_file, ec)) return lines;
    std::istringstream in(read_file(log_file));
    for (std::string line; std::getline(in, line);) {
        std::size_t space = line.find(' ');
        bool stamped = space != std::string::npos && space > 0 &&
                       line.find_first_not_of("0123456789") == space;
        lines.push_back(stamped ? line.substr(space + 1) : line);
    }
    return lines;
}

// The callback's shared_ptr keeps the promise alive for as long as handle_invoke holds the
// callback. future.get() blocks until the answer is set, from whichever thread calls back.
Answer call_command(const std::string& name, const Json& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    handle_invoke(name, args, [promise](Answer answer) { promise->set_value(std::move(answer)); });
    return future.get();
}

std::string answer_text(const Answer& answer) {
    Json out = Json::object();
    out[answer.ok ? "ok" : "err"] = answer.value;
    return to_compact(out);
}

}  // namespace vantrel::testing
