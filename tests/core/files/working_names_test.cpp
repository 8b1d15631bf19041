/*
 * Checks how the app's working files are recognized by the shape of their names, and which of them
 * a clearing may remove. A name is a copy, a replacement or a write probe, or none.
 * clear_working_leftovers removes only regular files with such names that no job holds, and
 * returns their names in byte order. A job holds a file through hold_working_file on an open
 * descriptor; once that descriptor is closed the file counts as a leftover. Write probes are
 * judged by that hold, not by the process id their name carries.
 */
#include "core/files/working_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel::testing {
namespace {

TEST(WorkingNames, NamesAreKnownByTheirShape) {
    struct Case {
        std::string name;
        WorkingName kind;
    };
    // Each working name needs a leading dot and its suffix at the very end, and a copy name may
    // contain spaces, brackets or a tilde. A probe needs a digit id after the dash: an empty id,
    // "12a" and "0" are all refused, while "4242" is accepted.
    const Case cases[] = {
        {".x.dll.vantrel-part", WorkingName::copy},
        {".big.gsc (2).vantrel-part", WorkingName::copy},
        {".mod.ff~0123456789abcdef.vantrel-part", WorkingName::copy},
        {".kirv-log.zip.vantrel-new", WorkingName::replacement},
        {".vantrel-write-test-4242", WorkingName::write_test},
        {".vantrel-part", WorkingName::none},
        {"x.dll.vantrel-part", WorkingName::none},
        {"x.vantrel-new", WorkingName::none},
        {".vantrel-write-test-", WorkingName::none},
        {".vantrel-write-test-12a", WorkingName::none},
        {".vantrel-write-test-0", WorkingName::none},
        {"my.vantrel-part.cfg", WorkingName::none},
        {"plain.dll", WorkingName::none},
    };
    // The boolean check must agree with the classifier for every case.
    for (const Case& c : cases) {
        EXPECT_EQ(working_name_kind(c.name), c.kind) << c.name;
        EXPECT_EQ(is_app_working_name(c.name), c.kind != WorkingName::none) << c.name;
    }
}

TEST(WorkingNames, OnlyLeftoversNoJobHoldsAreCleared) {
    TempDir dir;
    const fs::path folder = dir / "plugins";
    write_file(folder / "x.dll", "plugin");
    write_file(folder / ".x.dll.vantrel-part", "half a copy");
    write_file(folder / ".y.dll.vantrel-part", "a copy still written");
    write_file(folder / ".zone.vantrel-new", "a replacement cut short");
    write_file(folder / ".vantrel-write-test-999999999", "");
    write_file(dir / "elsewhere", "the player's");
    // A link under a working name is no leftover: it stays, and the file it leads to keeps its
    // text.
    fs::create_symlink(dir / "elsewhere", folder / ".link.vantrel-part");
    // A folder under a working name is left too; only regular files are cleared.
    fs::create_directory(folder / ".folder.vantrel-part");

    auto held = open_regular_file(folder / ".y.dll.vantrel-part", O_RDONLY);
    ASSERT_TRUE(held);
    // While this descriptor holds .y.dll.vantrel-part, the file is a copy still being written and
    // must survive the clearing below.
    ASSERT_TRUE(hold_working_file(held->get()));

    // The probe goes although its large id may match no process, because no job holds it; the
    // names come back in byte order ('v' < 'x' < 'z').
    const std::vector<std::string> removed = clear_working_leftovers(folder);
    EXPECT_EQ(removed, (std::vector<std::string>{".vantrel-write-test-999999999",
                                                 ".x.dll.vantrel-part", ".zone.vantrel-new"}));
    EXPECT_EQ(entries_below(folder),
              (std::map<std::string, std::string>{
                  {".folder.vantrel-part", "folder"},
                  {".link.vantrel-part", "link:" + (dir / "elsewhere").string()},
                  {".y.dll.vantrel-part", "file:a copy still written"},
                  {"x.dll", "file:plugin"},
              }));
    EXPECT_EQ(read_file(dir / "elsewhere"), "the player's");

    (void)held->close_now();  // the job ends: its working file is a leftover now
    // With the hold released, the same file is now cleared by the single-path call.
    EXPECT_TRUE(clear_working_leftover(folder / ".y.dll.vantrel-part"));
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

// After a restart the process id in a write probe's name can belong to any running process
// (here init's and this test's own): only a probe whose maker still holds its lock is left; one
// nobody holds is a leftover and goes, whatever id its name carries.
TEST(WorkingNames, AProbeIsJudgedByItsLockNotByTheIdInItsName) {
    TempDir dir;
    const fs::path folder = dir / "mods";
    const std::string own = ".vantrel-write-test-" + std::to_string(::getpid());
    write_file(folder / ".vantrel-write-test-1", "");
    write_file(folder / own, "");
    write_file(folder / ".vantrel-write-test-77", "");
    write_file(folder / "notes.txt", "the player's");
    auto held = open_regular_file(folder / ".vantrel-write-test-77", O_RDONLY);
    ASSERT_TRUE(held);
    // Only probe 77 is held; probes 1 and the test's own id are not, although both ids belong to
    // live processes.
    ASSERT_TRUE(hold_working_file(held->get()));

    // An unheld probe is not reported as in the way, and this call does not remove it, since the
    // clearing below still lists it.
    EXPECT_FALSE(leftover_in_the_way(folder / ".vantrel-write-test-1"));
    ASSERT_TRUE(leftover_in_the_way(folder / ".vantrel-write-test-77"));
    // A held probe is reported as in the way with EBUSY.
    EXPECT_EQ(leftover_in_the_way(folder / ".vantrel-write-test-77")->os_code, EBUSY);
    // The test's own id gives its probe no protection, because this process holds no lock on it.
    EXPECT_EQ(clear_working_leftovers(folder),
              (std::vector<std::string>{".vantrel-write-test-1", own}));
    EXPECT_EQ(entries_below(folder), (std::map<std::string, std::string>{
                                         {".vantrel-write-test-77", "file:"},
                                         {"notes.txt", "file:the player's"},
                                     }));
}

}  // namespace
}  // namespace vantrel::testing
