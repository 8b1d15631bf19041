#include "core/files/real_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/path_keys.h"
#include "core/files/safe_moves.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::TwoDrives;
using testing::UndeletableEntries;
using testing::write_file;

bool present(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// The player's folder that every link leads into: files, a folder of files and empty folders,
// each of which a delete or a prune through a link would take.
void plant_player(const fs::path& player) {
    write_file(player / "keep.txt", "mine");
    write_file(player / "maps/map.ff", "a map");
    fs::create_directories(player / "new");
    fs::create_directories(player / "ideas/sub");
}

// Where a link stands in the tree an operation works on.
struct LinkAt {
    const char* name;
    const char* link;  // below the tree
    bool to_file;      // the link leads to a file rather than the player's folder
};

constexpr LinkAt kLinks[] = {
    {"the top entry", "", false},
    {"a folder inside", "a/player", false},
    {"a folder deep inside", "a/b/c/d/player", false},
    {"a file inside", "a/keep.txt", true},
    {"a link to a link", "a/b/again", false},
};

// A tree of the app's own with a file, empty folders and one link as `at` says.
fs::path plant_tree(const TempDir& dir, const LinkAt& at) {
    const fs::path tree = dir / "app/tree";
    const fs::path player = dir / "player";
    const fs::path to = at.to_file ? player / "keep.txt" : player;
    if (std::string_view(at.link).empty()) {
        fs::create_directories(tree.parent_path());
        fs::create_directory_symlink(to, tree);
        return tree;
    }
    write_file(tree / "a/own.bin", "own");
    fs::create_directories(tree / "a/b/c/d");
    fs::create_directories(tree / "empty/below");
    if (std::string_view(at.link) == "a/b/again") {
        fs::create_directory_symlink(player, dir / "app/first");
        fs::create_directory_symlink(dir / "app/first", tree / at.link);
    } else if (at.to_file) {
        fs::create_symlink(to, tree / at.link);
    } else {
        fs::create_directory_symlink(to, tree / at.link);
    }
    return tree;
}

struct Operation {
    const char* name;
    std::function<void(const fs::path& tree)> run;
    // What is left of the tree afterwards (with the link at the top: the link itself).
    std::function<void(const fs::path& tree, const LinkAt& at)> check;
    bool keeps_root = false;  // the tree is the root the caller prunes below (see below)
};

TEST(RealFolders, DeletesAndPrunesNeverPassThroughALinkAtAnyDepth) {
    const Operation operations[] = {
        {"delete", [](const fs::path& tree) { EXPECT_TRUE(delete_tree(tree)); },
         [](const fs::path& tree, const LinkAt&) { EXPECT_FALSE(present(tree)); }},
        {"prune below", [](const fs::path& tree) { prune_empty_folders(tree, tree); },
         [](const fs::path& tree, const LinkAt& at) {
             EXPECT_TRUE(present(tree));
             if (std::string_view(at.link).empty()) return;
             EXPECT_FALSE(present(tree / "empty"));
             EXPECT_TRUE(present(tree / at.link)) << "a link is no empty folder";
             EXPECT_EQ(read_file(tree / "a/own.bin"), "own");
         },
         true},
        {"prune", [](const fs::path& tree) { prune_empty_folders(tree, tree.parent_path()); },
         [](const fs::path& tree, const LinkAt& at) {
             EXPECT_TRUE(present(tree));
             if (!std::string_view(at.link).empty()) {
                 EXPECT_FALSE(present(tree / "empty"));
             }
         }},
        {"prune a folder below",
         [](const fs::path& tree) { prune_empty_folders(tree / "a/b", tree.parent_path()); },
         [](const fs::path& tree, const LinkAt& at) {
             if (std::string_view(at.link).empty()) return;
             EXPECT_TRUE(present(tree / "empty/below")) << "only the folder handed in is pruned";
             const bool holds_link = std::string_view(at.link).starts_with("a/b/");
             EXPECT_EQ(present(tree / "a/b"), holds_link);
         }},
        {"remove a list and prune",
         [](const fs::path& tree) { (void)remove_and_prune(tree, "list.json"); },
         [](const fs::path& tree, const LinkAt&) { EXPECT_TRUE(present(tree)); }},
    };
    for (const Operation& op : operations) {
        for (const LinkAt& at : kLinks) {
            // A root the caller prunes below is its own place, taken as given.
            if (op.keeps_root && std::string_view(at.link).empty()) continue;
            SCOPED_TRACE(std::string(op.name) + ", a link as " + at.name);
            TempDir dir;
            plant_player(dir / "player");
            write_file(dir / "player/list.json", "the player's list");
            const fs::path tree = plant_tree(dir, at);
            const auto before = entries_below(dir / "player");
            op.run(tree);
            EXPECT_EQ(entries_below(dir / "player"), before);
            op.check(tree, at);
        }
    }
}

TEST(RealFolders, MakingFoldersRefusesOrReplacesALinkAndWritesNothingBehindIt) {
    struct Case {
        const char* name;
        const char* rel;
        const char* link;  // a link to the player's folder, below the root
        LinkInTheWay links;
        int error;  // 0: made
    };
    const Case cases[] = {
        {"nothing in the way", "a/b/c", "", LinkInTheWay::refuse, 0},
        {"a link first, refused", "a/b/c", "a", LinkInTheWay::refuse, ELOOP},
        {"a link deeper, refused", "a/b/c", "a/b", LinkInTheWay::refuse, ELOOP},
        {"a link last, refused", "a/b/c", "a/b/c", LinkInTheWay::refuse, ELOOP},
        {"a link first, replaced", "a/b/c", "a", LinkInTheWay::replace, 0},
        {"a link deeper, replaced", "a/b/c", "a/b", LinkInTheWay::replace, 0},
        {"a link last, replaced", "a/b/c", "a/b/c", LinkInTheWay::replace, 0},
        {"a dangling link, replaced", "a/b", "a", LinkInTheWay::replace, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        plant_player(dir / "player");
        const fs::path root = dir / "root";
        if (!std::string_view(c.link).empty()) {
            fs::create_directories((root / c.link).parent_path());
            const bool dangling = std::string_view(c.name).find("dangling") != std::string::npos;
            fs::create_directory_symlink(dangling ? dir / "nowhere" : dir / "player",
                                         root / c.link);
        }
        const auto before = entries_below(dir / "player");
        auto made = make_real_folders(root, c.rel, c.links);
        EXPECT_EQ(entries_below(dir / "player"), before);
        EXPECT_FALSE(present(dir / "nowhere"));
        if (c.error != 0) {
            ASSERT_FALSE(made.ok());
            EXPECT_EQ(made.error().os_code, c.error);
            EXPECT_EQ(made.error().text(), (root / c.link).string() + " is a link to " +
                                               fs::canonical(dir / "player").string());
            EXPECT_TRUE(fs::is_symlink(root / c.link)) << "a refused link stays";
            continue;
        }
        ASSERT_TRUE(made.ok()) << made.error().text();
        // Every step is a real folder now.
        fs::path step = root;
        for (const auto& part : fs::path(c.rel)) {
            step /= part;
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(step))) << step;
        }
    }

    TempDir dir;
    write_file(dir / "root/a", "a file where a folder should be");
    auto blocked = make_real_folders(dir / "root", "a/b", LinkInTheWay::replace);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().os_code, ENOTDIR);
    EXPECT_EQ(read_file(dir / "root/a"), "a file where a folder should be");
    EXPECT_EQ(make_real_folders(dir / "root", "../x", LinkInTheWay::replace).error().os_code,
              EINVAL);
}

