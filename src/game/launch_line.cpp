#include "game/launch_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "core/busy_guard.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/room_shares.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/plutonium_setup.h"

namespace vantrel {

namespace {

constexpr std::string_view kNoteName = "launch-args.json";
constexpr std::string_view kNoteWorkingSuffix = ".part";
constexpr std::string_view kConfigName = "config.json";
constexpr std::string_view kConfigWorkingSuffix = ".kirv-tmp";
constexpr std::string_view kLaunchArgs = "launchArgs";
constexpr std::string_view kGameKey = "t6zm";
constexpr std::string_view kModSetting = "+set fs_game mods/";
constexpr std::string_view kLogSetting = " +set logfile 1";
constexpr std::size_t kNoteCap = 16 * 1024 * 1024;

constexpr std::string_view kNoConfigStart =
    "Plutonium's settings file is missing. Open Plutonium once and sign in, then press ";
constexpr std::string_view kNoConfigEnd = " again.";
constexpr std::string_view kCantMakeAppFolder = "Couldn't make the app's folder";
constexpr std::string_view kCantSaveNote = "Couldn't save the launch note";
constexpr std::string_view kCantWriteSettings = "Couldn't write Plutonium's settings";
constexpr std::string_view kCantDeleteNote = "Couldn't delete the launch note";
// Filled with the writer's text that names the link and where it leads, and the Play button's
// word.
constexpr std::string_view kConfigLink =
    "Plutonium's settings file {}, so the app can't set the launch line. Make the link lead to "
    "the settings file, or put the file itself in its place, then press {} again.";

// Every edit of Plutonium's settings and of the note in this process, one at a time. Recursive:
// setting a line first puts an older one back.
std::recursive_mutex& edit_lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t space = white_space_length(text.substr(pos));
        if (space > 0) {
            pos += space;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && white_space_length(text.substr(end)) == 0) {
            std::size_t step = utf8_step(text.substr(end)).length;
            end += step == 0 ? 1 : step;
        }
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// The object without `key`; the last key takes its place, every other key keeps its order.
Json without_key_last_in_its_place(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) return object;
    auto last = std::prev(object.end());
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it == found) {
            if (last != found) out[last.key()] = last.value();
        } else if (it != last) {
            out[it.key()] = it.value();
        }
    }
    return out;
}

fs::path note_path(const AppPaths& paths) {
    return paths.app_home / kNoteName;
}

fs::path config_path(const AppPaths& paths) {
    return paths.plutonium_root / kConfigName;
}

// The note's pretty text, keys in the order ours, prev, config.
WriteResult<std::string> note_text(const std::string& ours, const Json& prev,
                                   const fs::path& config) {
    auto config_text = path_to_json(config);
    if (!config_text) return fail(std::move(config_text).error());
    Json note = Json::object();
    note["ours"] = ours;
    note["prev"] = prev;
    note["config"] = std::move(*config_text);
    return to_pretty(note);
}

// The note is replaced through a working name and flushed to the disk, folder included, before
// Plutonium's settings are touched: a stop at any moment leaves a whole note or none.
Expected<void, IoError> save_note(const AppPaths& paths, std::string_view text) {
    return replace_file(note_path(paths), text, Replacing{.suffix = kNoteWorkingSuffix});
}

// The file holds the player's sign-in token: only the owner may read the working copy. A file
// shared through a link (one settings file for several Wine prefixes) is changed where the link
// leads, and the link stays.
constexpr LinkAtName kSettingsLinks = LinkAtName::follow;

Expected<void, IoError> write_settings_file(const fs::path& target, std::string_view text) {
    return replace_file(
        target, text,
        Replacing{
            .suffix = kConfigWorkingSuffix, .private_working = true, .links = kSettingsLinks});
}

// What a note file says, when it can be read: the note (none when it doesn't parse), the
// settings file it was written for, and those settings as they are now (none when they can't be
// read).
struct NoteLook {
    std::optional<LaunchNote> note;
    fs::path config;
    std::optional<Json> settings;
    // The settings hold the line the note records: Play's line still stands there.
    bool line_stands = false;
};

