/*
 * Turns a Progress into the event JSON and sends it to the page, and opens the Plutonium site in
 * the desktop browser. A failed send or open is dropped so that the operation can go on.
 */
#include "commands/progress.h"

#include <string>

#include "commands/dispatch.h"
#include "core/desktop_open.h"
#include "vantrel/config.h"

namespace vantrel {

Json progress_to_json(const Progress& progress) {
    Json out = Json::object();
    out["stage"] = progress.stage;
    out["text"] = progress.text;
    out["done"] = progress.done;
    out["total"] = progress.total;
    // "doing" is written only when it holds a value; the other four keys are always present.
    if (progress.doing) out["doing"] = *progress.doing;
    return out;
}

void emit_progress(const Progress& progress) {
    try {
        emit_event(kProgressEvent, progress_to_json(progress));
    } catch (...) {
        // A report that can't be sent is dropped; the operation goes on.
    }
}

void open_plutonium_site() {
    std::string address = "https://" + std::string(config::plutonium_site_host) + "/";
    [[maybe_unused]] Status opened = open_with_desktop(address);
}

}  // namespace vantrel
