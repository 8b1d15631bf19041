/*
 * Checks how over-long file names are made to fit a byte limit. cut_name trims a name to a byte
 * count without splitting a UTF-8 character. fitted_name joins a head, a name and a tail, and when
 * the whole is too long it cuts the name and adds "~" plus 16 hex digits of the SHA-256 of the
 * full name. name_limit falls back to 255.
 */
#include "core/name_fit.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "core/utf8.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

const std::string kCjk = "\xE6\x97\xA5";  // three bytes

// Repeats piece n times; with kCjk the character boundaries of the result fall every three bytes.
std::string times(const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(NameFit, CutsNeverInsideACharacter) {
    struct Case {
        std::string name;
        std::size_t bytes;
        std::string want;
    };
    // With kCjk three times and 8 bytes, the third character would need bytes 7 to 9, so only two
    // characters are kept; a four-byte sequence under a 3-byte limit leaves nothing at all.
    const std::vector<Case> cases = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {times(kCjk, 3), 8, times(kCjk, 2)},
        {times(kCjk, 3), 9, times(kCjk, 3)},
        {"a" + kCjk, 3, "a"},
        {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},
        {"a\xFF\xFE", 2, "a\xFF"},  // bytes that aren't UTF-8 are cut one by one
        {"\xF0\x9F\x8E\xAE", 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_name(c.name, c.bytes), c.want) << c.name;
}

TEST(NameFit, KeepsNamesThatFitAndShortensTheOthersByAHashOfTheWholeName) {
    EXPECT_EQ(fitted_name(".", "a.ff", ".vantrel-new", 255), ".a.ff.vantrel-new");
    const std::string exact(242, 'e');  // 1 + 242 + 12 bytes: just fits
    EXPECT_EQ(fitted_name(".", exact, ".vantrel-new", 255), "." + exact + ".vantrel-new");

    // At 243 bytes the name overflows by one, so it keeps 255 - 1 - 12 - 17 = 225 bytes, where the
    // 17 is the "~" and the 16 hex digits.
    const std::string ascii(243, 'e');
    EXPECT_EQ(fitted_name(".", ascii, ".vantrel-new", 255),
              "." + std::string(225, 'e') + "~" + sha256_hex(ascii).substr(0, 16) + ".vantrel-new");

    // Long names alike but for their ends, of every length the system allows from 200 on.
    std::set<std::string> made;
    for (std::size_t length : {200u, 242u, 251u, 255u}) {
        for (const std::string& piece : {std::string("Q"), kCjk}) {
            for (const char* end : {"1", "2"}) {
                // For length 200 with kCjk: 199 / 3 = 66 pieces make 198 bytes, one "x" pads to
                // 199 and the end makes 200. Where such a name is cut, its differing last byte is
                // lost and only the hash keeps all 48 results apart.
                std::string name = times(piece, (length - 1) / piece.size());
                name += std::string(length - 1 - name.size(), 'x') + end;
                ASSERT_EQ(name.size(), length);
                for (const char* tail : {".vantrel-part", " (2).vantrel-part", ".part"}) {
                    const std::string head = std::string(tail) == ".part" ? "" : ".";
                    const std::string fitted = fitted_name(head, name, tail, 255);
                    EXPECT_LE(fitted.size(), 255u) << fitted;
                    EXPECT_TRUE(fitted.starts_with(head) && fitted.ends_with(tail)) << fitted;
                    EXPECT_TRUE(is_valid_utf8(fitted)) << fitted;
                    EXPECT_TRUE(made.insert(fitted).second) << fitted;
                }
            }
        }
    }
    testing::TempDir dir;
    EXPECT_EQ(name_limit(dir / "missing"), 255u);  // the usual limit when the system can't say
}

}  // namespace
}  // namespace vantrel