// The settings files as a put-back that is only checked leaves them: each file it would write,
// with what it would write there.
using SettingsAfter = std::vector<std::pair<fs::path, Json>>;

// The settings in `config` as they are, or as `after` leaves them when it writes that file.
std::optional<Json> settings_in(const fs::path& config, const SettingsAfter* after) {
    if (after) {
        for (const auto& [file, settings] : *after) {
            if (same_path(file, config)) return settings;
        }
    }
    return read_json_object(config);
}

std::optional<NoteLook> look_at_note(const AppPaths& paths, const fs::path& note_file,
                                     const SettingsAfter* after = nullptr) {
    auto bytes = read_regular_file(note_file, kNoteCap);
    if (!bytes) return std::nullopt;
    NoteLook look;
    if (auto note = read_launch_note_bytes(*bytes)) look.note = std::move(note).value();
    look.config = config_path(paths);
    if (look.note && look.note->config) {
        std::vector<std::string> parts = split_path(*look.note->config);
        if (!parts.empty() && parts.back() == kConfigName) look.config = *look.note->config;
    }
    if (!look.note) return look;
    look.settings = settings_in(look.config, after);
    if (!look.settings) return look;
    auto args = look.settings->find(kLaunchArgs);
    if (args != look.settings->end() && args->is_object()) {
        auto line = args->find(kGameKey);
        look.line_stands = line != args->end() && line->is_string() &&
                           line->get_ref<const std::string&>() == look.note->ours;
    }
    return look;
}

// What putting the notes back did.
struct PutBack {
    bool read_note = false;  // a note file was read (and is gone now)
    bool line_back = false;  // a line of ours stood in the settings and was put back
};

// The settings with the note's previous launchArgs back in them (the key gone when there was
// none); for a look whose line stands.
Json restored_settings(const NoteLook& look) {
    const Json& prev = look.note->prev;
    Json restored = prev.is_null() ? without_key_last_in_its_place(*look.settings, kLaunchArgs)
                                   : *look.settings;
    if (!prev.is_null()) restored[std::string(kLaunchArgs)] = prev;
    return restored;
}

// The settings as the compact text written to config.json, or the "config_write" error.
Result<std::string> settings_text(const Json& settings) {
    try {
        return to_compact(settings);
    } catch (const std::exception& e) {
        return fail(
            make_error("config_write", std::string(kCantWriteSettings) + " (" + e.what() + ")."));
    }
}

// Why the settings file `config` couldn't be written now, its room aside: a link the writer
// can't follow to a file, the folder the file is written in that this user can't write in (or
// that carries a mark), or the file it replaces marked. Else that folder.
Result<fs::path> settings_folder(const fs::path& config, FolderProbes& probes) {
    const fs::path named_in = parent_folder(config).value_or(fs::path());
    Expected<fs::path, IoError> destination = write_destination(config, kSettingsLinks);
    if (!destination)
        return fail(
            error_from_write("config_write", kCantWriteSettings, destination.error(), named_in));
    const fs::path folder = parent_folder(*destination).value_or(fs::path());
    if (std::optional<IoError> failed = probes.failure(folder))
        return fail(error_from_write("config_write", kCantWriteSettings, *failed, folder));
    // Its rename over a marked file is refused to everyone, root included.
    if (std::optional<WriteCause> marked = entry_mark_cause(*destination))
        return fail(error_with_clause("config_write", kCantWriteSettings, marked->clause,
                                      std::move(marked->fix)));
    return folder;
}

// Why writing `text` as the settings file `config` would fail now: `settings_folder`'s causes,
// or no room for the new text on its drive.
std::optional<AppError> settings_write_error(const fs::path& config, std::string_view text,
                                             FolderProbes& probes) {
    Result<fs::path> folder = settings_folder(config, probes);
    if (!folder) return std::move(folder).error();
    std::vector<RoomShare> room;
    add_file_room(room, *folder, text.size());
    if (std::optional<ShortShare> full = short_share(room))
        return error_with_clause("config_write", kCantWriteSettings, full->cause.clause,
                                 std::move(full->cause.fix));
    return std::nullopt;
}

