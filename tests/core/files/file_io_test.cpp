/*
 * Checks the whole-file readers and write_file_in_place on regular files, links and each planted
 * kind of entry. Every call on a planted path runs under ends_in_time, so a read or write that
 * would hang on a pipe or device fails the case instead of stalling the run, and each failure's
 * text is compared with the message expected for that kind.
 */
#include "core/files/file_io.h"
#include "core/files/writer.h"

#include <fcntl.h>

#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::all_planted;
using testing::ends_in_time;
using testing::plant;
using testing::Planted;
using testing::planted_name;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

namespace fs = std::filesystem;

// A cap of 1 MiB, used wherever the cap itself isn't what a case tests.
constexpr std::size_t kCap = 1 << 20;

std::string error_text(const IoError& error) {
    return error.text();
}

TEST(FileIo, ReadsAWholeRegularFileUpToItsCap) {
    TempDir tmp;
    write_file(tmp / "empty", "");
    write_file(tmp / "ten", "0123456789");
    const std::string big(300'000, 'b');  // more than one read's first room
    write_file(tmp / "big", big);

    EXPECT_EQ(read_regular_file(tmp / "empty", 0).value(), "");
    EXPECT_EQ(read_regular_file(tmp / "ten", 10).value(), "0123456789");
    // Ten bytes against a cap of nine fail, while a cap equal to the size succeeds, as the empty
    // file does with 0.
    EXPECT_EQ(error_text(read_regular_file(tmp / "ten", 9).error()),
              "File too large (os error 27)");
    EXPECT_EQ(read_regular_file(tmp / "big", big.size()).value(), big);
    EXPECT_EQ(error_text(read_regular_file(tmp / "missing", kCap).error()),
              "No such file or directory (os error 2)");

    fs::create_symlink(tmp / "ten", tmp / "link");
    EXPECT_EQ(read_file_bytes(tmp / "link", kCap), "0123456789");
    // The byte 0xE9 on its own is not valid UTF-8, so the raw read returns it while the text read
    // gives nullopt.
    write_file(tmp / "latin", "caf\xe9");
    EXPECT_EQ(read_file_bytes(tmp / "latin", kCap), "caf\xe9");
    EXPECT_EQ(read_text_file(tmp / "latin", kCap), std::nullopt);
}

TEST(FileIo, RefusesWhatIsntARegularFileWithoutBlocking) {
    const std::map<Planted, std::string> read_errors{
        {Planted::pipe, "not a regular file"},
        {Planted::device_link, "not a regular file"},
        {Planted::folder, "Is a directory (os error 21)"},
        {Planted::oversized, "File too large (os error 27)"},
    };
    // Only the pipe and the folder need write errors, because the write replaces the oversized
    // file and the device link instead of failing.
    const std::map<Planted, std::string> write_errors{
        {Planted::pipe, "No such device or address (os error 6)"},  // no reader at the other end
        {Planted::folder, "Is a directory (os error 21)"},
    };
    for (Planted kind : all_planted()) {
        SCOPED_TRACE(planted_name(kind));
        TempDir tmp;
        const fs::path path = tmp / "state.json";
        plant(path, kind);

        std::optional<Expected<std::string, IoError>> read;
        ASSERT_TRUE(ends_in_time([&] { read = read_regular_file(path, kCap); }, {path}));
        ASSERT_FALSE(read->ok());
        EXPECT_EQ(error_text(read->error()), read_errors.at(kind));

        std::optional<Expected<void, IoError>> written;
        ASSERT_TRUE(ends_in_time([&] { written = write_file_in_place(path, "new"); }, {path}));
        if (kind == Planted::oversized || kind == Planted::device_link) {
            // A link in the app's file's place is replaced, never written through.
            EXPECT_TRUE(written->ok());
            EXPECT_FALSE(fs::is_symlink(path));
            EXPECT_EQ(read_file(path), "new");
        } else {
            ASSERT_FALSE(written->ok());
            EXPECT_EQ(error_text(written->error()), write_errors.at(kind));
        }
    }
}

}  // namespace
}  // namespace vantrel
