#include "core/desktop_open.h"

#include <cerrno>
#include <string>

#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/files/spawn.h"

namespace vantrel {

namespace {

constexpr std::string_view kCouldNotStart = "Couldn't start the desktop opener";
constexpr std::string_view kNotATarget = "There is nothing the desktop opener could open there.";
constexpr std::string_view kLogCouldNotOpen = "desktop opener: couldn't open ";

}  // namespace

Expected<void, IoError> run_desktop_opener(std::string_view target) {
    if (target.empty() || target.front() == '-') return fail(IoError::from_errno(EINVAL));
    // Output goes to /dev/null, so a child the opener leaves running can't hold us.
    auto pid = spawn_program({"xdg-open", std::string(target)});
    if (!pid) return fail(pid.error());
    reap_in_background(*pid, [target = std::string(target)](const ChildEnd& end) {
        // code -1: the end couldn't be seen, so there is nothing to tell.
        if ((end.exited && end.code == 0) || end.code < 0) return;
        append_app_log(app_home_folder(), std::string(kLogCouldNotOpen) + target +
                                              " (xdg-open ended with " + child_end_text(end) + ")");
    });
    return {};
}

Status open_with_desktop(std::string_view target) {
    if (target.empty() || target.front() == '-')
        return fail(make_error("open", std::string(kNotATarget)));
    auto opened = run_desktop_opener(target);
    if (!opened) return fail(error_from_io("open", kCouldNotStart, opened.error()));
    return {};
}

}  // namespace vantrel