// Why the launch note couldn't be saved in the app's folder now, its room aside: a file where
// that folder (or one on its way) should be, or where the note goes; the folder the note is
// written in (the nearest one there, where the rest is made) that this user can't write in or
// that carries a mark; or the note it replaces marked.
std::optional<AppError> note_place_error(const AppPaths& paths, FolderProbes& probes) {
    const fs::path& home = paths.app_home;
    if (std::optional<WriteCause> in_place = folder_place_cause(home))
        return error_with_clause("app_folder", kCantMakeAppFolder, in_place->clause,
                                 std::move(in_place->fix));
    if (std::optional<WriteCause> in_place = file_place_cause(note_path(paths)))
        return error_with_clause("app_folder", kCantSaveNote, in_place->clause,
                                 std::move(in_place->fix));
    const fs::path there = nearest_folder(home);
    const bool made = !same_components(there, home);
    if (std::optional<IoError> failed = probes.failure(there))
        return error_from_write("app_folder", made ? kCantMakeAppFolder : kCantSaveNote, *failed,
                                there);
    if (std::optional<WriteCause> marked = entry_mark_cause(note_path(paths)))
        return error_with_clause("app_folder", kCantSaveNote, marked->clause,
                                 std::move(marked->fix));
    return std::nullopt;
}

// Why deleting the note file would fail now: its folder can't be written in by this user (or
// carries a mark), or the note is marked.
std::optional<AppError> note_delete_error(const fs::path& note_file, FolderProbes& probes) {
    const fs::path folder = parent_folder(note_file).value_or(fs::path());
    if (std::optional<IoError> failed = probes.failure(folder))
        return error_from_write("app_folder", kCantDeleteNote, *failed, folder);
    if (std::optional<WriteCause> marked = entry_mark_cause(note_file))
        return error_with_clause("app_folder", kCantDeleteNote, marked->clause,
                                 std::move(marked->fix));
    return std::nullopt;
}

// The notes put back, the older app folder's first: each path.
std::vector<fs::path> note_files(const AppPaths& paths) {
    std::vector<fs::path> notes;
    if (std::optional<fs::path> older = old_launch_note_path(paths)) notes.push_back(*older);
    notes.push_back(note_path(paths));
    return notes;
}

// Putting the notes back as `put_back_locked` would, checked step by step with nothing changed:
// each settings file it writes (a note after the first is looked at with the settings as the
// first leaves them) and each note it deletes. The first refusal; else `after` holds each
// settings file written, with what is written there.
Status check_put_back_locked(const AppPaths& paths, FolderProbes& probes, SettingsAfter& after) {
    for (const fs::path& note_file : note_files(paths)) {
        std::optional<NoteLook> look = look_at_note(paths, note_file, &after);
        if (!look) continue;
        if (look->line_stands) {
            Json restored = restored_settings(*look);
            Result<std::string> text = settings_text(restored);
            if (!text) return fail(std::move(text).error());
            if (std::optional<AppError> refused = settings_write_error(look->config, *text, probes))
                return fail(std::move(*refused));
            std::erase_if(
                after, [&](const auto& written) { return same_path(written.first, look->config); });
            after.emplace_back(look->config, std::move(restored));
        }
        if (std::optional<AppError> refused = note_delete_error(note_file, probes))
            return fail(std::move(*refused));
    }
    return {};
}

Status check_put_back_locked(const AppPaths& paths) {
    FolderProbes probes;
    SettingsAfter after;
    return check_put_back_locked(paths, probes, after);
}

Result<PutBack> restore_locked(const AppPaths& paths, const fs::path& note_file) {
    std::optional<NoteLook> look = look_at_note(paths, note_file);
    if (!look) return PutBack{};
    PutBack done{.read_note = true};
    if (look->line_stands) {
        Status written = write_plutonium_config(look->config, restored_settings(*look));
        if (!written) return fail(std::move(written).error());
        kill_point(KillPoint::after_line_back, note_file);
        done.line_back = true;
    }
    (void)remove_entry(note_file);
    return done;
}

Result<PutBack> put_back_locked(const AppPaths& paths) {
    PutBack done;
    if (std::optional<fs::path> older = old_launch_note_path(paths)) {
        Result<PutBack> older_back = restore_locked(paths, *older);
        if (!older_back) return older_back;
        done = *older_back;
    }
    Result<PutBack> own = restore_locked(paths, note_path(paths));
    if (!own) return own;
    done.read_note = done.read_note || own->read_note;
    done.line_back = done.line_back || own->line_back;
    return done;
}

