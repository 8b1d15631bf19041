#include "commands/progress.h"

#include "commands/dispatch.h"
#include "commands/immediate.h"
#include "vantrel/config.h"

namespace vantrel {

Json progress_to_json(const Progress& progress) {
    Json out = Json::object();
    out["stage"] = progress.stage;
    out["text"] = progress.text;
    out["done"] = progress.done;
    out["total"] = progress.total;
    if (progress.doing) out["doing"] = *progress.doing;
    return out;
}

void emit_progress(const Progress& progress) {
    try {
        emit_event(kProgressEvent, progress_to_json(progress));
    } catch (...) {
        // A report that can't be sent is lost; the operation goes on.
    }
}

std::string plutonium_site_address() {
    return std::string("https://") + config::plutonium_site_host + "/";
}

void open_plutonium_site() {
    try {
        (void)open_link(plutonium_site_address());
    } catch (...) {
    }
}

}  // namespace vantrel
