/*
 * Checks the sentences that describe_file_problems and describe_wrong_files build from a
 * FilesCheck: which files are missing, which changed, how the change was found (the by field), and
 * whether putting files in place was left unfinished. Each case pairs a hand-built check with the
 * exact text expected for the mod name "Grelmoor", so any change of wording shows up here.
 */
#include "play/file_problems.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Builds a FilesCheck from the four fields the cases vary; version and placed keep their defaults
// unless a case sets them afterwards.
FilesCheck make_check(std::vector<std::string> missing, std::vector<std::string> changed,
                      std::string by, bool unfinished = false) {
    FilesCheck check;
    check.missing = std::move(missing);
    check.changed = std::move(changed);
    check.by = std::move(by);
    check.unfinished = unfinished;
    return check;
}

TEST(FileProblems, OneSentencePerCase) {
    struct Case {
        FilesCheck check;
        std::string_view text;
    };
    // An unfinished check that names one placed file and a version: the text gains a second
    // sentence saying that file already belongs to that version.
    FilesCheck placed_one = make_check({}, {}, "seen", true);
    placed_one.version = "1.1.0";
    placed_one.placed = {"mod.ff"};
    // Five changed names give three listed and the rest counted: 5 - 3 = 2, hence "and 2 more".
    const Case cases[] = {
        {make_check({"a.ff"}, {"b.gsc"}, "seen", true),
         "Putting Grelmoor's files in place didn't finish."},
        {placed_one, "Putting Grelmoor's files in place didn't finish. mod.ff is already 1.1.0's."},
        {make_check({"mod.ff"}, {}, "seen"), "mod.ff is missing from Grelmoor's folder."},
        {make_check({"a.ff", "b.ff"}, {"c.gsc"}, "seen"),
         "a.ff and b.ff are missing from Grelmoor's folder, and c.gsc changed since the app put "
         "it there."},
        {make_check({}, {"a", "b", "c", "d", "e"}, "seen"),
         "a, b, c and 2 more changed since the app put them there."},
        {make_check({}, {"a.ff"}, "bytes"), "a.ff is not the release's own copy."},
        {make_check({}, {"a.ff", "b.ff", "c.ff"}, "bytes"),
         "a.ff, b.ff and c.ff are not the release's own copy."},
        {make_check({}, {"a.ff"}, "size"), "a.ff is not the size the release has."},
        {make_check({}, {"a.ff", "b.ff"}, "sizes"),
         "a.ff and b.ff are not the size the release has."},
        {make_check({}, {}, "seen"), "Grelmoor's files need a check."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe_file_problems("Grelmoor", c.check), c.text);
    }
}

// The pronoun follows the count argument, not the list: one name with a count of 2 still reads
// "them", and an empty by gives the size wording.
TEST(FileProblems, WrongFilesUseTheCountForTheVerb) {
    // The count decides the wording, not the length of the list given.
    EXPECT_EQ(describe_wrong_files("seen", {"a"}, 1), "a changed since the app put it there");
    EXPECT_EQ(describe_wrong_files("seen", {"a"}, 2), "a changed since the app put them there");
    EXPECT_EQ(describe_wrong_files("", {"a"}, 2), "a are not the size the release has");
}

}  // namespace
}  // namespace vantrel
