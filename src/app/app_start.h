// What the page's start asks of the app: finishing or recovering a self-update.
#pragma once

#include "core/app_paths.h"
#include "core/json.h"

namespace vantrel {

// Never fails; an empty object when nothing happened.
Json finish_app_start(const AppPaths& paths);

}  // namespace vantrel
