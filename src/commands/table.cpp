/*
 * Holds the command table: one argument reader and one handler per command, bound into each row by
 * the `command` template, plus the dispatch that runs them. `start_immediate` and `start_task` run
 * the work on a detached thread that holds a task ticket. That thread goes through `run_immediate`
 * or `run_task`, which look up a row of the matching kind and call its run function. That function
 * reads the arguments, stops at the first bad key, and passes them to the handler, which picks a
 * frame from frames.h. Task numbers come from an atomic counter that starts at 1. A crash in an
 * immediate command ends the process; a crash in a task is answered through the frames or as
 * cancelled.
 */
#include "commands/table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "app/app_info.h"
#include "app/app_start.h"
#include "app/plutonium_choice.h"
#include "app/self_update.h"
#include "app/update_check.h"
#include "commands/app_exit.h"
#include "commands/args.h"
#include "commands/catalogue.h"
#include "commands/frames.h"
#include "commands/immediate.h"
#include "commands/progress.h"
#include "commands/start_up.h"
#include "core/app_paths.h"
#include "core/result_json.h"
#include "game/areas.h"
#include "play/play.h"
#include "game/scripts_aside.h"
#include "mods/install.h"
#include "mods/releases.h"
#include "mods/remove.h"
#include "report/doctor.h"
#include "report/log_bundle.h"
#include "report/status.h"

