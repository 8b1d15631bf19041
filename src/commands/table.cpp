#include "commands/table.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <source_location>
#include <thread>

#include "app/app_start.h"
#include "app/plutonium_choice.h"
#include "app/self_update.h"
#include "commands/app_exit.h"
#include "commands/args.h"
#include "commands/crash.h"
#include "commands/immediate.h"
#include "commands/progress.h"
#include "commands/start_up.h"
#include "core/app_paths.h"
#include "core/catalogue.h"
#include "core/json_pull.h"
#include "core/result_json.h"
#include "game/areas.h"
#include "game/play.h"
#include "game/scripts_aside.h"
#include "mods/install.h"
#include "mods/releases.h"
#include "mods/remove.h"
#include "report/log_bundle.h"

namespace vantrel {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kCrashLead = "That stopped unexpectedly (";
constexpr std::string_view kCrashTail = ").";
constexpr std::string_view kGuardArea = "guard";
constexpr std::chrono::seconds kPlayWait = 600s;
constexpr std::chrono::seconds kInstallWait = 2700s;

// Commands whose operations come with modules that this build doesn't have yet.
constexpr std::string_view kStatusNotBuilt = "The mod card isn't built into this app yet.";
constexpr std::string_view kDoctorNotBuilt = "The setup check isn't built into this app yet.";
constexpr std::string_view kAppInfoNotBuilt =
    "The facts about this app aren't built into this app yet.";
constexpr std::string_view kAppVersionNotBuilt =
    "Looking for a newer app isn't built into this app yet.";

constexpr CommandKind kImmediate = CommandKind::immediate;
constexpr CommandKind kAsync = CommandKind::asynchronous;

const std::vector<CommandSpec> kCommands = {
    {"status", kAsync},
    {"remove", kAsync},
    {"run_doctor", kAsync},
    {"launch", kAsync},
    {"stop_launch", kAsync},
    {"scripts_aside", kAsync},
    {"scripts_back", kAsync},
    {"install", kAsync},
    {"save_logs", kAsync},
    {"library_list", kAsync},
    {"releases", kAsync},
    {"release_notes", kAsync},
    {"app_info", kAsync},
    {"app_version", kAsync},
    {"app_started", kAsync},
    {"app_update", kAsync},
    {"choose_plutonium", kAsync},
    {"guard_call", kAsync},
    {"open_link", kImmediate},
    {"show_file", kImmediate},
    {"open_folder", kImmediate},
    {"open_your_files", kImmediate},
    {"show_app_folder", kImmediate},
    {"open_plutonium", kImmediate},
    {"window_note", kImmediate},
    {"window_text", kImmediate},
    {"window_tour", kImmediate},
};

std::mutex hook_mutex;
std::function<void(std::string_view)> work_hook;
std::atomic<std::uint64_t> task_counter{0};

void run_work_hook(std::string_view name) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = work_hook;
    }
    if (hook) hook(name);
}

Answer ok_answer(Json value) {
    return Answer{true, std::move(value)};
}
Answer text_answer(std::string text) {
    return Answer{false, Json(std::move(text))};
}
Answer error_answer(const AppError& error) {
    return Answer{false, app_error_to_json(error)};
}

Answer from_result(Result<Json> result) {
    if (!result) return error_answer(result.error());
    return ok_answer(std::move(result).value());
}

Answer from_immediate(const Immediate& result) {
    if (!result) return text_answer(result.error());
    return ok_answer(nullptr);
}

// A record from a module operation, written as its JSON; the failure passes unchanged.
template <class R>
Result<Json> record_json(Result<R> result) {
    if (!result) return fail(std::move(result).error());
    return to_json_value(std::move(result).value());
}

Result<Json> not_built(std::string_view message) {
    return fail(make_error("not_built", std::string(message)));
}

ProgressFn progress_to_page() {
    return [](const Progress& progress) { emit_progress(progress); };
}

// The application ends 2.5 s after a successful self-update answered, on a thread of its own.
void end_after_update() {
    try {
        std::thread(exit_after_update).detach();
    } catch (...) {
        // No thread to be had: the application goes on and the player closes it.
    }
}

bool answers_crash_as_text(std::string_view name) {
    return name == "scripts_aside" || name == "scripts_back" || name == "library_list";
}

// A task that crashed or never ran: the crash record, or for three commands the task's
// description alone.
Answer crash_answer(std::string_view name, std::string description) {
    if (answers_crash_as_text(name)) return text_answer(std::move(description));
    std::string text(kCrashLead);
    text += description;
    text += kCrashTail;
    return error_answer(make_error("crashed", std::move(text)));
}

