// Links on the way from the Plutonium folder down to the folders the app makes in it (the mods
// folder, the game profiles' folders): one that leads out of the Plutonium folder (a mods or
// players folder shared between prefixes) is passed, one that leads back into Plutonium's own
// places or nowhere is refused, and told to the player in these words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vantrel {

namespace fs = std::filesystem;

// Where a link leads in a Plutonium folder, for the sentence that says why the app leaves it.
enum class PlutoniumPlace {
    the_folder,  // the Plutonium folder itself
    storage,     // its storage folder or a folder in it
    inside,      // any other place in it (bin, games, ...)
};
// "is a Plutonium folder, where ...", "leads into a Plutonium folder's storage folder, where
// ...", "leads into a Plutonium folder ({folder}), where ...".
std::string plutonium_place_why(PlutoniumPlace place, std::string_view folder);

// What stays when the player deletes a link that leads to `place`: "the folder it points to
// stays", "the file it points to stays" or "what it points to stays".
std::string what_stays(const fs::path& place);

// A link that leads nowhere, as the player is told it: "{link} is a link to {target}, which isn't
// there. Connect the drive or folder it leads to, or remove the link, then press again."
std::string leads_nowhere_sentence(const fs::path& link, const fs::path& target);

// "app_folder_link" with that sentence when `folder`, a folder the app writes in as given (its
// own folder, which the player may keep anywhere through a link), or a folder above it, is a
// link that leads nowhere (often a drive that isn't mounted); none otherwise.
std::optional<AppError> app_folder_link_error(const fs::path& folder);

// A link the app doesn't pass, as the player is told it.
struct PlutoniumLink {
    // The link from the folder that holds it: "mods", "t6", "storage" (for a link that leads
    // nowhere too).
    std::string name;
    std::string holder;  // that folder: "Plutonium's storage\t6 folder", "Plutonium's storage
                         // folder", "the Plutonium folder"
    std::string place;   // where it leads, as shown
    std::string why;     // why the app leaves it (a clause after "which")
    std::string mend;    // what stays when the player deletes it
    // For a link that leads nowhere, the whole sentence that names it instead.
    std::optional<std::string> nowhere;
};

// The first link on the way from the Plutonium folder `root` down to `root / rel` (every name
// of `rel` judged, the last one included) that leads nowhere, or back into the Plutonium folder
// (the folder itself, bin, games, storage, storage\t6 and the game's folders in it, ...).
std::optional<PlutoniumLink> refused_plutonium_link(const fs::path& root, const fs::path& rel);

}  // namespace vantrel
