#include "play/file_problems.h"

#include "core/fill_text.h"
#include "mods/your_files.h"

namespace vantrel {

namespace {

constexpr std::string_view kUnfinished = "Putting {}'s files in place didn't finish.";
constexpr std::string_view kAlreadyPlaced = "{} {} already {}'s";

}  // namespace

std::string placed_files_clause(const FilesCheck& check) {
    if (check.placed.empty()) return {};
    return fill_text(kAlreadyPlaced, {join_list(check.placed),
                                      check.placed.size() == 1 ? "is" : "are", check.version});
}

std::string describe_wrong_files(std::string_view by, const std::vector<std::string>& files,
                                 std::size_t count) {
    const bool one = count == 1;
    std::string text = join_list(files);
    if (by == "bytes") return text + (one ? " is" : " are") + " not the release's own copy";
    if (by == "seen")
        return text + " changed since the app put " + (one ? "it" : "them") + " there";
    return text + (one ? " is" : " are") + " not the size the release has";
}

std::string describe_file_problems(std::string_view mod_name, const FilesCheck& check) {
    const std::string name(mod_name);
    if (check.unfinished) {
        std::string text = fill_text(kUnfinished, {name});
        if (!check.placed.empty()) {
            text += ' ';
            text += placed_files_clause(check);
            text += '.';
        }
        return text;
    }
    const bool missing = !check.missing.empty();
    const bool changed = !check.changed.empty();
    std::string missing_text;
    if (missing) {
        missing_text = join_list(check.missing) + (check.missing.size() == 1 ? " is" : " are") +
                       " missing from " + name + "'s folder";
    }
    if (missing && changed) {
        return missing_text + ", and " +
               describe_wrong_files(check.by, check.changed, check.changed.size()) + ".";
    }
    if (missing) return missing_text + ".";
    if (changed) return describe_wrong_files(check.by, check.changed, check.changed.size()) + ".";
    return name + "'s files need a check.";
}

}  // namespace vantrel
