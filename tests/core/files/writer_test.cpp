#include "core/files/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/files/working_names.h"
#include "support/file_rights.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::entries_below;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::string error_text(const IoError& error) {
    return error.text();
}

// Where a link stands under the file's own name, and what it leads to.
enum class Leads { file, link_to_file, relative_file, folder, nowhere, loop };

struct LinkCase {
    const char* name;
    Leads leads;
};

const LinkCase kLinks[] = {
    {"a file", Leads::file},
    {"a link to a file", Leads::link_to_file},
    {"a file, by a relative link", Leads::relative_file},
    {"a folder", Leads::folder},
    {"nowhere", Leads::nowhere},
    {"round in a loop", Leads::loop},
};

// "app/name.json" is a link as the case says; "outside/" holds what it leads to.
struct LinkedName {
    TempDir tmp;
    fs::path app = tmp / "app";
    fs::path file = app / "name.json";
    fs::path outside = tmp / "outside";
    fs::path real = outside / "shared.json";

    explicit LinkedName(Leads leads) {
        fs::create_directories(app);
        write_file(real, "shared text");
        write_file(outside / "folder/inside.txt", "inside");
        switch (leads) {
            case Leads::file:
                fs::create_symlink(real, file);
                break;
            case Leads::link_to_file:
                fs::create_symlink(real, outside / "middle");
                fs::create_symlink(outside / "middle", file);
                break;
            case Leads::relative_file:
                fs::create_symlink("../outside/shared.json", file);
                break;
            case Leads::folder:
                fs::create_symlink(outside / "folder", file);
                break;
            case Leads::nowhere:
                fs::create_symlink(outside / "gone.json", file);
                break;
            case Leads::loop:
                fs::create_symlink(app / "other.json", file);
                fs::create_symlink(file, app / "other.json");
                break;
        }
    }
};

// The app's own files: whatever a link under the name leads to never changes, and the name
// then holds the app's real file.
TEST(Writer, TheAppsOwnFileReplacesALinkUnderItsName) {
    using Write = std::function<bool(const fs::path&)>;
    const std::pair<const char*, Write> writes[] = {
        {"replace_file",
         [](const fs::path& f) {
             return replace_file(f, "new", Replacing{.suffix = ".part"}).ok();
         }},
        {"in place", [](const fs::path& f) { return write_file_in_place(f, "new").ok(); }},
        {"truncate",
         [](const fs::path& f) {
             auto fd = open_for_writing(f, OpenToWrite::truncate);
             return fd && write_all(fd->get(), "new") == 0;
         }},
        {"append",
         [](const fs::path& f) {
             auto fd = open_for_writing(f, OpenToWrite::append);
             return fd && write_all(fd->get(), "new") == 0;
         }},
        {"lock",
         [](const fs::path& f) {
             auto fd = open_for_writing(f, OpenToWrite::lock);
             return fd && write_all(fd->get(), "new") == 0;
         }},
    };
    for (const auto& [write_name, write] : writes) {
        for (const LinkCase& link : kLinks) {
            SCOPED_TRACE(std::string(write_name) + ", a link to " + link.name);
            LinkedName place(link.leads);
            const auto outside_before = entries_below(place.outside);
            ASSERT_TRUE(write(place.file));
            EXPECT_EQ(entries_below(place.outside), outside_before);
            EXPECT_FALSE(fs::is_symlink(place.file));
            EXPECT_EQ(read_file(place.file), "new");
            EXPECT_FALSE(fs::exists(place.app / "name.json.part"));
        }
    }
}

TEST(Writer, ANewFileNeverOpensWhatIsUnderItsName) {
    for (const LinkCase& link : kLinks) {
        SCOPED_TRACE(std::string("a link to ") + link.name);
        LinkedName place(link.leads);
        const auto before = entries_below(place.tmp.path());
        auto opened = open_for_writing(place.file, OpenToWrite::create_new);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().os_code, EEXIST);
        EXPECT_EQ(entries_below(place.tmp.path()), before);
    }
}