// The starting folder given as a link that leads nowhere is named, never "File exists".
TEST(RealFolders, AStartingFolderThatIsALinkToNothingIsNamed) {
    TempDir dir;
    fs::create_directory_symlink(dir / "drive/app", dir / "app");
    auto made = make_real_folders(dir / "app", "Your files", LinkInTheWay::refuse);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().text(), (dir / "app").string() + " is a link to " +
                                       (dir / "drive/app").string() + ", which isn't there");
    EXPECT_FALSE(present(dir / "drive"));
}

// The way down from a folder: a link at any depth that leads out of it is passed and the folders
// are made where it leads; one that leads back into it, or nowhere, is refused with its depth
// before anything is made below it.
TEST(RealFolders, MakingFoldersLeadingOutPassesOnlyLinksOutOfTheStart) {
    struct Case {
        const char* name;
        const char* link;    // below the root
        const char* target;  // "out", "in" (the root's own "bin"), "root", or "nowhere"
        std::size_t depth;   // 0: made
    };
    const Case cases[] = {
        {"no link", "", "", 0},
        {"out, first", "a", "out", 0},
        {"out, deeper", "a/b", "out", 0},
        {"out, last", "a/b/c", "out", 0},
        {"into the root's own folder, first", "a", "in", 1},
        {"into the root's own folder, deeper", "a/b", "in", 2},
        {"the root itself, last", "a/b/c", "root", 3},
        {"nowhere, deeper", "a/b", "nowhere", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = dir / "root";
        write_file(root / "bin/launcher", "launcher");
        fs::create_directories(dir / "out");
        const std::string_view kind = c.target;
        if (!kind.empty()) {
            fs::create_directories((root / c.link).parent_path());
            const fs::path target = kind == "out"    ? dir / "out"
                                    : kind == "in"   ? root / "bin"
                                    : kind == "root" ? root
                                                     : dir / "nowhere";
            fs::create_directory_symlink(target, root / c.link);
        }
        const auto before = entries_below(dir.path());
        const std::optional<LinkOnWay> judged = link_back_into(root, "a/b/c");
        auto made = make_folders_leading_out(root, "a/b/c");
        if (c.depth != 0) {
            ASSERT_TRUE(judged);
            EXPECT_EQ(judged->link, root / c.link);
            EXPECT_EQ(judged->depth, c.depth);
            EXPECT_EQ(judged->place.has_value(), kind != "nowhere");
            ASSERT_FALSE(made.ok());
            EXPECT_EQ(made.error().error.os_code, ELOOP);
            ASSERT_TRUE(made.error().link);
            EXPECT_EQ(made.error().link->link, root / c.link);
            EXPECT_EQ(entries_below(dir.path()), before) << "nothing made";
            continue;
        }
        EXPECT_FALSE(judged);
        ASSERT_TRUE(made.ok()) << made.error().error.text();
        EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
        EXPECT_EQ(read_file(root / "bin/launcher"), "launcher");
        if (kind == "out") {
            const std::string below = std::string("a/b/c").substr(std::string_view(c.link).size());
            EXPECT_TRUE(fs::is_directory(dir / "out" / fs::path(below).relative_path()));
        }
    }
}

// A read-only folder holding a link to the player's folder, moved across drives: the move can't
// take the link out of its folder, so it takes back the copy it made, and the clean-up after it
// lists nothing behind the link.
TEST(RealFolders, AFailedMoveAcrossDrivesOfALinkInAReadOnlyFolderLeavesItOnlyWhereItWas) {
    TwoDrives drives;
    if (!drives.apart()) GTEST_SKIP() << "the temporary folder and /dev/shm share a drive";
    plant_player(drives.here / "player");
    fs::create_directories(drives.here / "mod/maps");
    fs::create_directory_symlink(drives.here / "player", drives.here / "mod/maps/shared");
    const auto before = entries_below(drives.here.path());
    fs::create_directories(drives.there / "batch/maps");
    {
        UndeletableEntries stuck(drives.here / "mod/maps");
        if (!stuck.held()) GTEST_SKIP() << "can't keep the link from being deleted";
        IoStatus moved =
            move_safely(drives.here / "mod/maps/shared", drives.there / "batch/maps/shared");
        ASSERT_FALSE(moved.ok());
        EXPECT_TRUE(moved.error().os_code == EPERM || moved.error().os_code == EACCES);
    }
    EXPECT_FALSE(present(drives.there / "batch/maps/shared"));
    fs::create_directory_symlink(drives.here / "player", drives.there / "batch/maps/shared");
    prune_empty_folders(drives.there / "batch/maps/shared", drives.there / "batch");
    prune_empty_folders(drives.there / "batch", drives.there / "batch");
    EXPECT_EQ(entries_below(drives.here.path()), before);
    EXPECT_TRUE(fs::is_symlink(drives.there / "batch/maps/shared"));
}

TEST(RealFolders, PruneRemovesEmptiesBelowTheRootOnly) {
    TempDir dir;
    fs::create_directories(dir / "mod/maps/old");
    fs::create_directories(dir / "mod/keep");
    write_file(dir / "mod/keep/file", "f");
    prune_empty_folders(dir / "mod", dir / "mod/");
    EXPECT_TRUE(present(dir / "mod/keep/file"));
    EXPECT_FALSE(present(dir / "mod/maps"));

    fs::create_directories(dir / "empty");
    prune_empty_folders(dir / "empty", dir / "empty");
    EXPECT_TRUE(present(dir / "empty"));

    // A root that is a link is the caller's own place: pruned through.
    fs::create_directories(dir / "elsewhere/old");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    prune_empty_folders(dir / "linked", dir / "linked");
    EXPECT_TRUE(present(dir / "elsewhere"));
    EXPECT_FALSE(present(dir / "elsewhere/old"));
}

TEST(RealFolders, RemoveAndPruneTakesTheListAndTheFolderAwayWhenNothingElseIsThere) {
    TempDir dir;
    write_file(dir / "store/moved.json", "[]");
    fs::create_directories(dir / "store/a/b");
    ASSERT_TRUE(remove_and_prune(dir / "store", "moved.json").ok());
    EXPECT_FALSE(present(dir / "store"));

    write_file(dir / "kept/moved.json", "[]");
    write_file(dir / "kept/x/item", "i");
    auto left = remove_and_prune(dir / "kept", "moved.json");
    ASSERT_FALSE(left.ok());
    EXPECT_EQ(left.error().os_code, ENOTEMPTY);
    EXPECT_EQ(read_file(dir / "kept/x/item"), "i");
    EXPECT_FALSE(present(dir / "kept/moved.json"));
}

// What stands where a single remove works: each remove takes a link as the link, never what it
// leads to, and the os error of what it refuses.
struct SingleRemove {
    const char* stands;
    int file;          // remove_file's error, 0 when it removes
    int empty_folder;  // remove_empty_folder's
    int entry;         // remove_entry's
};

constexpr SingleRemove kSingleRemoves[] = {
    {"file", 0, ENOTDIR, 0},
    {"link to a file", 0, ENOTDIR, 0},
    {"link to a folder", 0, ENOTDIR, 0},
    {"link to nothing", 0, ENOTDIR, 0},
    {"empty folder", EISDIR, 0, 0},
    {"full folder", EISDIR, ENOTEMPTY, ENOTEMPTY},
    {"nothing", ENOENT, ENOENT, 0},
};

void plant_single(const fs::path& at, std::string_view stands, const fs::path& player) {
    if (stands == "file") write_file(at, "app");
    if (stands == "link to a file") fs::create_symlink(player / "keep.txt", at);
    if (stands == "link to a folder") fs::create_directory_symlink(player, at);
    if (stands == "link to nothing") fs::create_symlink(player / "gone", at);
    if (stands == "empty folder") fs::create_directories(at);
    if (stands == "full folder") write_file(at / "inside.txt", "app");
}

TEST(RealFolders, SingleRemovesTakeALinkAsTheLinkAndRefuseWhatTheyDontRemove) {
    using Remove = Expected<void, IoError> (*)(const fs::path&);
    const std::pair<const char*, Remove> removes[] = {
        {"remove_file", &remove_file},
        {"remove_empty_folder", &remove_empty_folder},
        {"remove_entry", &remove_entry},
    };
    for (const SingleRemove& c : kSingleRemoves) {
        for (std::size_t r = 0; r < std::size(removes); ++r) {
            SCOPED_TRACE(std::string(removes[r].first) + " on a " + c.stands);
            TempDir dir;
            plant_player(dir / "player");
            const auto player_before = entries_below(dir / "player");
            const fs::path at = dir / "app/entry";
            fs::create_directories(dir / "app");
            plant_single(at, c.stands, dir / "player");
            const int want = r == 0 ? c.file : r == 1 ? c.empty_folder : c.entry;

            auto removed = removes[r].second(at);
            if (want == 0) {
                EXPECT_TRUE(removed.ok()) << removed.error().text();
                EXPECT_FALSE(present(at));
            } else {
                ASSERT_FALSE(removed.ok());
                EXPECT_EQ(removed.error().os_code, want) << removed.error().text();
                EXPECT_EQ(present(at), std::string_view(c.stands) != "nothing");
            }
            EXPECT_EQ(entries_below(dir / "player"), player_before);
        }
    }
}

TEST(RealFolders, MakeFoldersFollowsALinkOnTheWayAndNamesWhatStandsInIt) {
    TempDir dir;
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "home");
    ASSERT_TRUE(make_folders(dir / "home/app/own").ok());
    EXPECT_TRUE(is_folder(dir / "elsewhere/app/own"));
    EXPECT_TRUE(make_folders(dir / "home/app/own").ok());

    write_file(dir / "file", "player's");
    auto made = make_folders(dir / "file/app");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().os_code, ENOTDIR) << made.error().text();
    EXPECT_EQ(read_file(dir / "file"), "player's");

    // An app folder that is a link to a drive that isn't mounted is named as that link.
    fs::create_directory_symlink(dir / "unmounted/share", dir / "gone");
    auto nowhere = make_folders(dir / "gone");
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.error().text(), path_text(dir / "gone") + " is a link to " +
                                          path_text(dir / "unmounted/share") +
                                          ", which isn't there");
    EXPECT_FALSE(fs::exists(dir / "unmounted"));

    // Below such a link too: the link is named, and nothing is made where it leads, even when
    // the folder that would hold its target is there.
    fs::create_directories(dir / "drive");
    fs::create_directory_symlink(dir / "drive/share", dir / "away");
    const std::pair<fs::path, fs::path> below_links[] = {
        {dir / "gone/downloads/0.2.0", dir / "gone"},
        {dir / "away/Your files", dir / "away"},
    };
    for (const auto& [below, link] : below_links) {
        SCOPED_TRACE(below.string());
        auto deeper = make_folders(below);
        ASSERT_FALSE(deeper.ok());
        EXPECT_EQ(deeper.error().text(), path_text(link) + " is a link to " +
                                             path_text(*link_text(link)) + ", which isn't there");
        const std::optional<LinkOnWay> found = link_to_nowhere_above(below);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->link, link);
        EXPECT_EQ(found->target, *link_text(link));
        EXPECT_FALSE(found->place);
    }
    EXPECT_FALSE(fs::exists(dir / "unmounted"));
    EXPECT_TRUE(fs::is_empty(dir / "drive"));
    EXPECT_FALSE(link_to_nowhere_above(dir / "home/app/own"));
    EXPECT_FALSE(link_to_nowhere_above(dir / "missing/app"));
}

