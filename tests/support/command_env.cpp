#include "support/command_env.h"

#include <cstdlib>
#include <future>
#include <sstream>

#include "core/json_write.h"

namespace vantrel::testing {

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
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(app_home() / "log.txt", ec)) return out;
    std::istringstream in(read_file(app_home() / "log.txt"));
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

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
