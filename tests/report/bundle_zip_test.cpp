/*
 * Checks the zip writer from end to end: how a local time packs into DOS form, a four-entry
 * archive that the unzip and Python helpers read back and whose raw header bytes are then checked,
 * an empty archive, write failures on /dev/full, and refusals of anything that would need ZIP64. A
 * ZipWriter comes from zip_writer, given a file descriptor and a packed time. zip_add_file fills
 * it, and the tests read and set its entries and written fields directly. zip_finish closes it and
 * takes it by move, so the writer is not used after that call.
 */
#include "report/bundle_zip.h"

#include <fcntl.h>

#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/zip_check.h"

namespace vantrel {
namespace {

using testing::TempDir;

// O_EXCL makes the open fail if the path already exists, so each archive goes into a fresh file in
// the test's own temporary directory.
UniqueFd create(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

// Reads four little-endian bytes from the highest down, so the bytes 50 4B 03 04 give 0x04034B50.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
// Two little-endian bytes: the low byte first, the next byte shifted up by 8.
std::uint32_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

TEST(DosTime, PacksTheLocalTime) {
    struct Case {
        LocalTime time;
        std::uint32_t dos;
    };
    // Years before 1980 keep a year field of 0 but their own month and day, and seconds are
    // halved, so 59 seconds is stored as 29 and 60 as 30.
    const Case cases[] = {
        // 2026-12-12 14:05:33: date (46 << 9) | (12 << 5) | 12, time (14 << 11) | (5 << 5) | 16.
        {{2026, 12, 12, 14, 5, 33},
         ((46u << 9 | 12u << 5 | 12u) << 16) | (14u << 11 | 5u << 5 | 16u)},
        {{1980, 1, 1, 0, 0, 0}, (1u << 5 | 1u) << 16},
        {{1979, 12, 31, 23, 59, 59}, ((12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u)},
        {{1970, 1, 1, 0, 0, 60}, ((1u << 5 | 1u) << 16) | 30u},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_time_of(c.time), c.dos) << c.time.year;
}

TEST(ZipWriter, WritesAZipThatUnzipAndPythonRead) {
    TempDir dir;
    const auto zip = dir / "bundle.zip";
    const std::uint32_t dos = dos_time_of({2026, 12, 12, 14, 5, 33});
    ZipWriter writer = zip_writer(create(zip), dos);
    std::string big;
    // 20000 short, near-identical lines give a log that deflate shrinks well below a quarter of
    // its size, which the size check below relies on.
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + " of the game log\r\n";
    const std::pair<std::string, std::string> entries[] = {
        {"game-console-grelmoor.log", big},
        {"app.log", ""},
        {"notes-\xC3\xA9t\xC3\xA9.txt", "caf\xC3\xA9\n"},
        {"README.txt", "Grelmoor\r\n"},
    };
    // ASSERT inside the loop stops the test at the first add that fails, before any entry count is
    // checked.
    for (const auto& [name, data] : entries) ASSERT_TRUE(zip_add_file(writer, name, data).ok());
    ASSERT_EQ(writer.entries.size(), 4u);
    EXPECT_EQ(writer.entries[1].crc32, 0u);
    EXPECT_EQ(writer.entries[1].size, 0u);
    EXPECT_EQ(writer.entries[1].compressed_size, 2u);  // an empty raw deflate stream
    EXPECT_LT(writer.entries[0].compressed_size, big.size() / 4);
    ASSERT_TRUE(zip_finish(std::move(writer)).ok());

    const auto unzip = testing::unzip_test(zip);
    EXPECT_EQ(unzip.status, 0) << unzip.output;

    const auto listing = testing::python_zip_listing(zip);
    ASSERT_TRUE(listing.read);
    EXPECT_EQ(listing.bad, "");
    EXPECT_EQ(listing.comment, "");
    ASSERT_EQ(listing.entries.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& e = listing.entries[i];
        EXPECT_EQ(e.name, entries[i].first);
        EXPECT_TRUE(e.data == entries[i].second) << e.name;
        // 0x0800 is the UTF-8 name flag, expected on every entry whether or not the name is ASCII;
        // method 8 is deflate.
        EXPECT_EQ(e.flags, 0x0800u) << e.name;
        EXPECT_EQ(e.extra, "") << e.name;
        EXPECT_EQ(e.method, 8) << e.name;
        // DOS time has two-second steps, so the 33 seconds written come back as 32.
        EXPECT_EQ(e.date, "2026-12-12 14:5:32") << e.name;
    }

    // The bytes themselves: first local header, the end record, nothing else after it.
    const std::string bytes = testing::read_file(zip);
    EXPECT_EQ(le32(bytes, 0), 0x04034B50u);
    EXPECT_EQ(le16(bytes, 4), 20u);
    EXPECT_EQ(le16(bytes, 6), 0x0800u);
    EXPECT_EQ(le16(bytes, 8), 8u);
    // The low half of the packed value is the time and the high half is the date, stored in that
    // order in the header.
    EXPECT_EQ(le16(bytes, 10), dos & 0xFFFF);
    EXPECT_EQ(le16(bytes, 12), dos >> 16);
    // Offset 28 is the extra field length, zero to match the empty extra that the listing reports.
    EXPECT_EQ(le16(bytes, 28), 0u);
    // With no archive comment, the end record is exactly the last 22 bytes.
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(le32(bytes, end), 0x06054B50u);
    EXPECT_EQ(le16(bytes, end + 8), 4u);
    EXPECT_EQ(le16(bytes, end + 10), 4u);
    const std::uint32_t central_size = le32(bytes, end + 12);
    const std::uint32_t central_at = le32(bytes, end + 16);
    // The central directory must end exactly where the end record starts, with nothing between
    // them.
    EXPECT_EQ(central_at + central_size, end);
    EXPECT_EQ(le32(bytes, central_at), 0x02014B50u);
    EXPECT_EQ(le16(bytes, central_at + 4), 20u);
    // A zero comment length means nothing follows the end record.
    EXPECT_EQ(le16(bytes, end + 20), 0u);
}

TEST(ZipWriter, AnEmptyZipIsJustTheEndRecord) {
    TempDir dir;
    ASSERT_TRUE(zip_finish(zip_writer(create(dir / "empty.zip"), 0)).ok());
    const std::string bytes = testing::read_file(dir / "empty.zip");
    // The end record alone: its signature, then 18 zero bytes for the counts, sizes, offset and
    // comment length.
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriter, WriteFailuresComeBackAndRecordNothing) {
    // /dev/full makes every write fail with ENOSPC, so the first entry's first write fails.
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    ZipWriter writer = zip_writer(std::move(full), 0);
    auto added = zip_add_file(writer, "app.log", "text");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().text(), "No space left on device (os error 28)");
    // A failed add leaves no entry and no counted bytes, and zip_finish then reports the same
    // error.
    EXPECT_TRUE(writer.entries.empty());
    EXPECT_EQ(writer.written, 0u);
    auto finished = zip_finish(std::move(writer));
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().text(), "No space left on device (os error 28)");
}

TEST(ZipWriter, RefusesWhatWouldNeedZip64) {
    TempDir dir;
    ZipWriter writer = zip_writer(create(dir / "limits.zip"), 0);
    // 65536 bytes is one more than the 16-bit name length field can hold.
    auto long_name = zip_add_file(writer, std::string(65536, 'n'), "x");
    ASSERT_FALSE(long_name.ok());
    EXPECT_EQ(long_name.error().text(), "the entry name is too long for the zip format");

    // With 65534 entries already, one more would make 65535, and that is refused.
    writer.entries.resize(65534);
    auto many = zip_add_file(writer, "one.log", "x");
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error().text(), "the zip would hold too many entries for its format");
    writer.entries.clear();

    // A written count at the 32-bit limit means the next entry's offset would not fit.
    writer.written = 0xFFFFFFFFu;
    auto far = zip_add_file(writer, "one.log", "x");
    ASSERT_FALSE(far.ok());
    EXPECT_EQ(far.error().text(),
              "the zip would need ZIP64 records, which this writer doesn't write");
    auto finished = zip_finish(std::move(writer));
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.error().text(),
              "the zip would need ZIP64 records, which this writer doesn't write");
    // Each refusal comes before any byte is written, so the file stays empty.
    EXPECT_EQ(testing::read_file(dir / "limits.zip"), "");
}

}  // namespace
}  // namespace vantrel
