// TEMPORARY stand-in for the application log until its module lands: a plain append.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>

#include "core/app_log.h"

namespace vantrel {

// Makes the folder with the non-throwing overload, so a failure there only shows as a failed open
// below. Each line is "<seconds since the epoch> <text>\n". O_APPEND puts it at the end, the file
// is created with mode 0666 before the umask, and a file that can't be opened drops the line.
void append_app_log(const std::filesystem::path& app_home, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(app_home, ec);
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    std::string line = std::to_string(secs) + " " + std::string(text) + "\n";
    int fd =
        ::open((app_home / "log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void append_app_log(const AppPaths& paths, std::string_view text) {
    append_app_log(paths.app_home, text);
}

}  // namespace vantrel
