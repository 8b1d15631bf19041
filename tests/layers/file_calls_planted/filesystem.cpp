// One call of each std::filesystem call that changes or lists, in both its throwing and its
// error_code form.
#include <chrono>
#include <filesystem>
#include <system_error>

namespace planted {

namespace fs = std::filesystem;

// Each fs_ function calls its operation twice on the same arguments: first the overload that
// throws std::filesystem::filesystem_error on failure, then the overload that reports through ec,
// so if the first throws, the second never runs and ec is left as the caller passed it.
void fs_remove(const fs::path& p, std::error_code& ec) {
    fs::remove(p);
    fs::remove(p, ec);
}
void fs_remove_all(const fs::path& p, std::error_code& ec) {
    fs::remove_all(p);
    fs::remove_all(p, ec);
}
void fs_rename(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::rename(a, b);
    fs::rename(a, b, ec);
}
void fs_create_directory(const fs::path& p, std::error_code& ec) {
    fs::create_directory(p);
    fs::create_directory(p, ec);
}
void fs_create_directories(const fs::path& p, std::error_code& ec) {
    fs::create_directories(p);
    fs::create_directories(p, ec);
}
void fs_create_symlink(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::create_symlink(a, b);
    fs::create_symlink(a, b, ec);
}
void fs_create_directory_symlink(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::create_directory_symlink(a, b);
    fs::create_directory_symlink(a, b, ec);
}
void fs_create_hard_link(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::create_hard_link(a, b);
    fs::create_hard_link(a, b, ec);
}
void fs_copy(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::copy(a, b);
    fs::copy(a, b, ec);
}
void fs_copy_file(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::copy_file(a, b);
    fs::copy_file(a, b, ec);
}
void fs_copy_symlink(const fs::path& a, const fs::path& b, std::error_code& ec) {
    fs::copy_symlink(a, b);
    fs::copy_symlink(a, b, ec);
}
// With the default perm_options::replace, owner_all sets the mode to exactly 0700 and clears every
// group and other bit.
void fs_permissions(const fs::path& p, std::error_code& ec) {
    fs::permissions(p, fs::perms::owner_all);
    fs::permissions(p, fs::perms::owner_all, ec);
}
void fs_resize_file(const fs::path& p, std::error_code& ec) {
    // Resizing to 0 empties the file, so the second call truncates a file that is already empty.
    fs::resize_file(p, 0);
    fs::resize_file(p, 0, ec);
}
void fs_set_last_write_time(const fs::path& p, std::error_code& ec) {
    // A value-initialized file_time_type is the clock's epoch, so the write time is set to that
    // epoch, not to the current time.
    const fs::file_time_type when{};
    fs::last_write_time(p, when);
    fs::last_write_time(p, when, ec);
}
int fs_directory_iterator(const fs::path& p, std::error_code& ec) {
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(p)) n += e.path().empty() ? 0 : 1;
    // The loop stops as soon as construction or increment sets ec, and n keeps the count from the
    // throwing pass, so a readable folder with 3 entries returns 6.
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}
int fs_recursive_directory_iterator(const fs::path& p, std::error_code& ec) {
    int n = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(p)) {
        n += e.path().empty() ? 0 : 1;
    }
    // This walk descends into subfolders but not through symlinks; for a folder holding x and b/y
    // it visits x, b and b/y, so both passes together return 6.
    for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

}  // namespace planted
