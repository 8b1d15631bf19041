// The frames that run a command's work and shape its answer (Parts 2.102 and 2.104). The
// handlers in table.cpp pick one and hand it the command's own work.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "commands/crash.h"
#include "commands/immediate.h"
#include "commands/table.h"
#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_json.h"

namespace vantrel {

Answer ok_answer(Json value);
Answer text_answer(std::string text);
Answer error_answer(const AppError& error);
// The JSON value, or the AppError as its record.
Answer from_result(Result<Json> result);
// Null, or the failure's text.
Answer from_immediate(const Immediate& result);

// A record from a module operation, written as its JSON; the failure passes unchanged.
template <class R>
Result<Json> record_json(Result<R> result) {
    if (!result) return fail(std::move(result).error());
    return to_json_value(std::move(result).value());
}

// The progress callback of a command: each Progress goes to the page.
ProgressFn progress_to_page();

// Calls the test hook, if one is set, with the command's name.
void run_work_hook(std::string_view name);

// The answer of a task that crashed (or never ran), as the command's row says.
Answer crash_answer(const CommandSpec& row, std::string description);
Answer cancelled_answer(const CommandSpec& row, std::uint64_t task);

// The crash frame: runs the work item; a crash is reported through the crash hook and
// answered by `crash_answer`.
template <class Work>
Answer guarded(const Call& call, Work&& work,
               std::source_location place = std::source_location::current()) {
    std::optional<std::string> message;
    try {
        run_work_hook(call.row.name);
        return work();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    report_crash(CrashInfo{place.file_name(), static_cast<unsigned>(place.line()),
                           static_cast<unsigned>(place.column()), message});
    return crash_answer(call.row, failed_task_text(call.task, message));
}

// The mod frame: one command that acts on one mod of the catalogue. A fresh AppPaths, the
// mod resolved; an entry of another owner answers through `owner_call` with `operation` and
// `owner_args`, the built-in mod through `builtin`.
struct ModCall {
    std::optional<std::string> mod_id;
    std::string_view operation;
    Json owner_args;
    std::function<Result<Json>(const AppPaths&)> builtin;
};
Answer run_for_mod(const Call& call, ModCall mod_call);

// The plain frame: a count, or a failure's message alone.
Answer run_plain(const Call& call, Result<std::uint64_t> (*operation)(const AppPaths&));

// The direct frame: the operation's JSON value or AppError, unchanged.
template <class Work>
Answer run_direct(const Call& call, Work&& work) {
    return guarded(call, [&] { return from_result(work()); });
}

// {key: value}
Json object_with(std::string_view key, Json value);

}  // namespace vantrel