// The crash frame: runs the work item; a crash is reported through the crash hook and
// answered by `crash_answer`.
template <class Work>
Answer guarded(std::string_view name, std::uint64_t task, Work&& work,
               std::source_location place = std::source_location::current()) {
    std::optional<std::string> message;
    try {
        run_work_hook(name);
        return work();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    report_crash(CrashInfo{place.file_name(), static_cast<unsigned>(place.line()),
                           static_cast<unsigned>(place.column()), message});
    return crash_answer(name, failed_task_text(task, message));
}

// The mod frame: one command that acts on one mod of the catalogue.
struct ModCall {
    std::optional<std::string> mod_id;
    std::string_view operation;  // for an entry of another owner
    Json owner_args;             // for an entry of another owner
    std::function<Result<Json>(const AppPaths&)> builtin;
};

Answer run_for_mod(std::string_view name, std::uint64_t task, ModCall call) {
    return guarded(name, task, [&] {
        AppPaths fresh = app_paths();
        auto target = resolve_mod(fresh, call.mod_id);
        if (!target) return error_answer(target.error());
        if (!target->is_builtin()) {
            const OwnedMod& owned = target->owned();
            return from_result(owner_call(owned.owner, call.operation, owned.id, call.owner_args));
        }
        return from_result(call.builtin(target->paths()));
    });
}

// The plain frame: a count, or a failure's message alone.
Answer run_plain(std::string_view name, std::uint64_t task,
                 Result<std::uint64_t> (*operation)(const AppPaths&)) {
    return guarded(name, task, [&] {
        auto count = operation(app_paths());
        if (!count) return text_answer(std::move(count).error().message);
        return ok_answer(Json(*count));
    });
}

Answer run_library_list(std::string_view name, std::uint64_t task) {
    return guarded(name, task,
                   [&] { return ok_answer(entries_to_json(list_entries(app_paths()))); });
}

// The direct frame: the operation's JSON value or AppError, unchanged.
template <class Work>
Answer run_direct(std::string_view name, std::uint64_t task, Work&& work) {
    return guarded(name, task, [&] { return from_result(work()); });
}

Json object_with(std::string_view key, Json value) {
    Json out = Json::object();
    out[std::string(key)] = std::move(value);
    return out;
}

#define READ_ARG(var, expr)                                             \
    auto var##_read = (expr);                                           \
    if (!var##_read) return text_answer(std::move(var##_read).error()); \
    auto var = std::move(var##_read).value()

Answer decode_and_run(std::string_view name, const Json& args, std::uint64_t task) {
    ArgReader in(name, args);
    if (name == "status") {
        READ_ARG(online, in.required_bool("online"));
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_for_mod(name, task,
                           {mod_id, "status", object_with("online", online),
                            [](const AppPaths&) { return not_built(kStatusNotBuilt); }});
    }
    if (name == "remove") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_for_mod(name, task, {mod_id, "remove", nullptr, [](const AppPaths& paths) {
                                            return record_json(remove_mod(paths));
                                        }});
    }
    if (name == "run_doctor") {
        READ_ARG(fix, in.required_bool("fix"));
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_for_mod(name, task,
                           {mod_id, "doctor", object_with("fix", fix),
                            [](const AppPaths&) { return not_built(kDoctorNotBuilt); }});
    }
    if (name == "launch") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_for_mod(
            name, task, {mod_id, "play", nullptr, [](const AppPaths& paths) {
                             return record_json(launch_mod(paths, kPlayWait, progress_to_page()));
                         }});
    }
    if (name == "stop_launch") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_for_mod(name, task, {mod_id, "stop-waiting", nullptr, [](const AppPaths& paths) {
                                            return record_json(stop_waiting(paths));
                                        }});
    }
    if (name == "scripts_aside") return run_plain(name, task, &move_scripts_aside);
    if (name == "scripts_back") return run_plain(name, task, &put_scripts_back);
    if (name == "install") {
        READ_ARG(version, in.optional_text("version"));
        READ_ARG(mod_id, in.optional_text("modId"));
        Json owner_args = object_with("version", version ? Json(*version) : Json(nullptr));
        return run_for_mod(
            name, task,
            {mod_id, "install", std::move(owner_args), [version](const AppPaths& paths) {
                 OpenSiteFn open_site = [] { open_plutonium_site(); };
                 return record_json(
                     install_mod(paths, version, {}, kInstallWait, open_site, progress_to_page()));
             }});
    }
    if (name == "save_logs") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_for_mod(name, task, {mod_id, "logs", nullptr, [](const AppPaths& paths) {
                                            return record_json(save_log_bundle(paths, std::nullopt,
                                                                               progress_to_page()));
                                        }});
    }
    if (name == "library_list") return run_library_list(name, task);
    if (name == "releases") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return run_direct(name, task,
                          [&] { return list_releases(app_paths(), mod_id, true, false); });
    }
    if (name == "release_notes") {
        READ_ARG(mod_id, in.optional_text("modId"));
        READ_ARG(version, in.required_text("version"));
        return run_direct(name, task,
                          [&] { return get_release_notes(app_paths(), mod_id, version); });
    }
    if (name == "app_info") {
        return run_direct(name, task, [] { return not_built(kAppInfoNotBuilt); });
    }
    if (name == "app_version") {
        return run_direct(name, task, [] { return not_built(kAppVersionNotBuilt); });
    }
    if (name == "app_started") {
        return run_direct(name, task, [] { return Result<Json>(finish_app_start(app_paths())); });
    }
    if (name == "app_update") {
        Answer answer =
            run_direct(name, task, [] { return update_app(app_paths(), progress_to_page()); });
        if (answer.ok) end_after_update();
        return answer;
    }
    if (name == "choose_plutonium") {
        READ_ARG(path, in.optional_text("path"));
        return run_direct(name, task, [&] { return set_plutonium_choice(app_paths(), path); });
    }
    if (name == "guard_call") {
        READ_ARG(verb, in.required_text("verb"));
        Json verb_args = in.optional_value("args");
        return run_direct(name, task, [&] { return area_call(kGuardArea, verb, verb_args); });
    }
    return text_answer(command_not_found_text(name));
}

