/*
 * Builds the Answer values that commands return, and the frames that run a command's work and turn
 * its outcome into one. Every frame here sits on `guarded`, which first calls the test hook with
 * the command's name, then runs the work, and turns any exception into a crash report and a crash
 * answer. `run_for_mod` resolves the target mod from a fresh AppPaths and sends the work either to
 * the entry's owner or to the built-in callback. The test hook is the only shared state, and a
 * mutex guards it.
 */
#include "commands/frames.h"

#include <mutex>
#include <utility>

#include "commands/progress.h"
#include "commands/catalogue.h"
#include "core/json_pull.h"

namespace vantrel {

namespace {

// Wraps a crash description for rows that answer with a record: "task 7 crashed" becomes the
// message "That stopped unexpectedly (task 7 crashed).".
constexpr std::string_view kCrashLead = "That stopped unexpectedly (";
constexpr std::string_view kCrashTail = ").";

// Guards `work_hook`. An empty function means no hook is set.
std::mutex hook_mutex;
std::function<void(std::string_view)> work_hook;

}  // namespace

// Only `ok_answer` sets the ok flag; text and error answers are both not ok and differ only in
// their JSON value.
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
    // Success carries a null value; a failure carries its text as a bare JSON string.
    return ok_answer(nullptr);
}

ProgressFn progress_to_page() {
    return [](const Progress& progress) { emit_progress(progress); };
}

void run_work_hook(std::string_view name) {
    // The hook is copied under the lock and called outside it, so a hook can run long, or set a
    // new hook, without holding the non-recursive mutex.
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(hook_mutex);
        hook = work_hook;
    }
    if (hook) hook(name);
}

void set_work_hook_for_tests(std::function<void(std::string_view command)> hook) {
    std::lock_guard lock(hook_mutex);
    work_hook = std::move(hook);
}

// Cancellation wins over any message. For task 3: cancelled gives "task 3 was cancelled", no
// message gives "task 3 crashed", and message m gives "task 3 crashed with message " followed by m
// as `quote_text` renders it.
std::string failed_task_text(std::uint64_t task, const std::optional<std::string>& message,
                             bool cancelled) {
    std::string text = "task " + std::to_string(task);
    if (cancelled) return text + " was cancelled";
    if (!message) return text + " crashed";
    text += " crashed with message ";
    text += quote_text(*message);
    return text;
}

Answer crash_answer(const CommandSpec& row, std::string description) {
    // A row marked text answers with the bare description; every other row answers with an
    // AppError of kind "crashed" carrying the wrapped text.
    if (row.crash == CrashAnswer::text) return text_answer(std::move(description));
    std::string text(kCrashLead);
    text += description;
    text += kCrashTail;
    return error_answer(make_error("crashed", std::move(text)));
}

Answer cancelled_answer(const CommandSpec& row, std::uint64_t task) {
    return crash_answer(row, failed_task_text(task, std::nullopt, true));
}

Answer run_for_mod(const Call& call, ModCall mod_call) {
    return guarded(call, [&] {
        // The paths are read again on each call rather than kept from an earlier one.
        AppPaths fresh = app_paths();
        auto target = resolve_mod(fresh, mod_call.mod_id);
        if (!target) return error_answer(target.error());
        // An entry of another owner goes to `owner_call` with its owner, the operation name, its
        // own id and the owner arguments; the built-in mod runs the callback on the paths the
        // catalogue resolved for it.
        if (!target->is_builtin()) {
            const OwnedMod& owned = target->owned();
            return from_result(
                owner_call(owned.owner, mod_call.operation, owned.id, mod_call.owner_args));
        }
        return from_result(mod_call.builtin(target->paths()));
    });
}

Answer run_plain(const Call& call, Result<std::uint64_t> (*operation)(const AppPaths&)) {
    return guarded(call, [&] {
        auto count = operation(app_paths());
        // On failure only the error's message is kept, as a bare text answer; the rest of the
        // AppError is dropped. On success the count is the JSON number.
        if (!count) return text_answer(std::move(count).error().message);
        return ok_answer(Json(*count));
    });
}

Json object_with(std::string_view key, Json value) {
    Json out = Json::object();
    out[std::string(key)] = std::move(value);
    return out;
}

}  // namespace vantrel
