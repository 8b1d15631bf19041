/*
 * Opens the folder that holds a file with the desktop opener, after checking that the path names a
 * regular file.
 */
#include "report/show_file.h"

#include <filesystem>
#include <system_error>

#include "core/desktop_open.h"
#include "core/files/file_io.h"

namespace vantrel {

namespace {
constexpr std::string_view kNoFile = "That file isn't there any more.";
constexpr std::string_view kCouldNotOpen = "Couldn't open the folder";
}  // namespace

Status show_file(const std::string& path) {
    if (path.empty() || !is_regular_file_at(path))
        return fail(make_error("no_file", std::string(kNoFile)));
    // An absolute path can't be read as an option by the opener.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(path, ec);
    if (ec) return fail(error_from_io("show", kCouldNotOpen, ec));
    std::filesystem::path folder = file.parent_path();
    // An absolute path has a parent, so the fallback to the file itself shouldn't be taken.
    if (folder.empty()) folder = file;
    auto opened = run_desktop_opener(folder.native());
    // The opener's failure is reported as the "show" error.
    if (!opened) return fail(error_from_io("show", kCouldNotOpen, opened.error()));
    return {};
}

}  // namespace vantrel
