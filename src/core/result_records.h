// The result records that the long commands answer with, and the records nested in them.
// Lower modules fill them; result_json.h writes them for the page. Fields are in the order
// their JSON keys are written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/records.h"

namespace vantrel {

namespace fs = std::filesystem;

// ---- Install, remove, Play, stop, log bundle ----

// What the download of an install did.
struct FetchCounts {
    std::uint64_t downloaded_files = 0;
    std::uint64_t downloaded_bytes = 0;
    std::uint64_t copied_files = 0;   // right copies taken from other folders on this PC
    std::uint64_t resumed_files = 0;  // already right in the download folder
};

struct InstallReport {
    bool waiting_for_plutonium = false;
    std::string version;
    std::optional<std::string> previous;  // written as null when absent
    std::uint64_t total_files = 0;
    std::uint64_t kept_files = 0;
    std::uint64_t removed_extras = 0;
    std::vector<std::string> kept;       // files moved into "Your files"
    std::optional<std::string> kept_in;  // left out when absent
    FetchCounts fetch;
    std::vector<std::string> settings;  // messages of the game settings fix
    std::string message;
};

struct RemoveReport {
    bool removed = false;
    std::optional<std::string> version;  // written as null when absent
    std::string message;
    std::uint64_t deleted_download_bytes = 0;
    std::vector<std::string> kept;
    std::optional<std::string> kept_in;  // left out when absent
};

struct LaunchReport {
    bool started = false;
    std::vector<std::string> settings;
    std::string message;
    bool stopped = false;  // the wait was ended with Stop waiting
};

struct StopReport {
    bool stopped = false;
    std::string message;
};

struct LogBundle {
    std::string path;
    std::uint64_t size = 0;
    std::vector<std::string> included;
    bool no_game_log = false;
    std::string tail;
    std::string message;
};

// ---- Records embedded in values other modules build ----

// The sizes of a Changelog's lists.
struct ChangeCounts {
    std::uint64_t added = 0;
    std::uint64_t changed = 0;
    std::uint64_t fixed = 0;
    std::uint64_t known_issues = 0;
};

// One row of the release list; every key is always written, the optional ones as null.
struct ReleaseRow {
    std::string version;
    std::string published;
    std::string channel;
    std::string state;  // "newest", "installed", "later" or "earlier"
    bool newest = false;
    bool installed = false;
    bool pulled = false;
    std::string summary;
    std::string notes_state;  // "pending", "ok" or "missing"
    std::optional<Changelog> notes;
    ChangeCounts counts;
    std::optional<ErrorBrief> notes_error;
    std::optional<std::uint64_t> size;
    std::string listed_by;
    std::string record;
    std::vector<std::string> media;
};

// How the running copy of the application is installed; written as its name.
enum class CopyKind { player, managed, source, packaged, readonly, missing, stale };

// One offline-only item found by the guard's scan.
struct DeepItem {
    fs::path path;
    std::string why;  // "marker", "name", "plugin_marker", "lan_only" or "fingerprint"
    fs::path unit;    // the item reported: a whole mod folder for "marker" and "lan_only"
};

// ---- The status card ----

struct PlutoniumSetup {
    bool installed = false;
    bool config_found = false;
    bool signed_in = false;
    bool bo2_folder_set = false;
    bool bo2_folder_ok = false;
    bool played_once = false;
};

// The quick check of the installed files.
struct FilesCheck {
    std::string version;
    std::uint64_t total = 0;
    std::vector<std::string> missing;
    std::vector<std::string> changed;
    std::string by;  // "seen" or "sizes"
    std::uint64_t millis = 0;
    bool unfinished = false;  // left out when false
    // Unfinished only: the files of `version` the stopped job had already put in place, found
    // on disk. Not written to JSON: the texts made from the check name them.
    std::vector<std::string> placed;
};

// A confirmation dialog.
struct Confirm {
    std::string title;
    std::string text;
    std::string yes;
};

// One button of the card.
struct ModAction {
    std::string id;
    std::string label;
    bool can = false;
    std::optional<std::string> why;  // left out when absent, like every optional here
    bool primary = false;
    std::optional<Confirm> confirm;
    std::optional<std::string> starts;
    std::optional<std::string> doing;
    bool stoppable = false;  // left out when false
    std::optional<std::string> why_code;
};

struct ModStatus {
    PlutoniumSetup plutonium;
    std::optional<std::string> installed;  // null when absent
    bool unknown_copy = false;
    std::optional<std::string> latest;          // null when absent
    std::optional<std::string> latest_summary;  // null when absent
    std::optional<Changelog> latest_changelog;  // null when absent
    std::optional<std::uint64_t> latest_size;   // null when absent
    bool update_available = false;
    std::optional<std::string> offline;  // null when absent
    bool game_running = false;
    std::string mod_folder;
    std::string releases_url;
    std::string mod_id;
    std::string mod_name;
    std::string os;
    bool developer_copy = false;
    bool lan_mode = false;
    bool app_starts_plutonium = false;
    std::optional<std::string> downloaded;     // left out when absent
    std::optional<FilesCheck> files_check;     // left out when absent
    std::string files_wrong;                   // left out when empty
    // A fingerprint of what the mod's folder holds as a look that reads no file sees it (each
    // entry's path, kind, size, modification time and inode); left out when the folder isn't
    // there.
    std::optional<std::string> mod_folder_stamp;
    std::optional<std::string> plutonium_was;  // left out when absent
    std::optional<std::string> bo2_found;      // left out when absent
    // The whole refusal when the mod's folder is a link the app leaves alone; left out when absent.
    std::optional<std::string> mod_folder_link;
    // When that link is a folder on the way to the mod's folder: its name and the folder that
    // holds it ("mods", "Plutonium's storage\t6 folder"), for the card's words; never sent.
    std::optional<std::pair<std::string, std::string>> mod_folder_link_on_way;
    bool install_waits_for_plutonium = false;
    std::optional<std::vector<std::string>> your_files;  // left out when absent; [] kept
    std::vector<std::string> your_files_changed;         // left out when empty
    bool your_files_whole = false;
    std::optional<std::vector<std::string>> your_files_remove;  // left out when absent
    bool your_files_remove_whole = false;
    std::string your_files_folder;
    bool your_files_kept = false;
    std::uint64_t set_aside = 0;
    std::vector<ModAction> actions;
    std::string state_line;
    std::string note;
};

// ---- The setup check ----

struct Finding {
    std::string id;
    std::string state;  // "ok", "problem", "note" or "fixed"
    std::string title;
    std::string detail;
    std::string action;
};

// One entry of the set-aside and plugins-aside stores.
struct AsideEntry {
    std::string file;
    std::string kept;  // where the store keeps it
    bool taken = false;
    std::string why;  // why it can't be put back
};

struct DoctorReport {
    std::string mod_id;
    std::vector<Finding> findings;
    std::map<std::string, std::string> exact;  // finding id -> exact detail, kept in byte order
    std::vector<std::string> fixed;
    std::uint64_t problems = 0;
    std::optional<std::string> installed;  // null when absent
    std::optional<std::string> latest;     // null when absent
    std::string summary;
    std::uint64_t set_aside = 0;
    std::vector<AsideEntry> aside;
    std::vector<std::string> your_files;
    std::string your_files_folder;
    bool your_files_kept = false;
    std::optional<Confirm> fix_confirm;  // left out when absent
    bool checked = false;
    std::optional<AppError> busy;  // left out when absent
};

}  // namespace vantrel