// The folder opened on the way down is the one written in: once the path names another folder
// (the folder swapped for a link into the player's), the open folder still takes what is made
// through it, the path no longer names it, and its mark tells the two apart.
TEST(RealFolders, AnOpenedFolderStaysTheOneWrittenInWhenItsPathIsSwapped) {
    TempDir dir;
    const fs::path root = dir / "root";
    const fs::path mod = root / "mods/mine";
    fs::create_directories(mod);
    write_file(dir / "player/keep.txt", "mine");
    const FolderMark checked = mark_folder(mod);
    EXPECT_TRUE(checked.there);
    EXPECT_FALSE(checked.link);

    auto opened = open_folders_leading_out(root, "mods/mine");
    ASSERT_TRUE(opened.ok()) << opened.error().error.text();
    EXPECT_TRUE(names_open_folder(mod, opened->get()));
    EXPECT_TRUE(is_marked_folder(checked, mod, opened->get()));

    fs::rename(mod, root / "mods/moved");
    fs::create_directory_symlink(dir / "player", mod);
    const auto player = entries_below(dir / "player");
    EXPECT_FALSE(names_open_folder(mod, opened->get()));
    EXPECT_TRUE(is_marked_folder(checked, mod, opened->get()));  // still the folder checked
    auto made = open_real_folders_at(opened->get(), mod, "maps/deep", LinkInTheWay::refuse);
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_TRUE(fs::is_directory(root / "mods/moved/maps/deep"));
    EXPECT_EQ(entries_below(dir / "player"), player);

    // Opened anew, the way leads out into the player's folder: not the folder checked.
    auto reopened = open_folders_leading_out(root, "mods/mine");
    ASSERT_TRUE(reopened.ok());
    EXPECT_FALSE(is_marked_folder(checked, mod, reopened->get()));
    // Nothing there at the check: only a real folder made since is the one meant.
    FolderMark none;
    EXPECT_FALSE(is_marked_folder(none, mod, reopened->get()));
    auto fresh = open_folders_leading_out(root, "mods/new");
    ASSERT_TRUE(fresh.ok());
    EXPECT_TRUE(is_marked_folder(none, root / "mods/new", fresh->get()));

    // A link in the way below the open folder is refused and named, whatever it leads to.
    fs::create_directory_symlink(dir / "player", root / "mods/moved/linked");
    auto refused = open_real_folders_at(opened->get(), mod, "linked/x", LinkInTheWay::refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().os_code, ELOOP);
    EXPECT_EQ(refused.error().text(),
              path_text(mod / "linked") + " is a link to " + path_text(dir / "player"));
    EXPECT_EQ(entries_below(dir / "player"), player);

    // What the open folder holds empty goes; what lies behind a link stays.
    fs::create_directories(dir / "player/empty");
    prune_empty_folders_at(opened->get());
    EXPECT_FALSE(fs::exists(root / "mods/moved/maps"));
    EXPECT_TRUE(is_link_at(root / "mods/moved/linked"));
    EXPECT_TRUE(fs::is_directory(dir / "player/empty"));
}

}  // namespace
}  // namespace vantrel
