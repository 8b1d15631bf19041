// The log bundle: the game's console logs, Plutonium's launcher log, the app's log and a short
// setup report in one zip in the player's Downloads folder, every secret line hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"
#include "report/bundle_zip.h"

namespace vantrel {

// Saves the bundle (the work of `save_logs`). The setup check it runs is its only progress. A
// log that is there but can't be read is left out, and the answer and the setup report say which
// and why; a zip that can't be written is the "logs" error, its working file already gone.
Result<LogBundle> save_log_bundle(const AppPaths& paths, const ProgressFn& progress);

// Where the bundle goes: the Downloads folder of user-dirs.dirs, ~/Downloads or ~/Desktop, the
// first that is a folder; the application folder when none is, and always when the Plutonium
// folder or the application folder was redirected.
std::filesystem::path pick_save_folder(const AppPaths& paths);

// The game's console logs that exist, are regular files and aren't empty, or are links (which
// the bundle names and doesn't read): the mod folder's and storage/t6/main's, the most recently
// changed first.
std::vector<std::filesystem::path> game_console_logs(const AppPaths& paths);

// The local civil time now (UTC when the local time can't be told).
LocalTime local_time();

struct LogStamps {
    std::string text;  // "2026-12-12 14:05"
    std::string name;  // "2026-12-12-1405"
};
LogStamps log_stamps(const LocalTime& time);

// The "logs" error of a bundle that couldn't be saved in `folder`.
AppError save_failed_error(const std::filesystem::path& folder, const IoError& error);

// A log that was found but isn't in the bundle: its description (as `included` would give it)
// and why, a clause ("this user isn't allowed to read {path}").
struct LeftOutLog {
    std::string what;
    std::string why;
    bool not_allowed = false;  // this user may not read it: making it readable mends it
};

// The facts of the setup report besides the setup check's own report.
struct SetupFacts {
    std::string text_stamp;
    std::string mod_name;
    std::optional<std::string> installed;
    PlutoniumSetup plutonium;
    std::string revision;  // Plutonium's info.json revision as compact JSON, or "unknown"
    bool game_running = false;
    std::uint64_t custom_scripts = 0;
    std::vector<LeftOutLog> left_out;  // a line each, after the facts
};

// Plutonium's revision from the folder's info.json, as compact JSON, or "unknown".
std::string plutonium_revision(const std::filesystem::path& plutonium_root);

// The text of setup.txt (LF line ends).
std::string setup_report_text(const SetupFacts& facts, const DoctorReport& report);

}  // namespace vantrel
