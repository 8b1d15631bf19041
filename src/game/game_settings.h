// The game settings fix: both Black Ops II Zombies profiles set r_skinnedCacheScale to "10",
// and the mod's profile starts from the player's normal settings when it is first made.
//
// A profile's plutonium_zm.cfg is handled as bytes, line by line: only the lines of the one
// setting change, every other line stays exactly as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/room_shares.h"

namespace vantrel {

namespace fs = std::filesystem;

// The sentences for what changed (empty when nothing needed changing), each profile's followed
// by one that says so when it couldn't keep its permissions, or the "profile" error.
// A profile that is a link is changed where the link leads; a link that leads nowhere or to
// anything but a file ends the fix with an error that names it, and nothing is written there.
// A link on the way from the Plutonium folder to the profiles' folders (storage, t6, players and
// the mod's folder below players\mods) is passed when it leads out of the Plutonium folder (a
// players folder shared between prefixes); one that leads nowhere or back into the Plutonium
// folder ends the fix before anything is read or written, with an error that names it.
// Every profile it will write is read and checked first: a profile it can't read, or a normal
// profile that isn't UTF-8 text, stops it with nothing changed and an error that names the file;
// so does a file where a folder of the way down to the mod's profile should be (named with what
// to do about it), a folder a profile goes into (or the nearest one above it that is there, when
// folders are to be made) that this user can't write in, found by making a file there and
// removing it, a profile it would replace that carries a mark (immutable or append-only, named by
// its mark), and a drive without room for the new texts in whole blocks and the folders it makes
// (named with the room needed and free). A save that still fails names its true cause: a rename
// refused by the profile's own mark names the mark.
Result<std::vector<std::string>> fix_game_settings(const AppPaths& paths);
// The fix run for a caller that tells what changed even when it stopped: the sentences for what
// was saved, in order, and the failure that stopped it, if any. A write that fails after another
// was saved (a drive that fills) leaves that one saved, and its sentence is in `changed`.
// `beside` is the room a job that writes after the fix needs on each drive: the fix's room
// check counts it together with the profiles' on the drives they share, so a fix that fits
// only in that room writes nothing and fails with the full drive.
struct SettingsFixRun {
    std::vector<std::string> changed;
    std::optional<AppError> failure;
};
SettingsFixRun run_game_settings_fix(const AppPaths& paths,
                                     const std::vector<RoomShare>& beside = {});
// Whether the fix could act now: its reads and checks (the write check of its folders, the marks
// of the files it replaces and the room on their drives included), with no profile written; the
// error it would stop with before its first write.
Status check_game_settings_fix(const AppPaths& paths);
// Clears what a fix that stopped left of its write probes (and any other working file of the
// app's that no job holds) in the folders the fix writes in or probes: those on the way from the
// Plutonium folder down to the mod's profile folder (storage, t6, players, players\mods and the
// mod's own), as far as the fix passes, and the folders a profile's link leads to. The fix runs
// it first, whatever it then writes; the setup check's Fix runs it when no profile needs writing.
void clear_settings_leftovers(const AppPaths& paths);
// "Grelmoor" and "normal" for the profiles that still need the fix, in that order.
std::vector<std::string> profiles_needing_fix(const AppPaths& paths);
// True when the file can't be read or its last r_skinnedCacheScale line isn't "10".
bool needs_settings_fix(const fs::path& settings_file);
// The value of the last "seta <name>" line, quotes taken off; none without such a line.
std::optional<std::string> cfg_value(std::string_view text, std::string_view name);
// Every "seta <name>" line replaced by `seta <name> "<value>"` (one added at the end when there
// is none); the lines end with CR LF when the text has that pair anywhere, else with LF.
std::string set_cfg_value(std::string_view text, std::string_view name, std::string_view value);
// Writes the text through "<name>.kirv-tmp" and a rename, making the folders it needs from the
// Plutonium folder `plutonium_root` down (a link on the way is passed only as the fix passes
// it). A link under the name is followed to the regular file it leads to, which is replaced in
// its own folder (the link stays); one that leads nowhere or to anything else is refused, naming
// it. The saved file keeps the permissions of the one it replaces (a profile the player made
// read-only stays so); where it couldn't, the sentence that says so.
Result<std::optional<std::string>> save_game_settings(const fs::path& plutonium_root,
                                                      const fs::path& settings_file,
                                                      std::string_view text);

}  // namespace vantrel