namespace vantrel {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kGuardArea = "guard";
// Waits passed on to playing and installing: 600 s is ten minutes, 2700 s is forty-five.
constexpr std::chrono::seconds kPlayWait = 600s;
constexpr std::chrono::seconds kInstallWait = 2700s;

// ---- Argument readers: one per shape of arguments, keys in reading order (args.h). ----

struct NoArgs {};
// Each reader reads its keys in the order listed; `ArgReader` keeps the first failure, which
// `command` checks after the reader returns.
NoArgs no_args(ArgReader&) {
    return {};
}

struct ModArgs {
    std::optional<std::string> mod_id;
};
ModArgs mod_args(ArgReader& in) {
    return {in.optional_text("modId")};
}

struct OnlineArgs {
    bool online;
    std::optional<std::string> mod_id;
};
OnlineArgs online_args(ArgReader& in) {
    // The braced list is evaluated left to right, so "online" is read before "modId".
    return {in.required_bool("online"), in.optional_text("modId")};
}

struct FixArgs {
    bool fix;
    std::optional<std::string> mod_id;
};
FixArgs fix_args(ArgReader& in) {
    return {in.required_bool("fix"), in.optional_text("modId")};
}

struct InstallArgs {
    std::optional<std::string> version;
    std::optional<std::string> mod_id;
};
InstallArgs install_args(ArgReader& in) {
    return {in.optional_text("version"), in.optional_text("modId")};
}

struct NotesArgs {
    std::optional<std::string> mod_id;
    std::string version;
};
NotesArgs notes_args(ArgReader& in) {
    return {in.optional_text("modId"), in.required_text("version")};
}

struct ChoiceArgs {
    std::optional<std::string> path;
};
ChoiceArgs choice_args(ArgReader& in) {
    return {in.optional_text("path")};
}

struct VerbArgs {
    std::string verb;
    Json args;
};
VerbArgs verb_args(ArgReader& in) {
    return {in.required_text("verb"), in.optional_value("args")};
}

struct UrlArgs {
    std::string url;
};
UrlArgs url_args(ArgReader& in) {
    return {in.required_text("url")};
}

struct PathArgs {
    std::string path;
};
PathArgs path_args(ArgReader& in) {
    return {in.required_text("path")};
}

struct NoteArgs {
    std::string what;
    std::vector<std::string> ids;
};
NoteArgs note_args(ArgReader& in) {
    return {in.required_text("what"), in.required_texts("ids")};
}

struct TextArgs {
    std::string id;
    std::string text;
};
TextArgs text_args(ArgReader& in) {
    return {in.required_text("id"), in.required_text("text")};
}

// ---- Handlers: one per command, in table order. ----

Answer run_status(const Call& call, const OnlineArgs& a) {
    // An owner receives {"online": flag}; the built-in mod builds its status on its own paths with
    // the same flag.
    return run_for_mod(call, {a.mod_id, "status", object_with("online", a.online),
                              [online = a.online](const AppPaths& paths) {
                                  return to_json_value(build_status(paths, online));
                              }});
}

Answer run_remove(const Call& call, const ModArgs& a) {
    // Remove takes no arguments, so an owner receives null.
    return run_for_mod(call, {a.mod_id, "remove", nullptr, [](const AppPaths& paths) {
                                  return record_json(remove_mod(paths));
                              }});
}

Answer run_run_doctor(const Call& call, const FixArgs& a) {
    return run_for_mod(
        call, {a.mod_id, "doctor", object_with("fix", a.fix), [fix = a.fix](const AppPaths& paths) {
                   return to_json_value(check_setup(paths, fix, progress_to_page()));
               }});
}

Answer run_launch(const Call& call, const ModArgs& a) {
    return run_for_mod(call,
                       {a.mod_id, "play", nullptr, [](const AppPaths& paths) {
                            return record_json(launch_mod(paths, kPlayWait, progress_to_page()));
                        }});
}

Answer run_stop_launch(const Call& call, const ModArgs& a) {
    return run_for_mod(call, {a.mod_id, "stop-waiting", nullptr, [](const AppPaths& paths) {
                                  return record_json(stop_waiting(paths));
                              }});
}

Answer run_scripts_aside(const Call& call, const NoArgs&) {
    // Both scripts commands use the plain frame: the answer is a count, or a failure's message as
    // text.
    return run_plain(call, &move_scripts_aside);
}

Answer run_scripts_back(const Call& call, const NoArgs&) {
    return run_plain(call, &put_scripts_back);
}

Answer run_install(const Call& call, const InstallArgs& a) {
    // The key "version" is always sent to an owner, as null when no version was asked for.
    Json owner_args = object_with("version", a.version ? Json(*a.version) : Json(nullptr));
    return run_for_mod(call, {a.mod_id, "install", std::move(owner_args),
                              [version = a.version](const AppPaths& paths) {
                                  // The install may open the Plutonium site, through this
                                  // callback.
                                  OpenSiteFn open_site = [] { open_plutonium_site(); };
                                  return record_json(install_mod(paths, version, {}, kInstallWait,
                                                                 open_site, progress_to_page()));
                              }});
}

Answer run_save_logs(const Call& call, const ModArgs& a) {
    return run_for_mod(call, {a.mod_id, "logs", nullptr, [](const AppPaths& paths) {
                                  return record_json(save_log_bundle(paths, progress_to_page()));
                              }});
}

Answer run_library_list(const Call& call, const NoArgs&) {
    // The library list resolves no mod; it lists every catalogue entry.
    return guarded(call, [] { return ok_answer(entries_to_json(list_entries(app_paths()))); });
}

// The built-in mod's full list, or another entry's short one found in the catalogue.
Answer run_releases(const Call& call, const ModArgs& a) {
    return guarded(call, [&] {
        AppPaths paths = app_paths();
        auto target = resolve_mod(paths, a.mod_id);
        if (!target) return error_answer(target.error());
        std::optional<Entry> other;
        // For an entry of another owner its catalogue entry is looked up, and releases are listed
        // on the app's paths with that entry; the built-in mod uses its own paths with no entry.
        if (!target->is_builtin()) {
            auto entry = find_entry(paths, target->owned().id);
            if (!entry) return error_answer(entry.error());
            other = std::move(entry).value();
        }
        auto list = list_releases(target->is_builtin() ? target->paths() : paths, other);
        // A failure to list is answered as a crash of this task, with the failure text as the
        // message, not as an error record.
        if (!list) return crash_answer(call.row, failed_task_text(call.task, list.error()));
        return ok_answer(std::move(list).value());
    });
}

Answer run_release_notes(const Call& call, const NotesArgs& a) {
    return guarded(call, [&] {
        AppPaths paths = app_paths();
        auto target = resolve_mod(paths, a.mod_id);
        if (!target) return error_answer(target.error());
        // Release notes are asked for as published only for the built-in mod; other entries use
        // the app's paths.
        const bool published = target->is_builtin();
        return from_result(
            get_release_notes(published ? target->paths() : paths, published, a.version));
    });
}

Answer run_app_info(const Call& call, const NoArgs&) {
    // The result is wrapped so that `run_direct` can treat it like a Result.
    return run_direct(call, [] { return Result<Json>(build_app_info(app_paths())); });
}

Answer run_app_version(const Call& call, const NoArgs&) {
    return run_direct(call, [] { return Result<Json>(check_app_version(app_paths())); });
}

Answer run_app_started(const Call& call, const NoArgs&) {
    return run_direct(call,
                      [] { return Result<Json>(finish_app_start(app_paths(), handover_token())); });
}

// The application ends 2.5 s after a successful self-update answered, on a thread of its own.
void end_after_update() {
    try {
        // The exit runs on a detached thread, so this answer still returns. A failure to create
        // the thread is caught.
        std::thread(exit_after_update).detach();
    } catch (...) {
        // No thread to be had: the application goes on and the player closes it.
    }
}

Answer run_app_update(const Call& call, const NoArgs&) {
    Answer answer = run_direct(call, [] { return update_app(app_paths(), progress_to_page()); });
    // The exit is arranged only after a successful update; a failed one leaves the application
    // running.
    if (answer.ok) end_after_update();
    return answer;
}

Answer run_choose_plutonium(const Call& call, const ChoiceArgs& a) {
    return run_direct(call, [&] { return set_plutonium_choice(app_paths(), a.path); });
}

Answer run_guard_call(const Call& call, const VerbArgs& a) {
    // The verb and its arguments are passed unchanged to the "guard" area.
    return run_direct(call, [&] { return area_call(kGuardArea, a.verb, a.args); });
}

// Immediate handlers ignore the Call. They run without the crash frame; a throw reaches
// `run_immediate`.
Answer run_open_link(const Call&, const UrlArgs& a) {
    return from_immediate(open_link(a.url));
}

Answer run_show_file(const Call&, const PathArgs& a) {
    return from_immediate(show_file_command(a.path));
}

Answer run_open_folder(const Call&, const ModArgs& a) {
    return from_immediate(open_folder(a.mod_id));
}

Answer run_open_your_files(const Call&, const ModArgs& a) {
    return from_immediate(open_your_files(a.mod_id));
}

Answer run_show_app_folder(const Call&, const NoArgs&) {
    return from_immediate(show_app_folder());
}

Answer run_open_plutonium(const Call&, const NoArgs&) {
    auto text = open_plutonium();
    // Success answers the clipboard text, which may be empty.
    if (!text) return text_answer(std::move(text).error());
    return ok_answer(Json(std::move(text).value()));
}

Answer run_window_note(const Call&, const NoteArgs& a) {
    // The answer is null and ok even when the note was not logged.
    window_note(a.what, a.ids);
    return ok_answer(nullptr);
}

Answer run_window_text(const Call&, const TextArgs& a) {
    window_text(a.id, a.text);
    return ok_answer(nullptr);
}

// Answers whether the tour environment variable is set.
Answer run_window_tour(const Call&, const NoArgs&) {
    return ok_answer(Json(window_tour()));
}

// ---- The table. ----

// Reads the call's arguments with `read`; the first key that fails is the answer, as a bare
// text, and nothing runs. Otherwise `handle` runs with the arguments it read.
template <auto read, auto handle>
Answer command(const Call& call) {
    // The reader is built from the row's name and the call's arguments. On the first bad key, its
    // text is the answer and the handler never runs.
    ArgReader in(call.row.name, call.args);
    auto args = read(in);
    if (in.error()) return text_answer(*in.error());
    return handle(call, args);
}

constexpr CommandKind kImmediate = CommandKind::immediate;
constexpr CommandKind kAsync = CommandKind::asynchronous;
constexpr CrashAnswer kCrashAsText = CrashAnswer::text;
// Only open_plutonium sets this fifth field of its row.
constexpr bool kOwnThread = true;

// One row per command: name, frame, reader and handler (and, where a crash answers as a bare
// text, that). Adding a command is its row here and its handler above.
const std::vector<CommandSpec> kCommands = {
    {"status", kAsync, command<online_args, run_status>},
    {"remove", kAsync, command<mod_args, run_remove>},
    {"run_doctor", kAsync, command<fix_args, run_run_doctor>},
    {"launch", kAsync, command<mod_args, run_launch>},
    {"stop_launch", kAsync, command<mod_args, run_stop_launch>},
    {"scripts_aside", kAsync, command<no_args, run_scripts_aside>, kCrashAsText},
    {"scripts_back", kAsync, command<no_args, run_scripts_back>, kCrashAsText},
    {"install", kAsync, command<install_args, run_install>},
    {"save_logs", kAsync, command<mod_args, run_save_logs>},
    {"library_list", kAsync, command<no_args, run_library_list>, kCrashAsText},
    {"releases", kAsync, command<mod_args, run_releases>},
    {"release_notes", kAsync, command<notes_args, run_release_notes>},
    {"app_info", kAsync, command<no_args, run_app_info>},
    {"app_version", kAsync, command<no_args, run_app_version>},
    {"app_started", kAsync, command<no_args, run_app_started>},
    {"app_update", kAsync, command<no_args, run_app_update>},
    {"choose_plutonium", kAsync, command<choice_args, run_choose_plutonium>},
    {"guard_call", kAsync, command<verb_args, run_guard_call>},
    {"open_link", kImmediate, command<url_args, run_open_link>},
    {"show_file", kImmediate, command<path_args, run_show_file>},
    {"open_folder", kImmediate, command<mod_args, run_open_folder>},
    {"open_your_files", kImmediate, command<mod_args, run_open_your_files>},
    {"show_app_folder", kImmediate, command<no_args, run_show_app_folder>},
    {"open_plutonium", kImmediate, command<no_args, run_open_plutonium>, CrashAnswer::record,
     kOwnThread},
    {"window_note", kImmediate, command<note_args, run_window_note>},
    {"window_text", kImmediate, command<text_args, run_window_text>},
    {"window_tour", kImmediate, command<no_args, run_window_tour>},
};

// Shared by every `start_task` call; it counts the task numbers handed out.
std::atomic<std::uint64_t> task_counter{0};

// The row of a command of this kind, or none.
const CommandSpec* find_kind(std::string_view name, CommandKind kind) {
    const CommandSpec* row = find_command(name);
    // A name that exists under the other kind also answers null, so `run_task` with an immediate
    // command's name says "not found".
    return row != nullptr && row->kind == kind ? row : nullptr;
}

// The row a task without one answers its crash by: a crash record.
const CommandSpec kNoRow{"", kAsync, nullptr};

}  // namespace

