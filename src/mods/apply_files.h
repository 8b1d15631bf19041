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
#include <vector>

#include "core/error.h"
#include "core/files/real_folders.h"
#include "core/records.h"
#include "mods/file_plan.h"
#include "mods/your_files.h"

namespace vantrel {

namespace fs = std::filesystem;

struct ApplyCounts {
    std::uint64_t placed = 0;
    std::uint64_t removed_extras = 0;
};

// The room to name when a file can't be put in place for want of it on the drive that holds
// `folder`: given the files still to place (the one that failed first), what the next press
// will ask for there; none for the file's own size.
using RoomToName = std::function<std::optional<std::uint64_t>(const std::vector<std::size_t>& left,
                                                              const fs::path& folder)>;

// The first failure ends the run; what was done stays done, every move stays listed in `keeps`
// and every file put in place so far in `placed` (when given), by its path in the release. The
// caller holds the busy guard and has marked the install record unfinished. The mod's folder,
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
                                std::vector<std::string>* placed = nullptr);

}  // namespace vantrel
