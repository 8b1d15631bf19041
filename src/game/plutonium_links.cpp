/*
 * Turns a link found on the way into a Plutonium folder into what the player is told about it.
 * refused_plutonium_link asks link_back_into for the first such link under root/rel and names it
 * from the folder that holds it. It then gives either the whole sentence for a link that leads
 * nowhere, or where the link leads, the reason from plutonium_place_why and, from what_stays, what
 * deleting the link leaves. app_folder_link_error builds its error from the same leads-nowhere
 * sentence.
 */
#include "game/plutonium_links.h"

#include <vector>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/fill_text.h"
#include "core/path_keys.h"

namespace vantrel {

namespace {

constexpr std::string_view kIsPlutonium =
    "is a Plutonium folder, where Plutonium keeps its own programs and settings";
constexpr std::string_view kLeadsToStorage =
    "leads into a Plutonium folder's storage folder, where the game keeps its own folders";
constexpr std::string_view kLeadsIntoPlutonium =
    "leads into a Plutonium folder ({}), where Plutonium keeps its own programs and settings";
constexpr std::string_view kTargetStays = "the folder it points to stays";
constexpr std::string_view kFileStays = "the file it points to stays";
constexpr std::string_view kWhatStays = "what it points to stays";
constexpr std::string_view kLeadsNowhere =
    "{} is a link to {}, which isn't there. Connect the drive or folder it leads to, or remove "
    "the link, then press again.";
constexpr std::string_view kAppFolderLinkCode = "app_folder_link";
constexpr std::string_view kInT6 = "Plutonium's storage\\t6 folder";
constexpr std::string_view kInStorage = "Plutonium's storage folder";
constexpr std::string_view kInPlutonium = "the Plutonium folder";
constexpr std::string_view kStorage = "storage";
constexpr std::string_view kT6 = "t6";

// The names from `first` up to `end`, shown with "\" between them as Windows does.
std::string shown_names(const std::vector<std::string>& names, std::size_t first, std::size_t end) {
    std::string out;
    // The bound on names.size() keeps an end past the last name from reading out of range; an
    // empty range gives an empty string.
    for (std::size_t i = first; i < end && i < names.size(); ++i) {
        if (!out.empty()) out += '\\';
        out += component_text(names[i]);
    }
    return out;
}

}  // namespace

std::string plutonium_place_why(PlutoniumPlace place, std::string_view folder) {
    // Only inside fills `folder` into its text; the other two places ignore it.
    switch (place) {
        case PlutoniumPlace::the_folder:
            return std::string(kIsPlutonium);
        case PlutoniumPlace::storage:
            return std::string(kLeadsToStorage);
        case PlutoniumPlace::inside:
            break;
    }
    return fill_text(kLeadsIntoPlutonium, {folder});
}

std::string what_stays(const fs::path& place) {
    // A folder is checked before a regular file; anything that is neither, or can't be reached
    // now, gets the general wording.
    if (is_folder(place)) return std::string(kTargetStays);
    if (is_regular_file_at(place)) return std::string(kFileStays);
    return std::string(kWhatStays);
}

std::string leads_nowhere_sentence(const fs::path& link, const fs::path& target) {
    return fill_text(kLeadsNowhere, {path_text(link), path_text(target)});
}

std::optional<AppError> app_folder_link_error(const fs::path& folder) {
    std::optional<LinkOnWay> link = link_to_nowhere_above(folder);
    if (!link) return std::nullopt;
    return make_error(std::string(kAppFolderLinkCode),
                      leads_nowhere_sentence(link->link, link->target));
}

std::optional<PlutoniumLink> refused_plutonium_link(const fs::path& root, const fs::path& rel) {
    std::optional<LinkOnWay> link = link_back_into(root, rel);
    if (!link) return std::nullopt;
    PlutoniumLink out;
    const std::vector<std::string> names = split_path(rel);
    const std::size_t depth = link->depth;
    const bool in_storage = !names.empty() && names[0] == kStorage;
    const bool in_t6 = in_storage && names.size() > 1 && names[1] == kT6;
    // Example with rel storage\t6\mods: a link at mods has depth 3, so the name is mods in
    // storage\t6; a link at t6 has depth 2, so the storage branch names t6; a link at storage has
    // depth 1 and falls through, named storage in the Plutonium folder.
    if (in_t6 && depth > 2) {
        out.name = shown_names(names, 2, depth);
        out.holder = kInT6;
    } else if (in_storage && depth == 2) {
        out.name = shown_names(names, 1, depth);
        out.holder = kInStorage;
    } else {
        out.name = shown_names(names, 0, depth);
        out.holder = kInPlutonium;
    }
    // With no place the link leads nowhere: only name, holder and this sentence are filled, and
    // place, why and mend stay empty.
    if (!link->place) {
        out.nowhere = leads_nowhere_sentence(link->link, link->target);
        return out;
    }
    const fs::path& place = *link->place;
    const fs::path home = canonical_or_given(root);
    out.place = path_text(place);
    // The exact-folder test runs before the storage prefix test, and both before the catch-all, so
    // the Plutonium folder itself is never told as a place inside it.
    if (same_components(place, home)) {
        out.why = plutonium_place_why(PlutoniumPlace::the_folder, {});
    } else if (path_starts_with(place, home / kStorage)) {
        out.why = plutonium_place_why(PlutoniumPlace::storage, {});
    } else {
        out.why = plutonium_place_why(PlutoniumPlace::inside, path_text(home));
    }
    out.mend = what_stays(place);
    return out;
}

}  // namespace vantrel
