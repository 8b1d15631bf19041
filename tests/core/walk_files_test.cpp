/*
 * Checks two recursive walks over a temporary tree. walk_files adds only regular files to the
 * caller's vector and never enters a linked folder. walk_entries lists files, links and other
 * entries with their kind, depth first in byte order. Neither walk adds anything for a root that
 * doesn't exist.
 */
#include "core/walk_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// Makes the paths relative to the temporary folder so the expected lists don't depend on where it
// was created.
std::vector<std::string> relative(const TempDir& dir, const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(dir.path()).string());
    return out;
}

TEST(WalkFiles, ListsRegularFilesOnlyAndNeverFollowsLinks) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    write_file(dir / "sub/deeper/b.gsc", "b");
    write_file(dir / "outside/secret.txt", "s");
    // A link inside sub points to outside. Walking sub must not reach secret.txt through it.
    fs::create_directory_symlink(dir / "outside", dir / "sub/link");
    fs::create_symlink(dir / "a.txt", dir / "filelink");
    ASSERT_EQ(::mkfifo((dir / "sub/pipe").c_str(), 0600), 0);

    std::vector<fs::path> found;
    walk_files(dir / "sub", found);
    EXPECT_EQ(relative(dir, found), std::vector<std::string>{"sub/deeper/b.gsc"});

    found.clear();
    // From the top, secret.txt is found through the real outside folder, while filelink and the
    // pipe are left out.
    walk_files(dir.path(), found);
    std::vector<std::string> names = relative(dir, found);
    // The order of walk_files isn't part of what it promises, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "outside/secret.txt", "sub/deeper/b.gsc"}));

    found.clear();
    walk_files(dir / "missing", found);
    EXPECT_TRUE(found.empty());
}

// Byte order puts "B.txt" before "a.txt" and "a.txt" before "ab". Folders themselves never appear,
// so the empty folder adds nothing. The link is listed once as a link, and c/d.txt isn't listed
// again through it.
TEST(WalkEntries, ByteOrderDepthFirstWithLinksAndOthersListed) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    write_file(dir / "B.txt", "b");
    write_file(dir / "c/d.txt", "d");
    write_file(dir / "ab", "x");
    fs::create_directory(dir / "empty");
    fs::create_directory_symlink(dir / "c", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    std::vector<WalkEntry> entries;
    walk_entries(dir.path(), entries);
    std::vector<std::pair<std::string, EntryKind>> got;
    for (const WalkEntry& e : entries)
        got.emplace_back(e.path.lexically_relative(dir.path()).string(), e.kind);
    std::vector<std::pair<std::string, EntryKind>> want = {
        {"B.txt", EntryKind::file},   {"a.txt", EntryKind::file}, {"ab", EntryKind::file},
        {"c/d.txt", EntryKind::file}, {"link", EntryKind::link},  {"pipe", EntryKind::other},
    };
    EXPECT_EQ(got, want);

    entries.clear();
    walk_entries(dir / "missing", entries);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace vantrel
