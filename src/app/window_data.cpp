/*
 * Gives the web view's data folder, which is the app's default folder returned unchanged.
 */
#include "app/window_data.h"

#include "core/app_paths.h"

namespace vantrel {

// Takes no account of the application folder paths in use, only the default one.
std::filesystem::path window_data_folder() {
    return default_app_folder();
}

}  // namespace vantrel
