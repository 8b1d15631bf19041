#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace vantrel::testing {

std::string letters_name(std::size_t length) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 25);
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>('a' + pick(rng)));
    return out;
}

TempDir::TempDir() {
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("vantreltest" + letters_name());
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("couldn't make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so a test that took permissions away still cleans up.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("couldn't write " + path.string());
}

void write_program(const fs::path& path, std::string_view content) {
    write_file(path, content);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("couldn't read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vantrel::testing
