/*
 * Runs the commands that answer at once: opening a link, a file, a mod's folder, Your files, the
 * app folder or the Plutonium launcher through the desktop, and recording what the page reports
 * about its windows. Each failure is turned into the text the page shows. Folder commands resolve
 * the mod through the catalogue first, and entries of another owner fall back to the built-in
 * mod's paths. The window commands accept only well-formed ids. Window text is written only while
 * the tour environment variable is set, and it goes into a folder opened so that links are
 * refused.
 */
#include "commands/immediate.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "commands/catalogue.h"
#include "core/address_rules.h"
#include "core/app_log.h"
#include "core/app_paths.h"
#include "core/desktop_open.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/utf8.h"
#include "game/bo2_folder.h"
#include "game/clipboard.h"
#include "game/plutonium_setup.h"
#include "game/plutonium_start.h"
#include "report/show_file.h"

namespace vantrel {

namespace {

namespace fs = std::filesystem;

// Texts shown on the page when a command refuses or finds nothing, and fixed parts of folder names
// and log lines.
constexpr std::string_view kLinkRefused = "That link isn't one the app opens.";
constexpr std::string_view kNothingInYourFiles = "This entry keeps nothing in Your files.";
constexpr std::string_view kNothingKeptYet = "Nothing has been kept in Your files yet.";
constexpr std::string_view kYourFilesFolder = "Your files";
constexpr std::string_view kWindowTextFolder = "window-text";
constexpr std::string_view kOpenPlutoniumLog =
    "open plutonium: the Black Ops II folder the app found ";
constexpr std::string_view kOnClipboard = "is on the clipboard";
constexpr std::string_view kNotCopied = "couldn't be copied";

Immediate open_target(const std::string& target) {
    auto opened = open_with_desktop(target);
    if (!opened) return fail(opened.error().message);
    return {};
}

// With `owned` true the mod belongs to another owner and `paths` are the built-in mod's paths, not
// the entry's own.
struct Resolved {
    AppPaths paths;
    bool owned = false;
};

Expected<Resolved, TextFailure> resolve_for_folder(const std::optional<std::string>& mod_id) {
    AppPaths app = app_paths();
    auto target = resolve_mod(app, mod_id);
    if (!target) return fail(target.error().message);
    // Entries of another owner have no folders of their own here, so the built-in mod's paths are
    // used, and `owned` records that they came from the fallback.
    if (target->is_builtin()) return Resolved{target->paths(), false};
    return Resolved{paths_for_mod(app, builtin_mod()), true};
}

// Only these four kinds of window note are logged; any other `what` is dropped without a log line.
bool is_window_what(const std::string& what) {
    return what == "views" || what == "skipped" || what == "mounted" || what == "view_failed";
}

}  // namespace

Immediate open_link(const std::string& url) {
    if (!is_allowed_link(url)) return fail(std::string(kLinkRefused));
    return open_target(url);
}

Immediate show_file_command(const std::string& path) {
    auto shown = show_file(path);
    if (!shown) return fail(shown.error().message);
    return {};
}

Immediate open_folder(const std::optional<std::string>& mod_id) {
    auto resolved = resolve_for_folder(mod_id);
    if (!resolved) return fail(resolved.error());
    fs::path folder = mod_folder(resolved->paths);
    // When the mod's own folder doesn't exist, the mods folder that holds it is opened instead.
    if (!is_folder(folder)) folder = mods_folder(resolved->paths);
    return open_target(folder.string());
}

Immediate open_your_files(const std::optional<std::string>& mod_id) {
    auto resolved = resolve_for_folder(mod_id);
    if (!resolved) return fail(resolved.error());
    // Your files belong to the built-in mod only, so an entry of another owner is refused before
    // any folder is checked.
    if (resolved->owned) return fail(std::string(kNothingInYourFiles));
    fs::path folder = resolved->paths.app_home / kYourFilesFolder;
    // A folder that was never created is answered with a text instead of a desktop error.
    if (!is_folder(folder)) return fail(std::string(kNothingKeptYet));
    return open_target(folder.string());
}

Immediate show_app_folder() {
    const fs::path app_home = app_home_folder();
    (void)make_folders(app_home);
    return open_target(app_home.string());
}

Expected<std::string, TextFailure> open_plutonium() {
    AppPaths paths = app_paths();
    PlutoniumSetup setup = check_plutonium_setup(paths);
    std::string answer;
    // Only when the setup check finds the Black Ops II folder not set up, and a folder can be
    // found, is its path put on the clipboard and logged. The answer then tells the page whether
    // the copy worked. Otherwise the answer stays an empty string.
    if (!setup.bo2_folder_ok) {
        if (auto folder = find_bo2_folder_for_plutonium()) {
            bool copied = copy_to_clipboard(*folder);
            std::string line(kOpenPlutoniumLog);
            line += copied ? kOnClipboard : kNotCopied;
            line += " (" + *folder + ")";
            append_app_log(paths, line);
            answer = clipboard_message(copied, *folder);
        }
    }
    auto started = open_plutonium_launcher(paths);
    // A launcher that fails to start answers its error text, even when the clipboard step has
    // already happened.
    if (!started) return fail(started.error().message);
    return answer;
}

bool is_window_id(const std::string& id) {
    // The limit counts bytes, but every accepted character is single-byte ASCII, so bytes and
    // characters agree.
    if (id.empty() || id.size() > 32) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void window_note(const std::string& what, const std::vector<std::string>& ids) {
    if (!is_window_what(what)) return;
    std::string joined;
    std::size_t kept = 0;
    for (const std::string& id : ids) {
        // At most `kWindowNoteLimit` valid ids are joined. Invalid ids are skipped without
        // counting: ids "a", "b c", "d" log "a d".
        if (kept == kWindowNoteLimit) break;
        if (!is_window_id(id)) continue;
        if (kept > 0) joined += ' ';
        joined += id;
        ++kept;
    }
    // A line is written even when no id was valid, ending in ": ".
    append_app_log(app_home_folder(), "window " + what + ": " + joined);
}

void window_text(const std::string& id, const std::string& text) {
    // Outside a window tour the text is dropped. An invalid id is also dropped, because it becomes
    // a file name.
    if (!window_tour()) return;
    if (!is_window_id(id)) return;
    fs::path folder = app_home_folder() / kWindowTextFolder;
    (void)make_folders(folder);
    // Nothing is written through a link planted in the app's folder: a "window-text" that is a
    // link, or a link in the text file's place, is refused.
    auto dir = open_real_folder(folder);
    if (!dir) return;
    // A failure is ignored: the tour goes on without this text.
    const std::string name = id + ".txt";
    (void)write_file_in_place_at(dir->get(), name.c_str(),
                                 first_code_points(text, kWindowTextLimit), LinkAtName::refuse);
}

bool notes_a_drawn_view(const std::string& command, const Json& args) {
    // Only a "window_note" command with an object of arguments whose "what" is the string
    // "mounted" or "view_failed" counts.
    if (command != "window_note" || !args.is_object()) return false;
    auto what = args.find("what");
    return what != args.end() && what->is_string() &&
           (*what == "mounted" || *what == "view_failed");
}

bool window_tour() {
    // Only the variable's presence counts; any value, even an empty one, turns the tour on.
    return std::getenv(kWindowTourVariable) != nullptr;
}

}  // namespace vantrel