// What setting the launch line writes: Plutonium's settings with Play's line, the note that
// records the line before it, and the room the two take on each drive.
struct LinePlan {
    Json settings;
    std::string note;
    std::vector<RoomShare> room;
};

// Everything setting the launch line checks before its first change, in its order, with nothing
// changed: a note left over is put back first, so the line is planned on the settings as that
// put-back leaves them, and the put-back itself is checked. The first refusal.
Result<LinePlan> plan_launch_line(const AppPaths& paths) {
    const fs::path config = config_path(paths);
    // A folder whose path can't be noted as text, or a settings file that is a link the app
    // can't follow to a file, is refused before anything else is looked at.
    if (Status notable = check_launch_note_path(paths); !notable)
        return fail(std::move(notable).error());
    if (Status followed = check_config_link(paths); !followed)
        return fail(std::move(followed).error());
    FolderProbes probes;
    SettingsAfter after;
    if (entry_exists(note_path(paths))) {
        if (Status can = check_put_back_locked(paths, probes, after); !can)
            return fail(std::move(can).error());
    }
    std::optional<Json> settings = settings_in(config, &after);
    if (!settings) {
        return fail(make_error("no_config", std::string(kNoConfigStart) + play_word(paths) +
                                                std::string(kNoConfigEnd)));
    }
    auto found = settings->find(kLaunchArgs);
    Json prev = found == settings->end() ? Json(nullptr) : *found;
    Json args = prev.is_object() ? prev : Json::object();
    std::string previous_line;
    if (auto line = args.find(kGameKey); line != args.end() && line->is_string()) {
        previous_line = line->get<std::string>();
    }
    const std::string ours = make_launch_line(paths.mod_info->folder, previous_line);
    args[std::string(kGameKey)] = ours;
    (*settings)[std::string(kLaunchArgs)] = std::move(args);
    // The settings must be writable, and the note savable, before the note that would put them
    // back is saved.
    Result<std::string> line_text = settings_text(*settings);
    if (!line_text) return fail(std::move(line_text).error());
    Result<fs::path> settings_written_in = settings_folder(config, probes);
    if (!settings_written_in) return fail(std::move(settings_written_in).error());
    if (std::optional<AppError> refused = note_place_error(paths, probes))
        return fail(std::move(*refused));
    auto text = note_text(ours, prev, config);
    if (!text) return fail(error_from_io("app_folder", kCantSaveNote, IoError::own(text.error())));
    // Both writes together on a drive they share; the settings' share comes first and names it.
    LinePlan plan{std::move(*settings), std::move(*text), {}};
    add_file_room(plan.room, *settings_written_in, line_text->size());
    add_file_room(plan.room, paths.app_home, plan.note.size());
    if (std::optional<ShortShare> full = short_share(plan.room)) {
        if (full->index == 0)
            return fail(error_with_clause("config_write", kCantWriteSettings, full->cause.clause,
                                          std::move(full->cause.fix)));
        return fail(error_with_clause("app_folder", kCantSaveNote, full->cause.clause,
                                      std::move(full->cause.fix)));
    }
    return plan;
}

}  // namespace

std::string make_launch_line(std::string_view mod_folder, std::string_view previous) {
    std::vector<std::string_view> words = split_words(previous);
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < words.size();) {
        if (equal_ignoring_ascii_case(words[i], "+set") && i + 1 < words.size() &&
            equal_ignoring_ascii_case(words[i + 1], "fs_game")) {
            i += 3;
        } else if (equal_ignoring_ascii_case(words[i], "+fs_game")) {
            i += 2;
        } else {
            kept.push_back(words[i]);
            ++i;
        }
    }
    std::string line(kModSetting);
    line += mod_folder;
    bool names_logfile = false;
    for (std::string_view word : kept) {
        if (equal_ignoring_ascii_case(word, "logfile")) names_logfile = true;
    }
    if (!names_logfile) line += kLogSetting;
    for (std::string_view word : kept) {
        line += ' ';
        line += word;
    }
    return line;
}

