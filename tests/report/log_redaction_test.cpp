/*
 * Tests two functions: tail_lines, which keeps the last whole lines that fit a byte budget, and
 * read_log_tail, which keeps at most kLogTailLimit bytes from a file's end, turns invalid UTF-8
 * into U+FFFD and puts a note first when it cuts at a line. It also tests that anything but a
 * regular file is refused.
 */
#include "report/log_redaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

const std::string kNote = "[... the start of this log is left out; the zip keeps its last 8 MB]";

TEST(TailLines, KeepsTheLastLinesThatFitTheBudget) {
    struct Case {
        const char* in;
        std::uint64_t budget;
        const char* out;
    };
    // Each kept line counts with its LF: budget 7 keeps "bb\nccc\n" (7 bytes) and returns it
    // without the final LF, while budget 6 only fits "ccc\n". CRLF comes back as LF, and a lone CR
    // stays.
    const Case cases[] = {
        {"a\nbb\nccc\n", 8, "bb\nccc"},
        {"a\nbb\nccc\n", 7, "bb\nccc"},
        {"a\nbb\nccc\n", 6, "ccc"},
        {"a\nbb\nccc\n", 3, ""},
        {"a\r\nbb\r\n", 6, "a\nbb"},
        {"a\nbb\r", 4, "bb\r"},
        {"", 100, ""},
        {"\n\n", 2, "\n"},
        {"x\n", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(tail_lines(c.in, c.budget), c.out) << c.in;

    std::string log;
    for (int i = 0; i < 300; ++i) log += "line number " + std::to_string(1000 + i) + "\n";
    const std::string tail = tail_lines(log, 1800);
    // Because the final LF is counted but dropped, the result stays below the 1800 budget.
    EXPECT_LE(tail.size(), 1799u);
    EXPECT_EQ(tail.substr(tail.size() - 16), "line number 1299");
    EXPECT_EQ(tail.substr(0, 12), "line number ");
    EXPECT_EQ(log.substr(log.size() - tail.size() - 1), tail + "\n");
    // A single line longer than the budget gives nothing, not part of that line.
    EXPECT_EQ(tail_lines(std::string(2000, 'x'), 1800), "");
}

TEST(ReadLogTail, ReadsSmallFilesWholeAndCutsLargeOnesWithANote) {
    TempDir dir;
    write_file(dir / "small.log", "one\ntwo\xff\n");
    auto small = read_log_tail(dir / "small.log");
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(*small, "one\ntwo\xEF\xBF\xBD\n");

    // Exactly the limit: read whole, no note.
    std::string exact(kLogTailLimit, 'a');
    // With a LF present, a cut would change the text, so equality shows that a file of exactly the
    // limit is not cut.
    exact[5] = '\n';
    write_file(dir / "exact.log", exact);
    auto whole = read_log_tail(dir / "exact.log");
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(*whole == exact);

    // One byte over, first line 10 bytes long: the note, then the file from its second line.
    std::string over = "123456789\n" + std::string(kLogTailLimit - 9, 'b');
    // The file is one byte over, so the read starts at "2". It drops "23456789" and keeps from the
    // first LF, not from this later one.
    over[20] = '\n';
    write_file(dir / "over.log", over);
    auto cut = read_log_tail(dir / "over.log");
    ASSERT_TRUE(cut.ok());
    EXPECT_TRUE(*cut == kNote + over.substr(9));

    // No LF in the last 8 MiB: those bytes as they are, with no note; a character cut at the
    // start of the read becomes U+FFFD.
    std::string no_lf = "x\n\xC3\xA9" + std::string(kLogTailLimit - 1, 'c');
    write_file(dir / "nolf.log", no_lf);
    auto plain = read_log_tail(dir / "nolf.log");
    ASSERT_TRUE(plain.ok());
    // The file is the limit plus 3 bytes, so the read starts at 0xA9, which alone is invalid
    // UTF-8.
    EXPECT_TRUE(*plain == "\xEF\xBF\xBD" + std::string(kLogTailLimit - 1, 'c'));
}

TEST(ReadLogTail, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    // A FIFO with no writer would block a plain open for reading.
    ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.log");
    std::filesystem::create_directory(dir / "folder.log");
    for (const char* name : {"pipe.log", "zero.log"}) {
        auto read = read_log_tail(dir / name);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.error().text(), "not a regular file") << name;
    }
    auto folder = read_log_tail(dir / "folder.log");
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
    auto missing = read_log_tail(dir / "missing.log");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vantrel
