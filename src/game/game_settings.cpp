#include "game/game_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/path_keys.h"
#include "core/room_shares.h"
#include "core/text_rules.h"
#include "core/utf8.h"
#include "core/write_cause.h"
#include "game/plutonium_links.h"

namespace vantrel {

namespace {

constexpr std::string_view kSetting = "r_skinnedCacheScale";
constexpr std::string_view kWanted = "10";
constexpr std::string_view kSeta = "seta";
constexpr std::string_view kProfileFile = "plutonium_zm.cfg";
constexpr std::string_view kWorkingSuffix = ".kirv-tmp";
constexpr std::uint64_t kSettingsCap = 16 * 1024 * 1024;

constexpr std::string_view kModLabel = "Grelmoor";
constexpr std::string_view kNormalLabel = "normal";
constexpr std::string_view kGaveNormal =
    "Gave Grelmoor your normal game settings (screen, mouse and keys), and set it so bodies "
    "don't flicker in big hordes.";
constexpr std::string_view kSetMod = "Set Grelmoor so bodies don't flicker in big hordes.";
constexpr std::string_view kSetNormal =
    "Set your normal Black Ops II Zombies the same way, for when you join an Grelmoor server "
    "from there.";
constexpr std::string_view kCantRead = "Couldn't read the game's settings in {}";
constexpr std::string_view kNotTextFix =
    "Nothing was changed. To set it yourself, type seta r_skinnedCacheScale 10 in the game's "
    "console, {}.";
constexpr std::string_view kWhenBoth = "once with Grelmoor loaded and once in normal Zombies";
constexpr std::string_view kWhenNormal = "once in normal Zombies";
constexpr std::string_view kCantMakeFolder = "Couldn't make the settings folder";
constexpr std::string_view kCantSave = "Couldn't save the game's settings";
constexpr std::string_view kModeNotKept =
    "Couldn't keep the permissions {} had ({}): it now has {}.";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kProfileCode = "profile";
constexpr std::string_view kFolderIsFile = "{} is a file where the game keeps a folder of settings";
constexpr std::string_view kFolderIsFileFix = "Move or rename that file, then try again.";
constexpr std::string_view kProfilesLink =
    "The folder {} in {} is a link to {}, which {}, so the settings fix leaves it alone: nothing "
    "was changed. Delete that link ({}), then try again.";

// A file's permissions as `ls -l` shows them: "-r--------".
std::string permissions_text(mode_t mode) {
    std::string text = "-";
    const char letters[] = {'r', 'w', 'x'};
    for (int bit = 8; bit >= 0; --bit) text += (mode >> bit) & 1 ? letters[(8 - bit) % 3] : '-';
    return text;
}

// The lines of a settings text without their ends ("\n", or "\r\n"); no empty line follows a
// final line end.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The text up to the first white-space character, and the rest after that one character.
std::pair<std::string_view, std::optional<std::string_view>> cut_at_white_space(
    std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (std::size_t n = white_space_length(text.substr(pos)))
            return {text.substr(0, pos), text.substr(pos + n)};
        Utf8Step step = utf8_step(text.substr(pos));
        pos += step.length ? step.length : step.bad;
    }
    return {text, std::nullopt};
}

// The value of a "seta <name> <value>" line, or none when the line sets something else.
std::optional<std::string_view> seta_value(std::string_view line, std::string_view name) {
    auto [first, after_first] = cut_at_white_space(trim_white_space(line));
    if (!after_first || !equal_ignoring_ascii_case(first, kSeta)) return std::nullopt;
    auto [second, rest] = cut_at_white_space(*after_first);
    if (!equal_ignoring_ascii_case(second, name)) return std::nullopt;
    std::string_view value = trim_white_space(rest.value_or(std::string_view{}));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return value;
}

fs::path normal_settings_path(const AppPaths& paths) {
    return players_folder(paths) / kProfileFile;
}

// A profile shared through a link (one file for several Wine prefixes) is changed where the
// link leads, and the link stays.
constexpr LinkAtName kProfileLinks = LinkAtName::follow;

// Whether a regular file stands there (links followed).
bool is_regular_profile(const fs::path& path) {
    return is_regular_file_at(path);
}

// Whether the normal profile is there for the fix: a regular file, or a link, which the fix
// follows or, when it leads nowhere or to something else, names in its error.
bool normal_profile_there(const fs::path& path) {
    return is_regular_profile(path) || is_link_at(path);
}

AppError read_failure(const fs::path& profile, const IoError& error) {
    return error_from_io("profile", fill_text(kCantRead, {path_text(profile)}), error);
}

// The link on the way from the Plutonium folder down to `rel` that the fix doesn't pass, named.
std::optional<AppError> profiles_link_error(const fs::path& plutonium_root, const fs::path& rel) {
    std::optional<PlutoniumLink> link = refused_plutonium_link(plutonium_root, rel);
    if (!link) return std::nullopt;
    if (link->nowhere) return make_error(std::string(kProfileCode), *link->nowhere);
    return make_error(
        std::string(kProfileCode),
        fill_text(kProfilesLink, {link->name, link->holder, link->place, link->why, link->mend}));
}

// The names of `path` below the folder `root` it lies in, joined.
fs::path relative_below(const fs::path& root, const fs::path& path) {
    const std::vector<std::string> parts = split_path(path);
    fs::path rel;
    for (std::size_t i = split_path(root).size(); i < parts.size(); ++i) rel /= parts[i];
    return rel;
}

// The folder of the mod's profile below the Plutonium folder: the way to both profiles.
fs::path profiles_rel(const AppPaths& paths) {
    return relative_below(paths.plutonium_root,
                          parent_folder(mod_settings_path(paths)).value_or(fs::path()));
}

// The file a profile's new text replaces: the profile, or the file its link leads to.
std::optional<fs::path> replaced_file(const fs::path& profile) {
    Expected<fs::path, IoError> destination = write_destination(profile, kProfileLinks);
    if (!destination) return std::nullopt;
    return std::move(destination).value();
}

// A profile the fix may not replace because of its own mark (immutable or append-only: its
// rename is refused to everyone, root included), named by that mark; none when it has none.
std::optional<AppError> profile_mark_error(const fs::path& file) {
    std::optional<WriteCause> marked = entry_mark_cause(file);
    if (!marked) return std::nullopt;
    return error_with_clause(std::string(kProfileCode), kCantSave, marked->clause,
                             std::move(marked->fix));
}

// Why saving a profile failed: a refusal in a folder this user may write in is the mark of the
// file it replaces, when that has one; any other failure is the folder's, as `write_cause` words
// it (a full drive with the `needed` bytes).
AppError save_failure(const fs::path& profile, const IoError& error, const fs::path& folder,
                      std::uint64_t needed) {
    if (write_trouble(error) == WriteTrouble::no_permission) {
        const std::optional<fs::path> file = replaced_file(profile);
        if (file && folder_writable(parent_folder(*file).value_or(fs::path(".")))) {
            if (std::optional<AppError> marked = profile_mark_error(*file)) return *marked;
        }
    }
    return error_from_write(std::string(kProfileCode), kCantSave, error, folder, needed);
}

// The levels of `folder` below the Plutonium folder `root`, from the first down: storage, t6,
// players, ...; none when it doesn't lie there.
std::vector<fs::path> levels_below(const fs::path& root, const fs::path& folder) {
    std::vector<fs::path> levels;
    if (!path_starts_with(folder, root)) return levels;
    const std::vector<std::string> parts = split_path(folder);
    for (std::size_t n = split_path(root).size() + 1; n <= parts.size(); ++n)
        levels.push_back(join_components(parts, n));
    return levels;
}

// The first entry on the way from the Plutonium folder down to a profile's folder that stands
// where a folder should be and isn't one (links followed: the way's links were judged before),
// named with what to do about it; none when every level that is there is a folder.
std::optional<AppError> file_in_folders_place(const fs::path& root, const fs::path& folder) {
    for (const fs::path& level : levels_below(root, folder)) {
        struct stat st {};
        if (::stat(level.c_str(), &st) != 0) return std::nullopt;  // the rest is made
        if (!S_ISDIR(st.st_mode)) {
            return error_with_clause(std::string(kProfileCode), kCantMakeFolder,
                                     fill_text(kFolderIsFile, {path_text(level)}),
                                     std::string(kFolderIsFileFix));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> cfg_value(std::string_view text, std::string_view name) {
    std::optional<std::string> last;
    for (std::string_view line : lines_of(text)) {
        if (auto value = seta_value(line, name)) last = std::string(*value);
    }
    return last;
}

std::string set_cfg_value(std::string_view text, std::string_view name, std::string_view value) {
    const std::string_view line_end =
        text.find("\r\n") != std::string_view::npos ? std::string_view("\r\n") : "\n";
    std::string ours(kSeta);
    ours += ' ';
    ours += name;
    ours += " \"";
    ours += value;
    ours += '"';
    std::string out;
    bool replaced = false;
    for (std::string_view line : lines_of(text)) {
        if (seta_value(line, name)) {
            out += ours;
            replaced = true;
        } else {
            out += line;
        }
        out += line_end;
    }
    if (!replaced) {
        out += ours;
        out += line_end;
    }
    return out;
}

bool needs_settings_fix(const fs::path& settings_file) {
    auto text = read_regular_file(settings_file, kSettingsCap);
    if (!text) return true;
    return cfg_value(*text, kSetting) != kWanted;
}

Result<std::optional<std::string>> save_game_settings(const fs::path& plutonium_root,
                                                      const fs::path& settings_file,
                                                      std::string_view text) {
    const fs::path folder = parent_folder(settings_file).value_or(fs::path());
    if (!path_starts_with(folder, plutonium_root))
        return fail(error_from_io("profile", kCantMakeFolder, IoError::from_errno(EINVAL)));
    // Made from the Plutonium folder down, never through a link back into its own places.
    const fs::path rel = relative_below(plutonium_root, folder);
    if (auto made = make_folders_leading_out(plutonium_root, rel); !made) {
        if (made.error().link) {
            if (std::optional<AppError> refused = profiles_link_error(plutonium_root, rel))
                return fail(std::move(*refused));
        }
        return fail(error_from_write("profile", kCantMakeFolder, made.error().error, folder));
    }
    std::optional<std::string> mode_note;
    Replacing how{.suffix = kWorkingSuffix, .links = kProfileLinks};
    how.mode_not_kept = [&](mode_t old_mode, mode_t new_mode) {
        mode_note = fill_text(kModeNotKept, {path_text(settings_file), permissions_text(old_mode),
                                             permissions_text(new_mode)});
    };
    auto written = replace_file(settings_file, text, how);
    if (!written) {
        const std::uint64_t needed = in_whole_blocks(text.size(), block_size_near(folder));
        return fail(save_failure(settings_file, written.error(), folder, needed));
    }
    return mode_note;
}

std::vector<std::string> profiles_needing_fix(const AppPaths& paths) {
    std::vector<std::string> out;
    if (needs_settings_fix(mod_settings_path(paths))) out.emplace_back(kModLabel);
    fs::path normal = normal_settings_path(paths);
    if (normal_profile_there(normal) && needs_settings_fix(normal)) out.emplace_back(kNormalLabel);
    return out;
}

namespace {

// The folder the profile's new text is written in: that of the file a link under its name
// leads to, else its own; when that isn't there yet, the nearest folder above it that is, where
// the missing ones are made.
fs::path written_in(const fs::path& destination, bool& made) {
    const fs::path folder = parent_folder(destination).value_or(fs::path());
    made = false;
    const std::vector<std::string> parts = split_path(folder);
    for (std::size_t n = parts.size(); n > 0; --n) {
        fs::path level = join_components(parts, n);
        if (is_folder(level)) return level;
        made = true;
    }
    return folder;
}

// The checks the fix makes before its first write, for one profile: the way from the Plutonium
// folder down to the profile's folder (as far as it is there) opens as the save opens it, and a
// file can be made and removed in the folder the new text is written in. The first that fails is
// the error, worded as the save would word it.
std::optional<AppError> profile_folder_error(const fs::path& plutonium_root,
                                             const fs::path& profile, const fs::path& destination,
                                             FolderProbes& probes) {
    bool made = false;
    const fs::path own = parent_folder(profile).value_or(fs::path());
    const fs::path there = written_in(profile, made);
    if (path_starts_with(there, plutonium_root)) {
        // Every folder of the way is there: nothing is made, each is only opened.
        if (auto opened =
                open_folders_leading_out(plutonium_root, relative_below(plutonium_root, there));
            !opened && !opened.error().link)
            return error_from_write("profile", kCantMakeFolder, opened.error().error, own);
    }
    const fs::path folder = written_in(destination, made);
    std::optional<IoError> failed = probes.failure(folder);
    if (!failed) return std::nullopt;
    return error_from_write("profile", made ? kCantMakeFolder : kCantSave, *failed, folder);
}

// The first drive without the room its share needs, with the full-drive clause; a drive
// mounted read-only takes nothing (its probe named it).
std::optional<AppError> room_error(const std::vector<RoomShare>& shares) {
    std::optional<ShortShare> short_of = short_share(shares);
    if (!short_of) return std::nullopt;
    return error_with_clause(std::string(kProfileCode), kCantSave, short_of->cause.clause,
                             std::move(short_of->cause.fix));
}

// One profile the fix writes: where, the whole new text, and the sentence that tells it.
struct PlannedProfile {
    fs::path path;
    std::string text;
    std::string_view sentence;
};

// Every profile the fix would write, read and checked, with nothing written: a link on the way
// that the fix doesn't pass, a profile it can't read, or a normal profile that isn't UTF-8 text
// is the error, naming it. The room on each drive is counted together with `beside`, what a job
// writes there after the fix.
Result<std::vector<PlannedProfile>> plan_settings_fix(const AppPaths& paths,
                                                      const std::vector<RoomShare>& beside) {
    const fs::path mod = mod_settings_path(paths);
    const fs::path normal = normal_settings_path(paths);
    // A link on the way to the profiles that leads nowhere or back into the Plutonium folder is
    // named before anything is read or written.
    if (std::optional<AppError> linked =
            profiles_link_error(paths.plutonium_root, profiles_rel(paths)))
        return fail(std::move(*linked));

    std::vector<PlannedProfile> plan;
    if (needs_settings_fix(mod)) {
        // A file where a folder of its way should be is named before anything is read.
        if (std::optional<AppError> in_place = file_in_folders_place(
                paths.plutonium_root, parent_folder(mod).value_or(fs::path())))
            return fail(std::move(*in_place));
        // A link the fix can't follow to a file is named before anything is read or written.
        if (auto followed = write_destination(mod, kProfileLinks); !followed)
            return fail(error_from_io("profile", kCantSave, followed.error()));
        struct stat st {};
        bool missing = false;
        if (::stat(mod.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return fail(read_failure(mod, IoError::from_errno(errno)));
            missing = true;
        }
        std::string start;
        if (!missing) {
            // An existing profile is edited line by line, never replaced by another's text.
            auto text = read_regular_file(mod, kSettingsCap);
            if (!text) return fail(read_failure(mod, text.error()));
            start = std::move(*text);
        } else if (auto text = read_regular_file(normal, kSettingsCap);
                   text && is_valid_utf8(*text)) {
            start = std::move(*text);
        }
        const bool from_normal = missing && is_regular_profile(normal);
        plan.push_back(PlannedProfile{mod, set_cfg_value(start, kSetting, kWanted),
                                      from_normal ? kGaveNormal : kSetMod});
    }

    if (normal_profile_there(normal) && needs_settings_fix(normal)) {
        if (auto followed = write_destination(normal, kProfileLinks); !followed)
            return fail(error_from_io("profile", kCantSave, followed.error()));
        auto text = read_regular_file(normal, kSettingsCap);
        if (!text) return fail(read_failure(normal, text.error()));
        if (!is_valid_utf8(*text)) {
            AppError error = read_failure(normal, IoError::own(std::string(kNotUtf8)));
            error.fix = fill_text(kNotTextFix, {plan.empty() ? kWhenNormal : kWhenBoth});
            return fail(std::move(error));
        }
        plan.push_back(PlannedProfile{normal, set_cfg_value(*text, kSetting, kWanted), kSetNormal});
    }
    // Every folder a profile goes into can be written in by this user, each file it replaces
    // carries no mark, and each drive has the room, before the first write.
    FolderProbes probes;
    std::vector<RoomShare> shares;
    for (const PlannedProfile& step : plan) {
        Expected<fs::path, IoError> destination = write_destination(step.path, kProfileLinks);
        if (!destination) return fail(error_from_io("profile", kCantSave, destination.error()));
        if (std::optional<AppError> refused =
                profile_folder_error(paths.plutonium_root, step.path, *destination, probes))
            return fail(std::move(*refused));
        if (std::optional<AppError> marked = profile_mark_error(*destination))
            return fail(std::move(*marked));
        add_file_room(shares, parent_folder(*destination).value_or(fs::path()), step.text.size());
    }
    // The room a job that writes after the fix needs is left to it: profiles that fit only in
    // that room are not written.
    if (!plan.empty()) add_shares(shares, beside);
    if (std::optional<AppError> full = room_error(shares)) return fail(std::move(*full));
    return plan;
}

}  // namespace

Status check_game_settings_fix(const AppPaths& paths) {
    Result<std::vector<PlannedProfile>> plan = plan_settings_fix(paths, {});
    if (!plan) return fail(std::move(plan).error());
    return {};
}

void clear_settings_leftovers(const AppPaths& paths) {
    const fs::path& root = paths.plutonium_root;
    for (const fs::path& level :
         levels_below(root, parent_folder(mod_settings_path(paths)).value_or(fs::path()))) {
        // Only where the fix would go: never through a link it doesn't pass.
        if (refused_plutonium_link(root, relative_below(root, level))) break;
        if (!is_folder(level)) break;
        (void)clear_working_leftovers(level);
    }
    // A profile shared through a link is written, and its folder probed, where the link leads.
    for (const fs::path& profile : {mod_settings_path(paths), normal_settings_path(paths)}) {
        if (!is_link_at(profile)) continue;
        if (std::optional<fs::path> file = replaced_file(profile))
            (void)clear_working_leftovers(parent_folder(*file).value_or(fs::path(".")));
    }
}

SettingsFixRun run_game_settings_fix(const AppPaths& paths, const std::vector<RoomShare>& beside) {
    SettingsFixRun run;
    // What a fix that stopped left of its write probes goes first, whether or not anything is to
    // be written now.
    clear_settings_leftovers(paths);
    // Every profile the fix writes is read and checked before the first is written, so a
    // profile it can't take stops it with nothing changed.
    Result<std::vector<PlannedProfile>> plan = plan_settings_fix(paths, beside);
    if (!plan) {
        run.failure = std::move(plan).error();
        return run;
    }
    // A write that still fails (a drive that fills) stops the fix; what was saved before it
    // stays and is told.
    for (const PlannedProfile& step : *plan) {
        auto saved = save_game_settings(paths.plutonium_root, step.path, step.text);
        if (!saved) {
            run.failure = std::move(saved).error();
            return run;
        }
        run.changed.emplace_back(step.sentence);
        if (*saved) run.changed.push_back(std::move(**saved));
    }
    return run;
}

Result<std::vector<std::string>> fix_game_settings(const AppPaths& paths) {
    SettingsFixRun run = run_game_settings_fix(paths);
    if (run.failure) return fail(std::move(*run.failure));
    return std::move(run.changed);
}

}  // namespace vantrel