Status check_launch_note_path(const AppPaths& paths) {
    if (!path_to_json(config_path(paths))) {
        return fail(
            error_from_io("app_folder", kCantSaveNote, IoError::own(std::string(kBadPathText))));
    }
    return {};
}

Status check_config_link(const AppPaths& paths) {
    auto destination = write_destination(config_path(paths), kSettingsLinks);
    if (!destination) {
        return fail(make_error(
            "config_link", fill_text(kConfigLink, {destination.error().text(), play_word(paths)})));
    }
    return {};
}

Result<std::vector<RoomShare>> check_set_launch_line(const AppPaths& paths) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    Result<LinePlan> plan = plan_launch_line(paths);
    if (!plan) return fail(std::move(plan).error());
    return std::move(plan->room);
}

Status set_launch_line(const AppPaths& paths) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    Result<LinePlan> plan = plan_launch_line(paths);
    if (!plan) return fail(std::move(plan).error());
    if (entry_exists(note_path(paths))) {
        Result<PutBack> back = put_back_locked(paths);
        if (!back) return fail(std::move(back).error());
        // The line is made from the settings as the put-back left them on the disk.
        plan = plan_launch_line(paths);
        if (!plan) return fail(std::move(plan).error());
    }
    if (auto made = make_folders(paths.app_home); !made)
        return fail(
            error_from_write("app_folder", kCantMakeAppFolder, made.error(), paths.app_home));
    auto saved = save_note(paths, plan->note);
    if (!saved)
        return fail(error_from_write("app_folder", kCantSaveNote, saved.error(), paths.app_home));
    kill_point(KillPoint::after_launch_note, note_path(paths));
    Status written = write_plutonium_config(config_path(paths), plan->settings);
    if (!written) {
        // The note goes with the line it was written for: with the settings as they were, the
        // put-back only deletes it.
        (void)restore_locked(paths, note_path(paths));
        return written;
    }
    return {};
}

Result<bool> put_launch_line_back(const AppPaths& paths) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    Result<PutBack> back = put_back_locked(paths);
    if (!back) return fail(std::move(back).error());
    return back->read_note;
}

Status check_launch_line_put_back(const AppPaths& paths) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    return check_put_back_locked(paths);
}

Result<bool> put_left_launch_line_back(const AppPaths& paths) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    // Nothing changes unless every step can be made.
    if (Status can = check_put_back_locked(paths); !can) return fail(std::move(can).error());
    Result<PutBack> back = put_back_locked(paths);
    if (!back) return fail(std::move(back).error());
    return back->line_back;
}

bool launch_line_still_set(const AppPaths& paths) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    bool stands = false;
    for (const fs::path& note_file : note_files(paths)) {
        std::optional<NoteLook> look = look_at_note(paths, note_file);
        if (!look) continue;
        if (look->line_stands) {
            stands = true;
            continue;
        }
        // A note whose line isn't in the settings records nothing that could be put back (the
        // settings were never written, or the player changed them since): it goes quietly.
        (void)remove_entry(note_file);
    }
    return stands;
}

Result<bool> put_launch_line_back_at_start(const AppPaths& paths) {
    if (busy_lock_held_elsewhere(paths.app_home)) return false;
    return put_launch_line_back(paths);
}

Result<bool> restore_from_note(const AppPaths& paths, const fs::path& note_file) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    Result<PutBack> back = restore_locked(paths, note_file);
    if (!back) return fail(std::move(back).error());
    return back->read_note;
}

bool launch_note_pending(const AppPaths& paths) {
    return is_regular_file_at(note_path(paths)) || old_launch_note_path(paths).has_value();
}

Status write_plutonium_config(const fs::path& config_file, const Json& settings) {
    std::lock_guard<std::recursive_mutex> lock(edit_lock());
    Result<std::string> text = settings_text(settings);
    if (!text) return fail(std::move(text).error());
    auto written = write_settings_file(config_file, *text);
    if (!written) {
        return fail(error_from_write("config_write", kCantWriteSettings, written.error(),
                                     parent_folder(config_file).value_or(fs::path())));
    }
    return {};
}

}  // namespace vantrel
