/*
 * Checks the text helpers against fixed tables of inputs and expected results: byte sizes alone
 * and in pairs, lists of file names, version text (checking, parsing and ordering), file ages,
 * number keys read from folder names, profile names, trimming and decimal parsing. Each test
 * stands alone except the locale test, which changes the process locale and the LOCPATH variable
 * and sets LC_ALL back to "C" when it ends. The filesystem tests build their files in a fresh
 * temporary folder.
 */
#include "core/text_rules.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "core/files/spawn.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

// Units step by 1,000 (8,388,608 bytes gives "8 MB"), and no unit lies above GB. KB and MB are
// whole numbers whose ties go to even, so 1,500 gives 2 but 2,500 gives 2 too. GB keeps one
// decimal, where 1.25 drops to 1.2. The unit is picked before rounding, so 999,500 bytes reads
// "1000 KB", not "1 MB".
TEST(SizeText, WritesEachUnitWithItsRounding) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 bytes"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {2'500, "2 KB"},
        {3'500, "4 KB"},
        {999'500, "1000 KB"},
        {999'999, "1000 KB"},
        {1'000'000, "1 MB"},
        {8'388'608, "8 MB"},
        {999'999'999, "1000 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'250'000'000, "1.2 GB"},
        {1'350'000'000, "1.4 GB"},
        {1'050'000'000, "1.1 GB"},  // 1.05 as a double lies above the tie
        {18'446'744'073'709'551'615ull, "18446744073.7 GB"},
    };
    // Streaming the byte count names the failing case in the report.
    for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

// A need beside the room there: two counts that differ never read the same, nor the wrong way
// round; then both are written in exact bytes.
TEST(SizeText, TwoCountsSideBySideReadApartWhenTheyDiffer) {
    struct Case {
        std::uint64_t a;
        std::uint64_t b;
        const char* a_text;
        const char* b_text;
    };
    // Exact bytes with comma groups replace the rounded texts whenever those would match
    // (12,450,000 and 12,400,000 both round to "12 MB") or would read in the wrong order. Equal
    // counts keep their rounded text, as 5,000 beside 5,000 shows.
    const Case cases[] = {
        {301'000'000, 262'144, "301 MB", "262 KB"},
        {67'108'868, 67'108'864, "67,108,868 bytes", "67,108,864 bytes"},
        {12'600'000, 12'400'000, "13 MB", "12 MB"},
        {12'400'000, 12'600'000, "12 MB", "13 MB"},
        {12'450'000, 12'400'000, "12,450,000 bytes", "12,400,000 bytes"},
        {1'000'000, 999'600, "1,000,000 bytes", "999,600 bytes"},  // "1 MB" and "1000 KB"
        {1'000'000, 999'400, "1 MB", "999 KB"},
        {1'250'000'000, 1'200'000'000, "1,250,000,000 bytes", "1,200,000,000 bytes"},
        {999, 998, "999 bytes", "998 bytes"},
        {5'000, 5'000, "5 KB", "5 KB"},
        {0, 0, "0 bytes", "0 bytes"},
    };
    for (const Case& c : cases) {
        // The pair comes back in argument order: the text for a, then the text for b.
        const auto [a, b] = size_texts_apart(c.a, c.b);
        EXPECT_EQ(a, c.a_text) << c.a << " beside " << c.b;
        EXPECT_EQ(b, c.b_text) << c.a << " beside " << c.b;
    }
}

// The window sets the player's locale, whose decimal mark may be a comma; sizes never use it.
TEST(SizeText, KeepsItsDecimalPointInAnyLocale) {
    // localedef builds the German locale into this temporary folder, so the test doesn't need it
    // to be installed on the system.
    testing::TempDir locales;
    const std::string name = "de_DE.UTF-8";
    auto pid =
        spawn_program({"localedef", "-i", "de_DE", "-f", "UTF-8", (locales / name).native()});
    // A failed spawn or a nonzero exit status skips the test instead of failing it.
    if (!pid.ok() || wait_child(*pid) != 0) GTEST_SKIP() << "localedef can't build " << name;
    ::setenv("LOCPATH", locales.path().c_str(), 1);
    if (std::setlocale(LC_ALL, name.c_str()) == nullptr) GTEST_SKIP() << "no " << name;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Without this check, a locale that still wrote a point would let the test pass without
    // testing anything.
    ASSERT_STREQ(probe, "1,5");  // the locale really writes a comma
    EXPECT_EQ(size_text(1'250'000'000), "1.2 GB");
    EXPECT_EQ(size_text(999'999'999), "1000 MB");
    // Puts back the "C" locale so later tests in the same process format numbers as usual.
    std::setlocale(LC_ALL, "C");
}

// The short name is the last path part. Only paths whose short name is shared are written in full;
// the others stay short, like "b.ff". The input order is kept, and the last name is joined with "
// and ". A path ending in "/" has no file name and adds nothing.
TEST(ListFileNames, NamesFilesByShortNameUnlessTwoShareIt) {
    struct Case {
        std::vector<std::string> paths;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{"maps/a.ff"}, "a.ff"},
        {{"plain"}, "plain"},
        {{"x/a.ff", "y/a.ff"}, "x/a.ff and y/a.ff"},
        {{"x/a.ff", "b.ff", "y/a.ff"}, "x/a.ff, b.ff and y/a.ff"},
        {{"a/one", "b/two", "c/three", "d/four"}, "one, two, three and four"},
        {{"dir/"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(list_file_names(c.paths), c.text);
}

// The form is three dot-separated digit groups with leading zeros allowed, optionally followed by
// "-" and 1 to 24 characters from lowercase letters, digits and dots. Six digits pass in the first
// group but seven fail. Upper case, "+", a second "-" and surrounding spaces are all refused.
TEST(IsVersion, AcceptsOnlyTheVersionForm) {
    const char* valid[] = {"1.2.3",
                           "0.1.4",
                           "001.0.0",
                           "1.2.3-rc.1",
                           "999999.0.0",
                           "1.2.3-a",
                           "1.2.3-abcdefghijklmnopqrstuvwx",
                           "1.2.3-..."};
    const char* invalid[] = {"1.2",        "1.2.3.4",     "v1.2.3",
                             "1.2.3-",     "1.2.3-RC.1",  "1.2.3+build",
                             "1.2.3-rc+1", "1234567.0.0", "1.2.3-abcdefghijklmnopqrstuvwxy",
                             "1.2.3-rc-1", "1..3",        " 1.2.3",
                             "1.2.3 ",     "1.+2.3",      ""};
    for (auto v : valid) EXPECT_TRUE(is_version(v)) << v;
    for (auto v : invalid) EXPECT_FALSE(is_version(v)) << v;
}

// parse_version never fails. A group that isn't digits or that overflows 64 bits reads as 0. The
// text is split at the first "-", so the pre-release keeps any later "-". Any number of groups is
// kept.
TEST(ParseVersion, ReadsAnyTextWithoutFailing) {
    ParsedVersion v = parse_version("1.x.99999999999999999999-rc-2");
    EXPECT_EQ(v.numbers, (std::vector<std::uint64_t>{1, 0, 0}));
    EXPECT_EQ(v.pre, "rc-2");
    EXPECT_FALSE(v.is_release);

    ParsedVersion w = parse_version("4..18446744073709551615.7");
    EXPECT_EQ(w.numbers, (std::vector<std::uint64_t>{4, 0, 18446744073709551615ull, 7}));
    EXPECT_TRUE(w.is_release);
    EXPECT_EQ(w.pre, "");

    // A lone "-" leaves an empty pre-release, which counts as a release.
    EXPECT_TRUE(parse_version("1.2.3-").is_release);
}

// Number groups are compared as integers, and a shorter list sorts first ("1.2" < "1.2.0"). Only
// when the numbers are equal does a release rank above a pre-release. Pre-release texts are
// compared byte by byte, so "rc.10" < "rc.9" and "rc" < "rc.1".
TEST(CompareVersions, OrdersNumbersThenReleaseThenPreReleaseText) {
    struct Case {
        const char* a;
        const char* b;
        std::strong_ordering order;
    };
    using so = std::strong_ordering;
    const Case cases[] = {
        {"1.2.3", "1.2.3", so::equal},
        {"1.10.0", "1.9.0", so::greater},
        {"1.2.3", "1.2.3-beta", so::greater},
        {"1.0.0", "1.0.0-rc.1", so::greater},
        {"1.0.0-beta", "1.0.0-alpha", so::greater},
        {"1.2.3-beta.2", "1.2.3-beta.10", so::greater},
        {"1.0.0-rc.10", "1.0.0-rc.9", so::less},
        {"1.0.0-rc", "1.0.0-rc.1", so::less},
        {"1.2", "1.2.0", so::less},
        {"001.0.0", "1.0.0", so::equal},
        {"2.0.0-a", "1.9.9", so::greater},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(compare_versions(c.a, c.b) == c.order) << c.a << " vs " << c.b;
        // The opposite order the other way round.
        EXPECT_TRUE(compare_versions(c.b, c.a) == (0 <=> c.order)) << c.b << " vs " << c.a;
    }
}

// Sets both the access time and the modification time. A failed ASSERT leaves only this helper,
// not the test that called it.
void set_mtime(const std::filesystem::path& p, time_t sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Files are ordered by modification time down to the nanosecond. Equal times return false both
// ways, so stable_sort keeps their order. A file with no time sorts after every file that has one,
// and two such files tie.
TEST(NewerFirst, PutsTheNewestFirstAndFilesWithoutATimeLast) {
    testing::TempDir dir;
    auto old_file = dir / "old";
    auto new_file = dir / "new";
    auto twin = dir / "twin";
    auto finer = dir / "finer";
    auto missing = dir / "missing";
    for (const auto& p : {old_file, new_file, twin, finer}) testing::write_file(p, "x");
    set_mtime(old_file, 1'000'000, 0);
    set_mtime(new_file, 2'000'000, 0);
    set_mtime(twin, 2'000'000, 0);
    set_mtime(finer, 2'000'000, 5);

    EXPECT_TRUE(newer_first(new_file, old_file));
    EXPECT_FALSE(newer_first(old_file, new_file));
    EXPECT_TRUE(newer_first(finer, new_file));
    EXPECT_FALSE(newer_first(new_file, twin));
    EXPECT_FALSE(newer_first(twin, new_file));
    EXPECT_TRUE(newer_first(old_file, missing));
    EXPECT_FALSE(newer_first(missing, old_file));
    EXPECT_FALSE(newer_first(missing, dir / "gone"));

    std::vector<std::filesystem::path> files = {missing, old_file, finer, new_file};
    std::stable_sort(files.begin(), files.end(), newer_first);
    // finer is only 5 ns newer than new_file, yet it still comes first.
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{finer, new_file, old_file, missing}));
}

// The number is read from the last path part, ignoring a trailing "/" or "."; ".." reads as no
// name. The number is leading decimal digits with an optional "+", up to the first " ("; anything
// else gives 0, and 2^64 gives 0. The counter follows the " (", with trailing ")" dropped ("5
// (3))" and "5 (3" both give 3). It defaults to 1 when that text isn't a 32-bit number, but 0 is
// taken as it stands.
TEST(NameNumberKey, ReadsTheNumberAndCounterOfAFolderName) {
    struct Case {
        const char* path;
        std::uint64_t number;
        std::uint32_t counter;
    };
    const Case cases[] = {
        {"1712", 1712, 1},
        {"stamps/1712 (2)", 1712, 2},
        {"notes", 0, 1},
        {"5 (x)", 5, 1},
        {"5 (3))", 5, 3},
        {"5 (3", 5, 3},
        {"+7", 7, 1},
        {"7 (+2)", 7, 2},
        {"7 (0)", 7, 0},
        {"7 (4294967296)", 7, 1},
        {"18446744073709551616", 0, 1},
        {"18446744073709551615", 18446744073709551615ull, 1},
        {"-3", 0, 1},
        {" 3", 0, 1},
        {"3(2)", 0, 1},
        {"a/12/", 12, 1},
        {"a/12/.", 12, 1},
        {"a/12/..", 0, 1},
        {"/", 0, 1},
        {"", 0, 1},
        {"9 (2) (3)", 9, 1},  // split at the first " (": the counter text "2) (3" is no number
    };
    for (const auto& c : cases) {
        auto key = name_number_key(c.path);
        EXPECT_EQ(key, (std::pair<std::uint64_t, std::uint32_t>{c.number, c.counter})) << c.path;
    }
}

// Names must match in full and with the same case; "Grelmoor " with its trailing space doesn't
// count.
TEST(ProfileNames, MatchExactlyAndWithCase) {
    EXPECT_TRUE(has_mod_profile({"normal", "Grelmoor"}));
    EXPECT_FALSE(has_mod_profile({"grelmoor", "Grelmoor ", "normal"}));
    EXPECT_FALSE(has_mod_profile({}));
    EXPECT_TRUE(has_normal_profile({"Grelmoor", "normal"}));
    EXPECT_FALSE(has_normal_profile({"Normal", "Grelmoor"}));
}

// Only white space encoded as UTF-8 is taken off. Bytes that aren't valid UTF-8 stop the trimming
// at that end, so the lone lead byte at the end of " \xC2" stays.
TEST(TrimWhiteSpace, TakesOffUnicodeSpacesAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t\r\n a b \v\f", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
        {"\xE2\x80\xA8x\xC2\x85", "x"},      // line separator, next line
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space isn't white space
        {" \xFF \xFF ", "\xFF \xFF"},        // broken bytes stay
        {" \xC2", "\xC2"},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

// Accepts an optional "+" followed by digits only, up to 4294967295. A lone sign, a minus, a space
// or any trailing character gives nullopt.
TEST(ParseDecimalU32, DigitsOnlyWithinThirtyTwoBits) {
    EXPECT_EQ(parse_decimal_u32("4294967295"), 4294967295u);
    EXPECT_EQ(parse_decimal_u32("+12"), 12u);
    for (const char* bad : {"4294967296", "", "+", "-1", "1a", " 1", "self"})
        EXPECT_EQ(parse_decimal_u32(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vantrel
