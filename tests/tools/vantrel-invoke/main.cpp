// vantrel-invoke [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... NAME ['{json args}']
// --connect-to may be given more than once (the site and the download server may be two
// servers). Runs one command through the command table. Each window event goes to standard error as
// one compact JSON line (the event's payload); the answer goes to standard output as
// {"ok":...} or {"err":...}. The exit status is 0 whenever the command answered.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "core/file_io.h"
#include "core/http.h"
#include "core/json.h"
#include "core/json_write.h"

namespace {

using vantrel::write_all;

constexpr const char* kUsage =
    "usage: vantrel-invoke [--cacert FILE] [--connect-to HOST:PORT:ADDR:PORT]... NAME "
    "['{json args}']\n";

std::mutex out_mutex;

int usage() {
    write_all(STDERR_FILENO, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> cacert;
    std::vector<std::string> connect_to;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--cacert" || arg == "--connect-to") && rest.empty()) {
            if (i + 1 >= argc) return usage();
            if (arg == "--cacert") {
                cacert = argv[++i];
            } else {
                connect_to.push_back(argv[++i]);
            }
        } else {
            rest.push_back(arg);
        }
    }
    if (rest.empty() || rest.size() > 2) return usage();

    vantrel::Json args = vantrel::Json::object();
    if (rest.size() == 2) {
        auto parsed = vantrel::parse_json_text(rest[1]);
        if (!parsed) {
            write_all(STDERR_FILENO,
                      "vantrel-invoke: the arguments aren't JSON: " + parsed.error().text() + "\n");
            return 2;
        }
        args = std::move(parsed).value();
    }
    if (cacert || !connect_to.empty()) {
        vantrel::HttpTestTransport transport;
        if (cacert) transport.ca_file = *cacert;
        transport.connect_to = connect_to;
        vantrel::set_http_test_transport(transport);
    }

    vantrel::set_event_sink([](std::string_view, const vantrel::Json& payload) {
        std::lock_guard lock(out_mutex);
        write_all(STDERR_FILENO, vantrel::to_compact(payload) + "\n");
    });

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<vantrel::Answer> answer;
    vantrel::handle_invoke(rest[0], args, [&](vantrel::Answer a) {
        std::lock_guard lock(mutex);
        answer = std::move(a);
        answered.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return answer.has_value(); });
        vantrel::Json out = vantrel::Json::object();
        out[answer->ok ? "ok" : "err"] = answer->value;
        std::lock_guard out_lock(out_mutex);
        write_all(STDOUT_FILENO, vantrel::to_compact(out) + "\n");
    }
    // Detached work (a self-update's exit timer) must not outlive the answer.
    std::_Exit(0);
}
