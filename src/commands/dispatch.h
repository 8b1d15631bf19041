// The one door from the page (or the test runner) into the commands.
// The table and its frames live here, outside the window code, so that the window and
// tests/tools/vantrel-invoke share them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// A command's answer: `ok` true with the JSON result, or `ok` false with the failure value,
// which is an AppError object or a plain JSON string.
struct Answer {
    bool ok = true;
    Json value;
};

// Called exactly once per call, from any thread; the window hops to its main thread itself.
using Responder = std::function<void(Answer)>;

// Runs the command `name` with its JSON arguments. Immediate commands answer before this
// returns, on the calling thread; asynchronous ones answer later from a thread of their own.
// Unknown names are answered "Command {name} not found".
void handle_invoke(const std::string& name, const Json& args, Responder respond);

// Where window events go: the window sends them to the page; the test runner prints them.
// Set once at start, before the first command; may be called from any thread.
using EventSink = std::function<void(std::string_view event, const Json& payload)>;
void set_event_sink(EventSink sink);
void emit_event(std::string_view event, const Json& payload);

}  // namespace vantrel
