// TEMPORARY stand-in for the application paths until their module lands: the two folders from
// KIRV_APP_HOME / KIRV_PLUTONIUM_ROOT, else the default folder under the user's data folder.
#include <cstdlib>

#include "core/app_paths.h"

namespace vantrel {

namespace {

fs::path env_path(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? fs::path(v) : fs::path();
}

}  // namespace

AppPaths app_paths() {
    AppPaths paths;
    fs::path home = env_path("KIRV_APP_HOME");
    if (home.empty()) {
        fs::path data = env_path("XDG_DATA_HOME");
        if (data.empty() || !data.is_absolute()) data = env_path("HOME") / ".local/share";
        home = data / "ai.vantrel.app";
    }
    paths.app_home = home;
    paths.plutonium_root = env_path("KIRV_PLUTONIUM_ROOT");
    paths.root_not_given = paths.plutonium_root.empty();
    return paths;
}

}  // namespace vantrel