TEST(Writer, RefusingALinkChangesNothing) {
    for (const LinkCase& link : kLinks) {
        SCOPED_TRACE(std::string("a link to ") + link.name);
        LinkedName place(link.leads);
        const auto before = entries_below(place.tmp.path());
        auto replaced = replace_file(place.file, "new",
                                     Replacing{.suffix = ".part", .links = LinkAtName::refuse});
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error().os_code, ELOOP);
        auto in_place = write_file_in_place(place.file, "new", LinkAtName::refuse);
        ASSERT_FALSE(in_place);
        EXPECT_EQ(entries_below(place.tmp.path()), before);
    }
}

// A file shared through a link: the change lands in the file at the end of the chain, through
// a working file in that file's own folder, and the links stay as they are.
TEST(Writer, AFollowedLinkWritesTheFileAtTheEndOfItsChain) {
    const Replacing how{
        .suffix = ".kirv-tmp", .private_working = true, .links = LinkAtName::follow};
    const std::pair<Leads, std::string> cases[] = {
        {Leads::file, ""},
        {Leads::link_to_file, ""},
        {Leads::relative_file, ""},
        {Leads::folder, "{app}/name.json is a link to {outside}/folder, which isn't a file"},
        {Leads::nowhere, "{app}/name.json is a link that leads nowhere"},
        {Leads::loop, "{app}/name.json is a link that leads nowhere"},
    };
    for (const auto& [leads, refusal] : cases) {
        LinkedName place(leads);
        SCOPED_TRACE(place.file.string());
        ASSERT_EQ(::chmod(place.real.c_str(), 0640), 0);
        const auto app_before = entries_below(place.app);
        const auto outside_before = entries_below(place.outside);
        auto written = replace_file(place.file, "new", how);
        EXPECT_EQ(entries_below(place.app), app_before);
        if (!refusal.empty()) {
            ASSERT_FALSE(written);
            std::string want = refusal;
            want.replace(want.find("{app}"), 5, place.app.string());
            if (auto at = want.find("{outside}"); at != std::string::npos)
                want.replace(at, 9, place.outside.string());
            EXPECT_EQ(error_text(written.error()), want);
            EXPECT_EQ(entries_below(place.outside), outside_before);
            continue;
        }
        ASSERT_TRUE(written) << error_text(written.error());
        EXPECT_EQ(read_file(place.real), "new");
        EXPECT_EQ(read_file(place.file), "new");
        EXPECT_FALSE(fs::exists(place.outside / "shared.json.kirv-tmp"));
        struct stat st {};
        ASSERT_EQ(::stat(place.real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        auto after = entries_below(place.outside);
        after["shared.json"] = outside_before.at("shared.json");
        EXPECT_EQ(after, outside_before);
    }
}

TEST(FileIo, WritesInPlaceAndRefusesLinksWhenAsked) {
    TempDir tmp;
    write_file(tmp / "note.txt", "a much longer old text");
    ASSERT_TRUE(write_file_in_place(tmp / "note.txt", "short").ok());
    EXPECT_EQ(read_file(tmp / "note.txt"), "short");

    write_file(tmp / "elsewhere.txt", "keep me");
    fs::create_symlink(tmp / "elsewhere.txt", tmp / "linked.txt");
    UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto refused = write_file_in_place_at(dir.get(), "linked.txt", "x", LinkAtName::refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(error_text(refused.error()), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file(tmp / "elsewhere.txt"), "keep me");
    ASSERT_TRUE(write_file_in_place_at(dir.get(), "fresh.txt", "made", LinkAtName::refuse).ok());
    EXPECT_EQ(read_file(tmp / "fresh.txt"), "made");
}

TEST(Writer, ASecondNameNeverReplacesAndAFolderOpenedToWorkInIsNoLink) {
    TempDir tmp;
    write_file(tmp / "app", "new");
    write_file(tmp / "app.old", "old");
    auto taken = add_second_name(tmp / "app", tmp / "app.old");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().os_code, EEXIST);
    EXPECT_EQ(read_file(tmp / "app.old"), "old");

    ASSERT_TRUE(add_second_name(tmp / "app", tmp / "app.new").ok());
    struct stat one {};
    struct stat two {};
    ASSERT_EQ(::stat((tmp / "app").c_str(), &one), 0);
    ASSERT_EQ(::stat((tmp / "app.new").c_str(), &two), 0);
    EXPECT_EQ(one.st_ino, two.st_ino);

    fs::create_directories(tmp / "folder");
    fs::create_directory_symlink(tmp / "folder", tmp / "linked");
    EXPECT_TRUE(open_real_folder(tmp / "folder").ok());
    auto linked = open_real_folder(tmp / "linked");
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().os_code, ENOTDIR);
}

TEST(ReplaceFile, ThroughAFreshWorkingFile) {
    TempDir tmp;
    const fs::path target = tmp / "settings.cfg";
    const fs::path working = tmp / "settings.cfg.tmp";
    const Replacing how{.suffix = ".tmp", .sync_folder = false};
    write_file(target, "old");
    // A link planted at the working name is removed, never written through.
    write_file(tmp / "elsewhere", "keep");
    fs::create_symlink(tmp / "elsewhere", working);
    ASSERT_TRUE(replace_file(target, "new", how));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(tmp / "elsewhere"), "keep");
    EXPECT_FALSE(fs::exists(working));

    // A rename that fails (a folder in the way) leaves the target and no working file.
    fs::create_directories(tmp / "folder/inside");
    auto failed = replace_file(tmp / "folder", "x", how);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(fs::exists(tmp / "folder.tmp"));
    EXPECT_TRUE(fs::is_directory(tmp / "folder/inside"));
}

