// What only reads, and names that merely look like raw calls: the rule names none of it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace planted {

namespace fs = std::filesystem;

// A function of our own whose name begins like a raw call's.
int unlink_later(const char* p) {
    return p == nullptr ? 0 : 1;
}

long quiet_reads(const fs::path& p, std::vector<int>& numbers) {
    std::error_code ec;
    long n = fs::exists(p, ec) ? 1 : 0;
    n += fs::is_symlink(fs::symlink_status(p, ec)) ? 1 : 0;
    n += fs::read_symlink(p, ec).empty() ? 0 : 1;
    n += fs::last_write_time(p, ec).time_since_epoch().count() > 0 ? 1 : 0;
    n += static_cast<long>(fs::file_size(p, ec));
    fs::path name = p;
    name.remove_filename();
    numbers.erase(std::remove(numbers.begin(), numbers.end(), 0), numbers.end());
    struct stat st {};
    n += ::stat(p.c_str(), &st);
    char target[16];
    n += ::readlink(p.c_str(), target, sizeof target);
    const std::string text = "rename(a, b) and ::unlink(p) in a text";
    return n + static_cast<long>(text.size() + name.native().size()) + unlink_later(nullptr);
}

}  // namespace planted
