// The command table: the 27 commands the page may call, and the frames that run them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "core/json.h"

namespace vantrel {

enum class CommandKind { immediate, asynchronous };

struct CommandSpec {
    std::string_view name;
    CommandKind kind;
};

// The 27 commands, in table order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

// Runs an immediate command on the calling thread and gives its answer.
Answer run_immediate(std::string_view name, const Json& args);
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
