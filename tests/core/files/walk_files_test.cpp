/*
 * Checks what each directory walk reports over a tree built in a TempDir. walk_files gives regular
 * files only and never descends a link, while walk_entries also lists links and other entries, in
 * byte order and depth first, without listing folders themselves. StartFolder decides whether a
 * start folder that is itself a link is walked or reported as one entry, and files_reached follows
 * links, naming the first link crossed for each file. Every expectation compares paths made
 * relative to the TempDir, and a missing start folder gives an empty result.
 */
#include "core/files/walk_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

// Strips the TempDir prefix so expectations don't depend on where the temp folder was made; the
// input order is kept, so callers sort wherever the walk order isn't the thing under test.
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
    // Walking "sub" must not reach outside/secret.txt through this link, and a full walk must list
    // that file only once, by its real path.
    fs::create_directory_symlink(dir / "outside", dir / "sub/link");
    fs::create_symlink(dir / "a.txt", dir / "filelink");
    // A FIFO is neither a regular file nor a link, so walk_files skips it.
    ASSERT_EQ(::mkfifo((dir / "sub/pipe").c_str(), 0600), 0);

    std::vector<fs::path> found;
    walk_files(dir / "sub", found);
    EXPECT_EQ(relative(dir, found), std::vector<std::string>{"sub/deeper/b.gsc"});

    found.clear();
    // filelink leads to a regular file but is not listed; outside/secret.txt is listed once,
    // through outside itself.
    walk_files(dir.path(), found);
    std::vector<std::string> names = relative(dir, found);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "outside/secret.txt", "sub/deeper/b.gsc"}));

    found.clear();
    walk_files(dir / "missing", found);
    EXPECT_TRUE(found.empty());
}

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
    // Byte order puts "B.txt" before "a.txt" ('B' 0x42 < 'a' 0x61) and "a.txt" before "ab" ('.'
    // 0x2E < 'b'); c/d.txt comes where c sorts. The folders c and empty are not entries, and link
    // is not followed, so d.txt appears once.
    std::vector<std::pair<std::string, EntryKind>> want = {
        {"B.txt", EntryKind::file},   {"a.txt", EntryKind::file}, {"ab", EntryKind::file},
        {"c/d.txt", EntryKind::file}, {"link", EntryKind::link},  {"pipe", EntryKind::other},
    };
    // Compared unsorted, because the order itself is what is checked.
    EXPECT_EQ(got, want);

    entries.clear();
    walk_entries(dir / "missing", entries);
    EXPECT_TRUE(entries.empty());
}

