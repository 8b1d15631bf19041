// Temporary folders for tests, removed when the fixture goes.
// Names hold letters only: a digit run in a path could look like a game's id to the start rules.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

  private:
    fs::path path_;
};

// A random name of lower-case letters.
std::string letters_name(std::size_t length = 12);

// Writes a whole file, making its parent folders.
void write_file(const fs::path& path, std::string_view content);
// Writes a program (a script with its "#!" line) as write_file does and makes it runnable.
void write_program(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);

}  // namespace vantrel::testing
