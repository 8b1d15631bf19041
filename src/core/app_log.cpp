#include "core/app_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogName = "log.txt";
constexpr std::string_view kOldLogName = "log.old.txt";
constexpr std::uint64_t kRotateAbove = 2'000'000;

constexpr int kLockTries = 200;  // 5 ms apart: a copy that holds the lock longer is stuck
constexpr useconds_t kLockPause = 5000;
constexpr int kRounds = 4;

// Threads of this process take turns; other copies of the app are held off by the lock on
// the log file itself.
std::mutex& log_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::uint64_t seconds_now() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec);
}

// An exclusive lock on the open log, waited for a short while; false when another copy keeps
// it. A file system without locks counts as locked: the process-wide mutex still holds.
bool lock_log(int fd) {
    for (int i = 0; i < kLockTries; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return true;
        ::usleep(kLockPause);
    }
    return false;
}

// Whether `fd` is still the file named `path`: another copy may have moved it aside while
// this one waited for its lock.
bool still_named(int fd, const fs::path& path) {
    struct stat open_st {};
    struct stat named_st {};
    return ::fstat(fd, &open_st) == 0 && ::stat(path.c_str(), &named_st) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

std::uint64_t size_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Opens "log.txt" (a link in its place is replaced by the log itself) and locks it; the size check,
// the move aside to "log.old.txt" and the append then happen as one step, so the log moves aside
// once and every line lands in one of the two files.
void append_line(const fs::path& app_home, const std::string& line) {
    const fs::path log = app_log_file(app_home);
    for (int round = 1;; ++round) {
        auto opened = open_for_writing(log, OpenToWrite::append);
        if (!opened) return;  // a folder, a pipe, no permission: the line is lost
        const int fd = opened->get();
        // Without the lock (another copy keeps it), or after moving aside more often than
        // one line can need, the line is appended without moving anything aside.
        if (round < kRounds && lock_log(fd)) {
            if (!still_named(fd, log)) continue;  // moved aside meanwhile: open the new one
            if (size_of(fd) > kRotateAbove) {
                const fs::path old_log = app_home / kOldLogName;
                if (rename_entry(log, old_log)) continue;
                // When the move fails the line goes to the large log all the same.
            }
        }
        write_all(fd, line);
        return;
    }
}

}  // namespace

fs::path app_log_file(const fs::path& app_home) {
    return app_home / kLogName;
}

// Every step's failure is ignored: make the folder (mode 0777 before the umask), then one
// locked step that moves a "log.txt" above 2,000,000 bytes aside and appends the whole line.
void append_app_log(const fs::path& app_home, std::string_view text) {
    try {
        (void)make_folders(app_home);  // mode 0777 before the umask

        std::string line = std::to_string(seconds_now());
        line += ' ';
        line += text;
        line += '\n';

        std::lock_guard<std::mutex> hold(log_mutex());
        append_line(app_home, line);
    } catch (...) {
        // Logging never fails an operation.
    }
}

void append_app_log(const AppPaths& paths, std::string_view text) {
    append_app_log(paths.app_home, text);
}

}  // namespace vantrel
