// Bringing a mod's folder to a release: the app's own leftover working copies go, entries in
// the way move into "Your files" (or, when they are the app's own unchanged files of the
// version before, are deleted), the staged files are put in place with mod.json last, and
// the folders left empty are removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files/real_folders.h"
#include "core/records.h"
#include "mods/file_plan.h"
#include "mods/your_files.h"

namespace vantrel {

namespace fs = std::filesystem;

// The answer when the way down to the mod's folder can't be opened or made: "{context}
// ({cause})." with this code.
inline constexpr std::string_view kModFolderWayCode = "mods_folder";
inline constexpr std::string_view kModFolderWayContext = "Couldn't make the mod folder";

struct ApplyCounts {
    std::uint64_t placed = 0;
    std::uint64_t removed_extras = 0;
};

// The room to name when a file can't be put in place for want of it on the drive that holds
// `folder`: given the files still to place (the one that failed first), what the next press
// will ask for there; none for the file's own size.
using RoomToName = std::function<std::optional<std::uint64_t>(const std::vector<std::size_t>& left,
                                                              const fs::path& folder)>;

// What a run did to the mod's folder so far, for a run that may stop midway: every file put in
// place, by its path in the release, and every file of the app's own from the version before
// that it deleted, by its path in the folder (the moves stay listed in the KeepSession).
// `before_first_change` is called once, just before the run's first change of an entry in the
// mod's folder (a delete, a move into Your files or a placement): the install record is marked
// unfinished there, so that a run refused before it leaves the record as it was.
struct ApplyTrace {
    std::function<void()> before_first_change;
    std::vector<std::string> placed;
    std::vector<std::string> removed;
    // Whether `before_first_change` was called.
    bool changing = false;
};

// The steps a run will take in the mod's folder, as it stands before the first change: the
// app's own unchanged files it deletes, and the entries that move into Your files (a folder
// moves whole), in the run's order.
struct ApplyPlan {
    std::vector<fs::path> deletes;
    std::vector<fs::path> keeps;
};
ApplyPlan plan_apply(const fs::path& mod_folder, const Record& record,
                     const std::vector<std::size_t>& to_place,
                     const std::vector<fs::path>& in_the_way, const FileMap& known);

// The first failure ends the run; what was done stays done, every move stays listed in `keeps`
// and every change so far in `trace` (when given). The caller holds the busy guard. Only the
// folders on the way to the mod's own files (the release's and those `known` lists) are
// removed once the run leaves them empty: a folder of the player's stays, empty or not. The
// mod's folder,
// below the Plutonium folder `plutonium_root`, is made from there down: a link on the way that
// leads nowhere or back into the Plutonium folder is refused ("mod_folder_link"), naming it,
// before anything is written. The folder is opened once and every file goes into the folder
// opened; `checked` is what the mod folder's path named when the job checked it (taken here when
// none is given): a folder other than that one ("mod_folder_changed", naming the link it became),
// or a path that stops naming the folder opened while files go in, ends the run before anything
// more is written.
Result<ApplyCounts> apply_files(const fs::path& plutonium_root, const fs::path& mod_folder,
                                const fs::path& staging, const Record& record,
                                const std::vector<std::size_t>& to_place,
                                const std::vector<fs::path>& in_the_way, const FileMap& known,
                                KeepSession& keeps, const RoomToName& room_to_name = {},
                                const std::optional<FolderMark>& checked = std::nullopt,
                                ApplyTrace* trace = nullptr);

}  // namespace vantrel
