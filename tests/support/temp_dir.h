// Temporary folders for tests, removed when the fixture goes.
// Names hold letters only: a digit run in a path could look like a game's id to the start rules.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::testing {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    // A temporary folder under another base, such as /dev/shm for a second drive.
    explicit TempDir(const fs::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

  private:
    fs::path path_;
};

// A second drive: the temporary folder and /dev/shm are separate file systems here; `apart()`
// is false where they are not.
struct TwoDrives {
    TempDir here;
    TempDir there{"/dev/shm"};
    bool apart() const;
};

// Keeps the entries of a folder from being removed or renamed while it lives (read-only
// permissions, or the immutable flag when the test runs as root); `held()` is false when
// the file system allows neither.
class UndeletableEntries {
  public:
    explicit UndeletableEntries(fs::path folder);
    ~UndeletableEntries();
    UndeletableEntries(const UndeletableEntries&) = delete;
    UndeletableEntries& operator=(const UndeletableEntries&) = delete;
    bool held() const { return held_; }
    void release();

  private:
    fs::path folder_;
    bool held_ = false;
    bool immutable_ = false;
};

// How a write refused in a folder that `UndeletableEntries` holds is named, with its fix: by the
// immutable mark it gets when the test runs as root, else as a folder this user isn't allowed to
// write in.
std::string undeletable_clause(const fs::path& folder);
std::string undeletable_fix();

// The marks `ImmutableFile` can set.
enum class FileMark {
    immutable,    // chattr +i
    append_only,  // chattr +a
};

// Marks a file immutable (`chattr +i`: nobody, root included, may change, rename or delete it),
// or append-only when asked (`chattr +a`: it may only be added to, never renamed or deleted),
// while it lives, and takes the mark off again at the end wherever the file went meanwhile (the
// file is held open for that); `held()` is false where the file system or the user can't mark
// it. A test that marks a file must keep its `ImmutableFile` alive until the file may go.
class ImmutableFile {
  public:
    explicit ImmutableFile(const fs::path& file, FileMark mark = FileMark::immutable);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool held() const { return held_; }
    void release();

  private:
    int fd_ = -1;
    int flag_ = 0;
    bool held_ = false;
};

// A random name of lower-case letters.
std::string letters_name(std::size_t length = 12);

// Writes a whole file, making its parent folders.
void write_file(const fs::path& path, std::string_view content);
// Writes a program (a script with its "#!" line) as write_file does and makes it runnable.
void write_program(const fs::path& path, std::string_view content);
std::string read_file(const fs::path& path);
// Every regular file below the folder, by its path relative to it, with its content.
std::map<std::string, std::string> files_below(const fs::path& folder);
// Every entry below the folder, links not followed, by its path relative to it: a file as
// "file:" and its content, a link as "link:" and its target, a folder as "folder", anything
// else as "other". The places left out, and everything below them, are not listed: the rest
// compared before and after a run shows that the run changed nothing there.
std::map<std::string, std::string> entries_below(const fs::path& folder,
                                                 const std::vector<fs::path>& left_out = {});

}  // namespace vantrel::testing