Answer immediate(std::string_view name, const Json& args) {
    ArgReader in(name, args);
    if (name == "open_link") {
        READ_ARG(url, in.required_text("url"));
        return from_immediate(open_link(url));
    }
    if (name == "show_file") {
        READ_ARG(path, in.required_text("path"));
        return from_immediate(show_file_command(path));
    }
    if (name == "open_folder") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return from_immediate(open_folder(mod_id));
    }
    if (name == "open_your_files") {
        READ_ARG(mod_id, in.optional_text("modId"));
        return from_immediate(open_your_files(mod_id));
    }
    if (name == "show_app_folder") return from_immediate(show_app_folder());
    if (name == "open_plutonium") {
        auto text = open_plutonium();
        if (!text) return text_answer(std::move(text).error());
        return ok_answer(Json(std::move(text).value()));
    }
    if (name == "window_note") {
        READ_ARG(what, in.required_text("what"));
        READ_ARG(ids, in.required_texts("ids"));
        window_note(what, ids);
        return ok_answer(nullptr);
    }
    if (name == "window_text") {
        READ_ARG(id, in.required_text("id"));
        READ_ARG(text, in.required_text("text"));
        window_text(id, text);
        return ok_answer(nullptr);
    }
    if (name == "window_tour") return ok_answer(Json(window_tour()));
    return text_answer(command_not_found_text(name));
}

#undef READ_ARG

Answer cancelled_answer(std::string_view name, std::uint64_t task) {
    return crash_answer(name, failed_task_text(task, std::nullopt, true));
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    for (const CommandSpec& spec : kCommands) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

std::string failed_task_text(std::uint64_t task, const std::optional<std::string>& message,
                             bool cancelled) {
    std::string text = "task " + std::to_string(task);
    if (cancelled) return text + " was cancelled";
    if (!message) return text + " crashed";
    text += " crashed with message ";
    text += quote_text(*message);
    return text;
}

void set_work_hook_for_tests(std::function<void(std::string_view command)> hook) {
    std::lock_guard lock(hook_mutex);
    work_hook = std::move(hook);
}

Answer run_immediate(std::string_view name, const Json& args) {
    try {
        return immediate(name, args);
    } catch (...) {
        // A crash on the window's thread ends the application.
        end_after_crash();
    }
}

Answer run_task(std::string_view name, const Json& args, std::uint64_t task) {
    return decode_and_run(name, args, task);
}

void start_task(const std::string& name, Json args, Responder respond) {
    std::uint64_t task = task_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    try {
        std::thread([name, args = std::move(args), respond, task] {
            Answer answer;
            try {
                answer = run_task(name, args, task);
            } catch (...) {
                answer = cancelled_answer(name, task);
            }
            try {
                respond(std::move(answer));
            } catch (...) {
                // The page is gone; nothing is waiting for this answer.
            }
        }).detach();
    } catch (...) {
        // No thread could be started: the task is dropped before it ran.
        respond(cancelled_answer(name, task));
    }
}

}  // namespace vantrel