// A link is an entry, the folder the walk starts from included: nothing behind one is listed,
// at any depth, unless the caller walks a folder it vetted as given.
TEST(WalkEntries, ALinkAtAnyDepthIsOneEntry) {
    TempDir dir;
    write_file(dir / "outside/repo/.git/HEAD", "ref");
    write_file(dir / "outside/repo/README.md", "readme");
    write_file(dir / "outside/one.gsc", "one");
    write_file(dir / "scripts/zm/mine.gsc", "mine");
    fs::create_directory_symlink(dir / "outside/repo", dir / "scripts/zm/deep");
    fs::create_directory_symlink(dir / "outside/repo", dir / "scripts/top");
    fs::create_symlink(dir / "outside/one.gsc", dir / "scripts/zm/leaf.gsc");
    fs::create_symlink(dir / "gone", dir / "scripts/dangling");
    fs::create_symlink(dir / "scripts/loop", dir / "scripts/loop");
    fs::create_directory_symlink(dir / "scripts", dir / "linked");

    auto listed = [&](const fs::path& folder, StartFolder start) {
        std::vector<WalkEntry> entries;
        walk_entries(folder, entries, start);
        std::vector<std::pair<std::string, EntryKind>> got;
        for (const WalkEntry& e : entries)
            got.emplace_back(e.path.lexically_relative(dir.path()).string(), e.kind);
        return got;
    };
    // Every link below scripts is one link entry, whatever it leads to: a folder, a file, nothing,
    // or itself. Nothing from outside/repo appears, and the zm entries come after "top" because
    // the walk is depth first.
    const std::vector<std::pair<std::string, EntryKind>> below = {
        {"scripts/dangling", EntryKind::link},    {"scripts/loop", EntryKind::link},
        {"scripts/top", EntryKind::link},         {"scripts/zm/deep", EntryKind::link},
        {"scripts/zm/leaf.gsc", EntryKind::link}, {"scripts/zm/mine.gsc", EntryKind::file},
    };
    EXPECT_EQ(listed(dir / "scripts", StartFolder::link_is_entry), below);
    // With link_is_entry, a linked start folder is reported as a single link entry and nothing
    // behind it is read.
    EXPECT_EQ(listed(dir / "linked", StartFolder::link_is_entry),
              (std::vector<std::pair<std::string, EntryKind>>{{"linked", EntryKind::link}}));
    // as_given walks through the start link; only the count is compared, since the paths begin
    // with "linked" rather than "scripts".
    EXPECT_EQ(listed(dir / "linked", StartFolder::as_given).size(), below.size());

    std::vector<fs::path> files;
    // walk_files on a linked start folder gives nothing by default.
    walk_files(dir / "linked", files);
    EXPECT_TRUE(files.empty());
    // Even when the start is walked as given, the links inside are still not followed, so only
    // mine.gsc is found.
    walk_files(dir / "linked", files, StartFolder::as_given);
    EXPECT_EQ(relative(dir, files), std::vector<std::string>{"linked/zm/mine.gsc"});
}

// What the game would read, with the entry that stands for it in the folder walked.
TEST(FilesReached, FollowLinksAsTheGameDoesAndNameTheFirstLink) {
    TempDir dir;
    write_file(dir / "outside/repo/a.gsc", "a");
    write_file(dir / "outside/repo/sub/b.gsc", "b");
    write_file(dir / "outside/one.gsc", "one");
    write_file(dir / "scripts/zm/mine.gsc", "mine");
    fs::create_directory_symlink(dir / "outside/repo", dir / "scripts/zm/deep");
    fs::create_symlink(dir / "outside/one.gsc", dir / "scripts/leaf.gsc");
    fs::create_symlink(dir / "gone", dir / "scripts/dangling");
    // This link makes a cycle: from deep, sub/back leads back into scripts.
    fs::create_directory_symlink(dir / "scripts", dir / "outside/repo/sub/back");
    fs::create_directory_symlink(dir / "scripts", dir / "linked");

    auto reached = [&](const fs::path& folder) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const ReachedFile& f : files_reached(folder, 32)) {
            got.emplace_back(f.path.lexically_relative(dir.path()).string(),
                             f.via ? f.via->lexically_relative(dir.path()).string() : "");
        }
        std::sort(got.begin(), got.end());
        return got;
    };
    // Files behind deep carry deep as their via, even b.gsc one folder further in. A dangling link
    // is still listed, with itself as via, and mine.gsc, reached without a link, has an empty via.
    EXPECT_EQ(reached(dir / "scripts"), (std::vector<std::pair<std::string, std::string>>{
                                            {"scripts/dangling", "scripts/dangling"},
                                            {"scripts/leaf.gsc", "scripts/leaf.gsc"},
                                            {"scripts/zm/deep/a.gsc", "scripts/zm/deep"},
                                            {"scripts/zm/deep/sub/b.gsc", "scripts/zm/deep"},
                                            {"scripts/zm/mine.gsc", ""},
                                        }));
    // The loop back into scripts ends: each real folder is read once.
    for (const auto& [path, via] : reached(dir / "linked")) EXPECT_EQ(via, "linked") << path;
    // Through linked, the start link is the first link crossed for every file, and the count
    // matches the five found from scripts.
    EXPECT_EQ(reached(dir / "linked").size(), 5u);
}

}  // namespace
}  // namespace vantrel
