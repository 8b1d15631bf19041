#include "app/app_start.h"

namespace vantrel {

// Until the self-update is built there is no hand-over to finish and nothing to recover.
Json finish_app_start(const AppPaths&) {
    return Json::object();
}

}  // namespace vantrel