const std::vector<CommandSpec>& command_table() {
    return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
    // A linear search that returns the first row with the name.
    for (const CommandSpec& spec : kCommands) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

bool is_job_command(std::string_view name) {
    // The commands counted as jobs, a subset of the asynchronous rows.
    static constexpr std::string_view kJobs[] = {
        "install",       "remove",       "launch",     "run_doctor", "save_logs",
        "scripts_aside", "scripts_back", "guard_call", "app_update",
    };
    return std::find(std::begin(kJobs), std::end(kJobs), name) != std::end(kJobs);
}

std::string command_not_found_text(std::string_view name) {
    // For "foo" the text is "Command foo not found".
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

Answer run_immediate(std::string_view name, const Json& args) {
    // Any exception here, whether from the lookup, the reader or a handler, ends the whole
    // process.
    try {
        const CommandSpec* row = find_kind(name, kImmediate);
        if (row == nullptr) return text_answer(command_not_found_text(name));
        // No task number is passed for an immediate command.
        return row->run(Call{*row, args});
    } catch (...) {
        // A crash on the window's thread ends the application.
        end_after_crash();
    }
}

Answer run_task(std::string_view name, const Json& args, std::uint64_t task) {
    const CommandSpec* row = find_kind(name, kAsync);
    if (row == nullptr) return text_answer(command_not_found_text(name));
    return row->run(Call{*row, args, task});
}

namespace {

// Runs `work` on a thread of its own and gives its answer to `respond` from there. The thread
// holds a ticket for the command for its whole life, so that the end of the application knows
// it still runs. False when no thread could be started (nothing ran).
bool answer_on_own_thread(const std::string& name, std::function<Answer()> work,
                          const Responder& respond) {
    try {
        // The ticket is captured by value, so it lives as long as the thread's lambda. The lambda
        // is destroyed only after the answer has been given.
        std::thread([work = std::move(work), respond, ticket = TaskTicket(name)] {
            Answer answer = work();
            try {
                // A throwing responder is swallowed so that it cannot end the process through
                // terminate.
                respond(std::move(answer));
            } catch (...) {
                // The page is gone; nothing is waiting for this answer.
            }
        }).detach();
        return true;
    } catch (...) {
        // Thread creation failed; the work lambda was never run.
        return false;
    }
}

}  // namespace

void start_immediate(const std::string& name, const Json& args, Responder respond) {
    // Without a thread the command runs on the calling thread, from a second call to
    // `run_immediate`.
    if (!answer_on_own_thread(name, [name, args] { return run_immediate(name, args); }, respond)) {
        respond(run_immediate(name, args));
    }
}

void start_task(const std::string& name, Json args, Responder respond) {
    // Relaxed order is enough because only distinct numbers are needed; adding 1 makes the first
    // task number 1.
    std::uint64_t task = task_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    const CommandSpec* found = find_command(name);
    // The row is looked up by name only, whatever its kind, and is used just for the shape of a
    // crash answer.
    const CommandSpec& row = found != nullptr ? *found : kNoRow;
    // The row is captured by reference. It is either an element of `kCommands` or `kNoRow`, both
    // objects at namespace scope that outlive the thread.
    auto work = [name, args = std::move(args), task, &row] {
        try {
            return run_task(name, args, task);
        } catch (...) {
            // An exception that escapes `run_task`, outside the crash frame, is answered as a
            // cancellation of this task.
            return cancelled_answer(row, task);
        }
    };
    if (!answer_on_own_thread(name, std::move(work), respond)) {
        // No thread could be started: the task is dropped before it ran.
        respond(cancelled_answer(row, task));
    }
}

}  // namespace vantrel
