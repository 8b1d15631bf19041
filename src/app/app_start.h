// What a start does about self-updates: the new copy checks that it is the planned file and
// takes the application file's place; every other start removes unfinished downloads, repairs
// an interrupted update and, once the new version runs from its place, removes the old copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// The AppStarted answer of app_started for this build's own file, version and edition and the
// hand-over token this process was started with (none on a normal start). Never fails; an
// empty object when nothing happened.
Json finish_app_start(const AppPaths& paths, const std::optional<std::string>& token);

// The same with every input given: {}, {"repaired"}, {"updated"}, {"updated","old_removed"} or
// {"refused"}.
Json finish_update(const AppPaths& paths, const fs::path& app_file,
                   const std::optional<std::string>& token, std::string_view version,
                   std::string_view edition, std::uint32_t pid);

// Writes the record as "refused" with the reason (a failed write is passed over) and answers
// {"refused": reason}.
Json refuse_update(const AppPaths& paths, State state, std::string_view reason);

// Undoes an update whose two processes are both gone and that was left at "starting" or
// "swapping", or at "swapped" with a put-back under way: the old version back in its place,
// the verified new file removed, the record "failed". The message of what it did, or none
// when there was nothing to do.
std::optional<std::string> recover_interrupted_update(const AppPaths& paths);

// Puts the old version back at the application file's place when the fingerprints show it is
// safe; true when a version was put back. The application file has a name at every moment.
bool put_back_old_copy(const AppPaths& paths, const State& state);

// What a stopped or failed update leaves beside the application file: the verified new
// version's file, and the old version's name when it is only a second name of the
// application file.
void remove_update_leftovers(const State& state);

// Whether the process id names a running process (0, and ids that aren't positive as a
// process id, never do).
bool process_alive(std::uint32_t pid);

// Whether the record's "new" and "old" are exactly the names this app gives them beside its
// "target"; when not, logs once that nothing of it is touched.
bool update_names_are_own(const AppPaths& paths, const State& state);

}  // namespace vantrel
