// The command table: the 27 commands the page may call, one row each.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "core/json.h"

namespace vantrel {

// Immediate commands answer at once on the calling (window) thread; asynchronous ones run
// their task on a thread of their own.
enum class CommandKind { immediate, asynchronous };

// How a crash of an asynchronous command's work is answered: the crash record (code
// "crashed"), or the description of the failed task alone as a bare text.
enum class CrashAnswer { record, text };

struct CommandSpec;

// One call of a command: its row, its arguments as the page sent them and, for an
// asynchronous command, the number of its task (0 for an immediate one).
struct Call {
    const CommandSpec& row;
    const Json& args;
    std::uint64_t task = 0;
};

// One row of the table: the command's name, its frame, and its reader and handler, joined
// by `command<reader, handler>` (table.cpp) into `run`, which reads the arguments and, when
// they read, runs the handler.
struct CommandSpec {
    std::string_view name;
    CommandKind kind;
    Answer (*run)(const Call& call);
    CrashAnswer crash = CrashAnswer::record;
    // An immediate command whose work may wait (Plutonium's launcher is watched through its
    // first seconds): it keeps the immediate frame but is answered from a thread of its own, so
    // the window never waits for it.
    bool own_thread = false;
};

// The 27 commands, in table order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// Whether the page runs the command as one of its jobs, one at a time: it changes the player's or
// the app's files or settings, or starts the game. A call of a page that has ended, still running,
// keeps the page that replaces it busy.
bool is_job_command(std::string_view name);

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

// Runs an immediate command on the calling thread and gives its answer.
Answer run_immediate(std::string_view name, const Json& args);
// Runs an immediate command on a thread of its own (on the calling thread when none can be
// started); the responder is called from that thread.
void start_immediate(const std::string& name, const Json& args, Responder respond);
// Runs an asynchronous command's whole task (argument decoding, work, answer) on the calling
// thread; `task` names it in a crash answer. The dispatcher calls this on a thread of its own.
Answer run_task(std::string_view name, const Json& args, std::uint64_t task);
// Starts the command's task on a new thread; the responder is called from that thread.
void start_task(const std::string& name, Json args, Responder respond);

// The one-line description of a failed task: `task N crashed with message "..."`,
// `task N crashed`, or `task N was cancelled`.
std::string failed_task_text(std::uint64_t task, const std::optional<std::string>& message,
                             bool cancelled = false);

// For tests only, set from C++ (nothing in the app sets it): called with the command's name
// at the start of every asynchronous work item, inside the crash frame, so a test can make
// the work crash. An empty function removes it.
void set_work_hook_for_tests(std::function<void(std::string_view command)> hook);

}  // namespace vantrel
