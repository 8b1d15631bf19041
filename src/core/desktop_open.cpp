#include "core/desktop_open.h"

#include <cerrno>
#include <string>

#include "core/spawn.h"

namespace vantrel {

namespace {

constexpr std::string_view kCouldNotStart = "Couldn't start the desktop opener";
constexpr std::string_view kCouldNotOpen = "The desktop opener couldn't open it";
constexpr std::string_view kNotATarget = "There is nothing the desktop opener could open there.";

}  // namespace

Expected<void, IoError> run_desktop_opener(std::string_view target) {
    if (target.empty() || target.front() == '-') return fail(IoError::from_errno(EINVAL));
    // Output goes to /dev/null, so a child the opener leaves running can't hold us; we wait
    // only for xdg-open itself, which reports whether it could hand the target on.
    auto pid = spawn_program({"xdg-open", std::string(target)});
    if (!pid) return fail(pid.error());
    ChildEnd end = wait_child_end(*pid);
    if (end.exited && end.code == 0) return {};
    if (end.exited)
        return fail(IoError::own("xdg-open ended with status " + std::to_string(end.code)));
    return fail(IoError::own("xdg-open was stopped by signal " + std::to_string(end.code)));
}

Status open_with_desktop(std::string_view target) {
    if (target.empty() || target.front() == '-')
        return fail(make_error("open", std::string(kNotATarget)));
    auto opened = run_desktop_opener(target);
    if (opened) return {};
    if (opened.error().os_code != 0)
        return fail(error_from_io("open", kCouldNotStart, opened.error()));
    return fail(
        make_error("open", std::string(kCouldNotOpen) + " (" + opened.error().message + ")."));
}

}  // namespace vantrel
