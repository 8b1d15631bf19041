/*
 * Tests the path helpers that compare places by whole components. split_path turns text into
 * normalized components, and the component functions lowercase ASCII and replace invalid UTF-8.
 * path_starts_with compares text only. is_inside, same_place, lies_in_folder and the canonical_*
 * functions resolve links on the file system and fall back to the given text where a path is
 * missing. Folder listings are checked for unsigned byte order.
 */
#include "core/path_keys.h"
#include "core/files/walk_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using Parts = std::vector<std::string>;

TEST(PathKeys, SplitsByTheSystemRules) {
    struct Case {
        std::string text;
        Parts parts;
    };
    // A leading "/" is its own component and a leading "." is kept. Later "." parts, empty parts
    // between slashes and a trailing slash vanish, while ".." stays as text and is never resolved.
    const Case cases[] = {
        {"", {}},
        {"/", {"/"}},
        {"//a", {"/", "a"}},
        {"a//b/./c/", {"a", "b", "c"}},
        {"/a/b/", {"/", "a", "b"}},
        {"/./a/.", {"/", "a"}},
        {".", {"."}},
        {"./a", {".", "a"}},
        {"./.", {"."}},
        {"a/./.", {"a"}},
        {"../a/..", {"..", "a", ".."}},
        {"A/B", {"A", "B"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_path(fs::path(c.text)), c.parts) << c.text;
}

TEST(PathKeys, ComponentTextsLowerAsciiOnlyAndReplaceBadBytes) {
    EXPECT_EQ(path_components_lower("Mods/QM_Transit/Scripts/A.GSC"),
              (Parts{"mods", "qm_transit", "scripts", "a.gsc"}));
    EXPECT_EQ(path_components_lower("a//b/./c/"), (Parts{"a", "b", "c"}));
    // Only ASCII letters are lowered; the non-ASCII bytes of the third component pass through
    // unchanged.
    EXPECT_EQ(path_components_lower("/X/\xC3\x84rger"), (Parts{"/", "x", "\xC3\x84rger"}));
    EXPECT_EQ(path_components_lower("./.."), (Parts{".", ".."}));
    // Without lowering, each component keeps its case. Below, the encoded surrogate yields one
    // replacement per byte, while the cut-off start of a sequence yields only one.
    EXPECT_EQ(path_components("Mods/A.GSC"), (Parts{"Mods", "A.GSC"}));
    // Each invalid part becomes one U+FFFD: a stray byte, a cut-off sequence, a surrogate.
    EXPECT_EQ(path_components("a\xFF"
                              "B/\xE2\x82/\xED\xA0\x80"),
              (Parts{"a\xEF\xBF\xBD"
                     "B",
                     "\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));
    // The bad byte is replaced first, and the ASCII letter after it is still lowered.
    EXPECT_EQ(lowercase_component("\xFFQ"), "\xEF\xBF\xBDq");
}

TEST(PathKeys, StartsWithComparesWholeComponents) {
    EXPECT_TRUE(path_starts_with("/a/b", "/a"));
    // Both sides are split into components first, so a trailing slash on the prefix or a doubled
    // slash changes nothing.
    EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
    EXPECT_TRUE(path_starts_with("/a//b/./c", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a", "/"));
    // "bc" and "b" are different components, so a shared text prefix is not enough.
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    EXPECT_FALSE(path_starts_with("/a", "/a/b"));
    // Only the absolute path has a "/" component, so a relative path never starts with it.
    EXPECT_FALSE(path_starts_with("a/b", "/a"));
    EXPECT_FALSE(path_starts_with("/A/b", "/a"));  // no case folding
}

TEST(PathKeys, ComparisonsResolveLinksAndFallBackToTheGivenPath) {
    TempDir tmp;
    fs::create_directories(tmp / "real/folder");
    fs::create_directory_symlink(tmp / "real", tmp / "link");

    // A folder counts as inside itself. The link case passes only because "link" is resolved to
    // "real".
    EXPECT_TRUE(is_inside(tmp / "real/folder", tmp / "real/folder"));
    EXPECT_TRUE(is_inside(tmp / "link/folder", tmp / "real"));
    EXPECT_FALSE(is_inside(tmp / "real", tmp / "real/folder"));
    EXPECT_TRUE(same_place(tmp / "link/folder", tmp / "real/./folder/"));
    // /nowhere doesn't exist, so these compare the given paths by their components.
    EXPECT_TRUE(same_place("/nowhere/a/b/", "/nowhere/a//b"));
    EXPECT_FALSE(same_place("/nowhere/a/b", "/nowhere/a/bc"));

    // A missing path comes back as given, with its ".." left in place.
    EXPECT_EQ(canonical_or_given("/nowhere/x/../y"), fs::path("/nowhere/x/../y"));
    EXPECT_EQ(canonical_or_given(tmp / "link/folder/"), fs::canonical(tmp / "real/folder"));

    const fs::path real = fs::canonical(tmp / "real");
    // The existing part is resolved through the link, and the missing remainder is appended to the
    // result.
    EXPECT_EQ(canonical_even_if_missing(tmp / "link/missing/x"), real / "missing/x");
    EXPECT_EQ(canonical_even_if_missing(tmp / "link/folder"), real / "folder");
    EXPECT_EQ(canonical_even_if_missing("missingnowhere/x"), fs::path("missingnowhere/x"));
    // A ".." after a missing component can't be resolved, so the whole path comes back as given.
    EXPECT_EQ(canonical_even_if_missing(tmp / "link/missing/.."), tmp / "link/missing/..");
}

// A path read back from a list counts as in a folder only when it names a place there, compared
// by components on canonical forms: never by climbing out, never through a link that leaves it.
TEST(PathKeys, AListedPathLiesInItsFolderOnlyByItsComponents) {
    TempDir tmp;
    const fs::path store = tmp / "store";
    fs::create_directories(store / "sub");
    fs::create_directories(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", store / "away");
    struct Case {
        fs::path path;
        bool inside;
    };
    // Outside are the store itself, anything using a ".." component (even one that lands back in
    // the store), the "away" link and relative or root paths.
    const Case cases[] = {
        {store / "a.gsc", true},
        {store / "sub/a.gsc", true},
        {store / "missing/deeper/a.gsc", true},
        {store / "sub//a.gsc/", true},
        {store / "..\\a.gsc", true},  // one name
        {store, false},
        {store / "..", false},
        {store / "sub/../a.gsc", false},
        {store / "../store/a.gsc", false},
        {store / "away/a.gsc", false},
        {store / "away/missing/a.gsc", false},
        {tmp / "elsewhere/a.gsc", false},
        {"./store/a.gsc", false},
        {"a.gsc", false},
        {"", false},
        {"/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(lies_in_folder(c.path, store), c.inside) << c.path;
    // A folder named through a link (as a Plutonium folder under ~/.steam often is), with the
    // listed place's own folders gone: still in it.
    fs::create_directory_symlink(store, tmp / "through");
    EXPECT_TRUE(lies_in_folder(tmp / "through/missing/a.gsc", tmp / "through"));
    EXPECT_TRUE(lies_in_folder(tmp / "through/missing/a.gsc", store));
    EXPECT_TRUE(lies_in_folder(store / "missing/a.gsc", tmp / "through/"));

    // A trailing slash is dropped first. The parent of a single relative name is the empty path,
    // while "/" and "" have no parent.
    EXPECT_EQ(parent_folder("/a/b/"), fs::path("/a"));
    EXPECT_EQ(parent_folder("/a"), fs::path("/"));
    EXPECT_EQ(parent_folder("a"), fs::path(""));
    EXPECT_FALSE(parent_folder("/"));
    EXPECT_FALSE(parent_folder(""));
}

TEST(PathKeys, FolderEntriesInByteOrderShorterFirst) {
    // Names compare byte by byte, so "10" sorts before "2" and uppercase before lowercase; a
    // prefix sorts before any longer name that extends it.
    EXPECT_TRUE(entry_name_less("10", "2"));
    EXPECT_TRUE(entry_name_less("a", "ab"));
    EXPECT_FALSE(entry_name_less("ab", "a"));
    EXPECT_TRUE(entry_name_less("Z", "a"));
    EXPECT_TRUE(entry_name_less("z", "\xC3\x84"));  // bytes compare as unsigned
    EXPECT_FALSE(entry_name_less("a", "a"));

    TempDir tmp;
    for (const char* name : {"b", "\xC3\x84", "ab", "a", "B"}) testing::write_file(tmp / name, "");
    fs::create_directory(tmp / "aa");
    // Files and folders are listed together, in the same order.
    auto names = list_folder_sorted(tmp.path());
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (Parts{"B", "a", "aa", "ab", "b", "\xC3\x84"}));
    // A missing folder gives no list at all rather than an empty one.
    EXPECT_FALSE(list_folder_sorted(tmp / "missing").has_value());
}

}  // namespace
}  // namespace vantrel
