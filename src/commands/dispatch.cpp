/*
 * Sends each invoke to the command table's kind of run and holds the event sink. Unknown names get
 * a failed answer at once. Immediate commands answer either inline or through start_immediate, and
 * every other kind goes to start_task.
 */
#include "commands/dispatch.h"

#include <mutex>

#include "commands/table.h"

namespace vantrel {

namespace {

std::mutex sink_mutex;
EventSink event_sink;

}  // namespace

void handle_invoke(const std::string& name, const Json& args, Responder respond) {
    const CommandSpec* spec = find_command(name);
    if (spec == nullptr) {
        respond(Answer{false, Json(command_not_found_text(name))});
        return;
    }
    // An own_thread immediate command answers through start_immediate; the others run inline and
    // answer before this returns.
    if (spec->kind == CommandKind::immediate) {
        if (spec->own_thread) {
            start_immediate(name, args, std::move(respond));
        } else {
            respond(run_immediate(name, args));
        }
        return;
    }
    start_task(name, args, std::move(respond));
}

void set_event_sink(EventSink sink) {
    std::lock_guard lock(sink_mutex);
    event_sink = std::move(sink);
}

void emit_event(std::string_view event, const Json& payload) {
    // The sink is copied under the lock and called outside it, so a slow sink doesn't block
    // set_event_sink. A sink that sets or emits again does not deadlock.
    EventSink sink;
    {
        std::lock_guard lock(sink_mutex);
        sink = event_sink;
    }
    if (sink) sink(event, payload);
}

}  // namespace vantrel