// A replaced file keeps its mode, whatever it is; a new file has the mode it is made with, and
// so does one that replaces a link under its name.
TEST(ReplaceFile, KeepsTheModeOfTheFileItReplaces) {
    TempDir tmp;
    const Replacing how{.suffix = ".tmp", .sync_folder = false};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto mode_of = [](const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    for (const mode_t mode : {0400, 0440, 0600, 0640, 0644, 0755, 0000}) {
        SCOPED_TRACE(mode);
        const fs::path target = tmp / "settings.cfg";
        write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(replace_file(target, "new", how));
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(mode_of(target), mode);
    }
    const fs::path fresh = tmp / "new.cfg";
    ASSERT_TRUE(replace_file(fresh, "new", how));
    EXPECT_EQ(mode_of(fresh), 0666 & ~mask);
    const fs::path linked = tmp / "linked.cfg";
    write_file(tmp / "elsewhere", "keep");
    ASSERT_EQ(::chmod((tmp / "elsewhere").c_str(), 0400), 0);
    fs::create_symlink(tmp / "elsewhere", linked);
    ASSERT_TRUE(replace_file(linked, "new", how));
    EXPECT_EQ(mode_of(linked), 0666 & ~mask);
    EXPECT_EQ(mode_of(tmp / "elsewhere"), 0400u);
}

// The write test makes its hidden file and takes it away: nothing stays, a test file or a link
// left under its name by an earlier run of this process id goes (what a link leads to stays),
// and a folder that takes no file gives the create's error.
TEST(ProbeWrite, LeavesNothingBehindAndGivesTheCreatesError) {
    TempDir tmp;
    const fs::path folder = tmp / "folder";
    const std::string name = ".vantrel-write-test-" + std::to_string(::getpid());
    write_file(folder / name, "left by an earlier run");
    ASSERT_TRUE(probe_write(folder));
    EXPECT_EQ(entries_below(folder), (std::map<std::string, std::string>{}));

    write_file(tmp / "mine.txt", "the player's");
    fs::create_symlink(tmp / "mine.txt", folder / name);
    ASSERT_TRUE(probe_write(folder));
    EXPECT_EQ(entries_below(folder), (std::map<std::string, std::string>{}));
    EXPECT_EQ(read_file(tmp / "mine.txt"), "the player's");

    auto missing = probe_write(tmp / "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().os_code, ENOENT);
    EXPECT_FALSE(fs::exists(tmp / "gone"));
}

// A test file that a stopped job left in the folder, whatever process id it names, goes with
// the next probe there; one that a job still holds stays. A folder marked so that nobody may
// change it, or only add to it (where the test file could never go again), is answered EPERM
// and nothing is made there.
TEST(ProbeWrite, ClearsWhatAStoppedProbeLeftAndMakesNothingInAMarkedFolder) {
    TempDir tmp;
    const fs::path folder = tmp / "players";
    write_file(folder / ".vantrel-write-test-1", "");
    write_file(folder / ".vantrel-write-test-99999999", "");
    write_file(folder / "plutonium_zm.cfg", "seta cg_fov 90");
    write_file(folder / ".vantrel-write-test-2", "");
    auto held = open_regular_file(folder / ".vantrel-write-test-2", O_RDONLY);
    ASSERT_TRUE(held);
    ASSERT_TRUE(hold_working_file(held->get()));
    ASSERT_TRUE(probe_write(folder));
    EXPECT_EQ(entries_below(folder), (std::map<std::string, std::string>{
                                         {".vantrel-write-test-2", "file:"},
                                         {"plutonium_zm.cfg", "file:seta cg_fov 90"},
                                     }));
    (void)held->close_now();

    for (testing::FileMark mark : {testing::FileMark::immutable, testing::FileMark::append_only}) {
        const fs::path marked = tmp / testing::letters_name(8);
        fs::create_directories(marked);
        testing::ImmutableFile on(marked, mark);
        if (!on.held()) GTEST_SKIP() << "can't mark a folder here";
        auto probed = probe_write(marked);
        ASSERT_FALSE(probed);
        EXPECT_EQ(probed.error().os_code, EPERM);
        EXPECT_EQ(entries_below(marked), (std::map<std::string, std::string>{}));
    }
}

// The second-name probe gives the file its test name and takes it away: the file keeps its one
// name and bytes, a test name left by an earlier run of this process id goes, and a file of
// another user's that this one may not write gives the system's refusal, with nothing made.
TEST(ProbeSecondName, LeavesTheFileWithItsOneNameAndRefusesAnotherUsersFile) {
    TempDir tmp;
    const fs::path folder = tmp / "folder";
    const fs::path file = folder / "vantrel";
    write_file(file, "the app");
    const std::string name = ".vantrel-write-test-" + std::to_string(::getpid());
    write_file(folder / name, "left by an earlier run");
    ASSERT_TRUE(probe_second_name(file));
    EXPECT_EQ(entries_below(folder),
              (std::map<std::string, std::string>{{"vantrel", "file:the app"}}));
    EXPECT_EQ(fs::hard_link_count(file), 1u);

    ASSERT_TRUE(testing::give_to_nobody(file, 0755));
    testing::WithoutFileRights plain_user;
    if (!plain_user.held()) GTEST_SKIP() << "the test's rights couldn't be given up";
    auto refused = probe_second_name(file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().os_code, EPERM);
    EXPECT_EQ(entries_below(folder),
              (std::map<std::string, std::string>{{"vantrel", "file:the app"}}));
}

}  // namespace
}  // namespace vantrel

namespace vantrel::testing {
namespace {

// While a replacement is written, its hidden working file is held: a look in another copy of the
// app (here the same clearing, from another open of the file) leaves it alone, and the file
// gets its new content.
TEST(ReplaceFile, AWorkingFileBeingWrittenIsNoLeftover) {
    TempDir dir;
    const fs::path list = dir / "stamp/moved.json";
    write_file(list, "[]");
    std::vector<bool> cleared;
    const Replacing how{
        .suffix = kWorkingNewSuffix, .hidden = true, .before_rename = [&](const fs::path& working) {
            cleared.push_back(clear_working_leftover(working));
            cleared.push_back(!clear_working_leftovers(dir / "stamp").empty());
        }};
    ASSERT_TRUE(replace_file(list, "[1]", how).ok());
    EXPECT_EQ(cleared, (std::vector<bool>{false, false}));
    EXPECT_EQ(entries_below(dir / "stamp"),
              (std::map<std::string, std::string>{{"moved.json", "file:[1]"}}));
}

}  // namespace
}  // namespace vantrel::testing
