// The launch line: the words Plutonium passes to Black Ops II Zombies (the `t6zm` entry of
// `launchArgs` in Plutonium's config.json). Play sets a line that loads the mod, after noting
// the previous value in launch-args.json in the app's folder; whatever finds a note later puts
// the previous value back.
//
// Every edit of config.json and of the note in this process goes through one lock, so a stop
// that puts the line back can't interleave with Play. config.json holds the player's sign-in
// token: nothing of it is ever logged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/json.h"
#include "core/room_shares.h"

namespace vantrel {

namespace fs = std::filesystem;

// "+set fs_game mods/<folder>", " +set logfile 1" unless the previous line names logfile, then
// the previous line's words without its own fs_game setting.
std::string make_launch_line(std::string_view mod_folder, std::string_view previous);
// Ok when a launch note can name the Plutonium folder's settings file; else the "app_folder"
// error that set_launch_line would give, so Play can refuse before it changes anything.
Status check_launch_note_path(const AppPaths& paths);
// Ok unless Plutonium's config.json is a link that leads nowhere or to something that isn't a
// file; then the "config_link" error set_launch_line would give (naming the link), so Play can
// refuse before it changes anything. A link to a file is followed: the change lands there.
Status check_config_link(const AppPaths& paths);
// Whether setting the launch line could be done now by this user, with nothing changed: every
// check `set_launch_line` makes before its first change. The note's path and the settings link;
// a note left over, whose put-back comes first, checked as `check_launch_line_put_back` checks
// it, and Plutonium's settings as that put-back leaves them ("no_config" when they aren't an
// object); the settings file's write (a link it can't follow, its folder that this user can't
// write in or that carries a mark, the file marked); the note's (a file where the app's folder
// or one on its way should be, or a folder where the note goes, the folder it is written in, or
// the nearest one there, that this user can't write in, the note it replaces marked); and the
// room on each drive for the settings' new text and the note in whole blocks, with a block for
// each folder made, together where they share a drive. The error set_launch_line would give,
// else that room per drive, for a job that writes more beside the line to count with its own.
Result<std::vector<RoomShare>> check_set_launch_line(const AppPaths& paths);
// Notes the previous launchArgs, then writes Play's line for the built-in mod, changing nothing
// unless `check_set_launch_line` passes (and then failing with its error). When the line can't
// be written, the note goes again: it stays only together with the line it records.
Status set_launch_line(const AppPaths& paths);
// Puts back the older app folder's note, then this app folder's; answers whether a note was read.
Result<bool> put_launch_line_back(const AppPaths& paths);
// The same, answering whether a line of ours stood in Plutonium's settings and was put back
// (a note whose line isn't there is only deleted). It changes nothing unless
// `check_launch_line_put_back` passes, and then fails with its error.
Result<bool> put_left_launch_line_back(const AppPaths& paths);
// Whether putting the notes back could be done now by this user, with nothing changed: for each
// line that stands, the settings file it writes (a link it can't follow, the folder the file is
// written in that can't be written in or carries a mark, the file marked, no room on its drive
// for the new text) and, for each note, its deletion (its folder, its mark). The error the
// put-back would stop with before its first change.
Status check_launch_line_put_back(const AppPaths& paths);
// Whether Plutonium's settings hold a launch line that a note (this app folder's or the older
// one's) records: a line Play left there. A note whose line isn't in the settings is stale and
// is deleted; the settings are never touched.
bool launch_line_still_set(const AppPaths& paths);
// The same at the app's start, only while no other copy of the app holds the busy lock (its
// Play may be waiting on that very line); answers false when it left the line alone.
Result<bool> put_launch_line_back_at_start(const AppPaths& paths);
// Puts back the one note file; answers whether it could be read.
Result<bool> restore_from_note(const AppPaths& paths, const fs::path& note_file);
// Whether a note of a launch line still to be put back is there (this app folder's or the
// older one's). Never fails.
bool launch_note_pending(const AppPaths& paths);
// Replaces Plutonium's settings file with the object, as compact JSON, through
// "config.json.kirv-tmp", keeping the file's mode. A link under the name is followed to the
// regular file it leads to, which is replaced in its own folder; the link stays.
Status write_plutonium_config(const fs::path& config_file, const Json& settings);

}  // namespace vantrel
