#include "core/app_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <system_error>

#include "core/file_io.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogName = "log.txt";
constexpr std::string_view kOldLogName = "log.old.txt";
constexpr std::uint64_t kRotateAbove = 2'000'000;

std::uint64_t seconds_now() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace

// Every step's failure is ignored and the next still runs: make the folder (mode 0777 before
// the umask), move a "log.txt" above 2,000,000 bytes aside to "log.old.txt", then one open,
// one append of the whole line and one close.
void append_app_log(const fs::path& app_home, std::string_view text) {
    try {
        std::error_code ignored;
        fs::create_directories(app_home, ignored);  // mode 0777 before the umask

        std::string line = std::to_string(seconds_now());
        line += ' ';
        line += text;
        line += '\n';

        const fs::path log = app_home / kLogName;
        struct stat st {};
        if (::stat(log.c_str(), &st) == 0 &&
            static_cast<std::uint64_t>(st.st_size) > kRotateAbove) {
            const fs::path old_log = app_home / kOldLogName;
            (void)::rename(log.c_str(), old_log.c_str());
        }

        // A folder, a pipe or a device in its place: the line is lost.
        auto fd = open_regular_file(log, O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (!fd) return;
        write_all(fd->get(), line);
    } catch (...) {
        // Logging never fails an operation.
    }
}

void append_app_log(const AppPaths& paths, std::string_view text) {
    append_app_log(paths.app_home, text);
}

}  // namespace vantrel
