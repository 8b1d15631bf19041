/*
 * Builds the zip of logs a player sends in. save_log_bundle runs the setup check, picks a save
 * folder, clears working files that cut-short saves left there, and creates the bundle under a
 * hidden, locked working name. It then adds each readable game console log, Plutonium's launcher
 * log and the app's log, each passed through hide_secret_lines, followed by setup.txt and
 * README.txt. Only then is the zip finished and renamed to its final name without replacing
 * anything. Logs that are links or can't be read stay out and are named both in setup.txt and in
 * the message. Any failure before the rename removes the working file.
 */
#include "report/log_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/kill_points.h"
#include "core/name_fit.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "game/game_process.h"
#include "game/plutonium_links.h"
#include "game/plutonium_setup.h"
#include "game/scripts_aside.h"
#include "mods/installed_version.h"
#include "report/doctor.h"
#include "report/log_redaction.h"

namespace vantrel {

namespace {

// Compared in pick_save_folder against ~/.local/share/{this name} to tell whether the default app
// folder is in use.
constexpr std::string_view kAppFolderName = "ai.vantrel.app";
constexpr std::string_view kDownloadLine = "XDG_DOWNLOAD_DIR=";
// 1 << 20 bytes (1 MiB): the most read_text_file takes from each small file.
constexpr std::size_t kSmallFileCap = 1 << 20;  // user-dirs.dirs and Plutonium's info.json
constexpr std::string_view kDownloads = "Downloads";
constexpr std::string_view kDesktop = "Desktop";
// Bundles are named KirV-log-{stamp}.zip for the first number, then KirV-log-{stamp}-2.zip up to
// the -99 of kLastNumber.
constexpr std::string_view kZipStart = "KirV-log-";
constexpr int kLastNumber = 99;
constexpr std::string_view kGameLogName = "console_zm.log";
constexpr std::string_view kModGameEntry = "game-console-grelmoor.log";
constexpr std::string_view kMainGameEntry = "game-console-main.log";
constexpr std::string_view kLauncherEntry = "plutonium-launcher.log";
constexpr std::string_view kAppEntry = "app.log";
constexpr std::string_view kSetupEntry = "setup.txt";
constexpr std::string_view kReadmeEntry = "README.txt";
constexpr std::string_view kLauncherWhat = "Plutonium's launcher log";
constexpr std::string_view kAppWhat = "this app's log";
constexpr std::string_view kSetupWhat =
    "a short report of your setup (versions, and what the setup check found)";
// Handed to tail_lines for bundle.tail, taken from the first game log that was added.
constexpr std::uint64_t kTailBudget = 1800;

// Used when write_cause finds no cause; the folder and the error's text fill the braces.
constexpr std::string_view kSaveFailed = "Couldn't save the zip of your logs in {} ({}).";
constexpr std::string_view kSaveFailedCause = "Couldn't save the zip of your logs ({}).";
constexpr std::string_view kSaveFailedFixPermission =
    "Make sure you may save files in that folder, then press Get my game log again.";
constexpr std::string_view kSaveFailedFixReadOnly =
    "Make that drive writable again (it is mounted read-only), then press Get my game log again.";
constexpr std::string_view kSaveFailedFixFull =
    "Free some space on that drive, then press Get my game log again.";
constexpr std::string_view kSaveFailedFix =
    "Try again; if it keeps happening, check that folder has room.";

constexpr std::string_view kCouldntRead = "{} couldn't be read ({})";
constexpr std::string_view kLogIsLink =
    "{} is a link to {}, and the app doesn't read what a link leads to";
// Starts with a space, since it is appended straight after the previous sentence of the message.
constexpr std::string_view kLeftOut = " {} isn't in it, because {}.";
constexpr std::string_view kLeftOutFixOne =
    " Make that file readable for your user, then press Get my game log again.";
constexpr std::string_view kLeftOutFixMany =
    " Make those files readable for your user, then press Get my game log again.";
constexpr std::string_view kLeftOutLine = "Left out: {}, because {}";

constexpr std::string_view kPlaceDownloads = "your Downloads folder";
constexpr std::string_view kSavedEndGame = ". Drag it into the Discord chat, or attach it at ";
constexpr std::string_view kSavedEndNoGame =
    ". The game hasn't written a log yet: start it once with the app's Play button (that turns "
    "its log on), then press this again.";

// The first line of setup.txt; the text stamp follows it.
constexpr std::string_view kSetupFirstLine = "Vantrel app 0.1.0 on linux (x86_64), ";
constexpr std::string_view kReadmeLast =
    "What's never inside: your Plutonium login and your game settings. Any line naming a "
    "password or token has its value hidden.";

std::string yes_no(bool value) {
    return value ? "yes" : "no";
}

// An unset or empty HOME gives nullopt, and pick_save_folder then keeps the app's own folder.
std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::string(home);
}

// The values of the XDG_DOWNLOAD_DIR= lines of the home folder's user-dirs.dirs, in order.
std::vector<std::filesystem::path> download_dirs(const std::string& home) {
    // A missing or unreadable user-dirs.dirs gives an empty list.
    std::vector<std::filesystem::path> out;
    const std::optional<std::string> text =
        read_text_file(std::filesystem::path(home) / ".config" / "user-dirs.dirs", kSmallFileCap);
    if (!text) return out;
    std::size_t pos = 0;
    // Splits on '\n'; a last line without a newline is still read.
    while (pos < text->size()) {
        std::size_t lf = text->find('\n', pos);
        if (lf == std::string::npos) lf = text->size();
        std::string_view line(text->data() + pos, lf - pos);
        pos = lf + 1;
        // A '\r' is dropped only when a '\n' follows it: for a last line "A\r" with no newline, lf
        // equals the size and the '\r' stays.
        if (!line.empty() && line.back() == '\r' && lf < text->size()) line.remove_suffix(1);
        if (!line.starts_with(kDownloadLine)) continue;
        line.remove_prefix(kDownloadLine.size());
        while (!line.empty() && line.front() == '"') line.remove_prefix(1);
        while (!line.empty() && line.back() == '"') line.remove_suffix(1);
        std::string value;
        for (std::size_t i = 0; i < line.size();) {
            // Each $HOME becomes the home folder: with home /home/u, "$HOME/Dl" gives /home/u/Dl.
            // No other variable or escape is expanded.
            if (line.substr(i).starts_with("$HOME")) {
                value += home;
                i += 5;
            } else {
                value.push_back(line[i++]);
            }
        }
        // A value left empty after the quotes are stripped still adds an empty path.
        out.emplace_back(value);
    }
    return out;
}

// ::stat follows a link, so a link to a non-empty regular file counts here too.
bool is_nonempty_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size != 0;
}

// The number 1 gets no suffix: stamp S with 1 gives KirV-log-S.zip, and with 3 gives
// KirV-log-S-3.zip.
std::string zip_name(const std::string& stamp, int number) {
    std::string name = std::string(kZipStart) + stamp;
    if (number > 1) {
        name += '-';
        name += std::to_string(number);
    }
    return name + ".zip";
}

// Takes `count` ASCII digits from the front of `text`.
bool take_digits(std::string_view& text, std::size_t count) {
    // On false nothing is removed; a failed check returns before remove_prefix.
    if (text.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    text.remove_prefix(count);
    return true;
}

// Takes one `c` from the front of `text`; on false `text` is unchanged.
bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Whether a name is the working name of one of the app's bundles: the working name of
// "KirV-log-{name stamp}.zip" or "KirV-log-{name stamp}-{n}.zip" with n from 2 to 99.
bool is_bundle_working_name(std::string_view name) {
    // The accepted shape is "." + KirV-log- + stamp + optional "-n" + ".zip" + kNewSuffix, which
    // mirrors the stamp log_stamps writes into names.
    std::string lead(".");
    lead += kZipStart;
    std::string tail(".zip");
    tail += kNewSuffix;
    if (name.size() <= lead.size() + tail.size() || !name.starts_with(lead) ||
        !name.ends_with(tail))
        return false;
    std::string_view rest = name.substr(lead.size(), name.size() - lead.size() - tail.size());
    // The year is the leading run of digits, of any length of at least one; it must be followed by
    // exactly -MM-DD-HHMM.
    std::size_t year = 0;
    while (year < rest.size() && rest[year] >= '0' && rest[year] <= '9') ++year;
    if (year == 0 || !take_digits(rest, year) || !take_char(rest, '-') || !take_digits(rest, 2) ||
        !take_char(rest, '-') || !take_digits(rest, 2) || !take_char(rest, '-') ||
        !take_digits(rest, 4))
        return false;
    if (rest.empty()) return true;
    if (!take_char(rest, '-') || rest.empty() || rest.size() > 2 || rest.front() == '0')
        return false;
    const std::string_view number = rest;
    if (!take_digits(rest, number.size())) return false;
    return number.size() == 2 || number.front() >= '2';
}

// Removes what bundles cut short (by a close or a kill) left in the folder: regular files under
// a bundle's working name that no save still writes. A save holds a lock on its working file
// until the file has its final name; nothing else in the folder is touched.
void remove_cut_bundles(const std::filesystem::path& folder) {
    // If the folder can't be listed, nothing is removed.
    const auto names = list_folder_sorted(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        if (is_bundle_working_name(name)) (void)clear_working_leftover(folder / name);
    }
}

// A bundle being written: its working file, and the name it gets once it is whole.
struct BundleFile {
    // The final name, which is free at creation and taken only by name_bundle.
    std::filesystem::path path;
    // The hidden working name beside it, which the zip is written under.
    std::filesystem::path working;
    UniqueFd file;  // for the zip writer, which closes it
    UniqueFd hold;  // the same open file, locked until the bundle has its name
};

// Creates the working file of the first free name (one where neither the bundle nor a working
// file of another save is); an existing file is never replaced.
Expected<BundleFile, IoError> create_bundle_file(const std::filesystem::path& folder,
                                                 const std::string& stamp) {
    // Holds the error of the latest try, which is what the caller gets when no name works.
    IoError last;
    // The folder's name limit is passed to working_copy_name so that the working name fits in that
    // folder.
    const std::size_t limit = name_limit(folder);
    for (int number = 1; number <= kLastNumber; ++number) {
        const std::string name = zip_name(stamp, number);
        // Written under the hidden working name beside it until it is whole.
        BundleFile bundle{
            folder / name, folder / working_copy_name(name, kNewSuffix, 1, limit), {}, {}};
        // A bundle already under this name counts as EEXIST, and the next number is tried.
        if (entry_exists(bundle.path)) {
            last = IoError::from_errno(EEXIST);
            continue;
        }
        // create_new never replaces a file. EEXIST means another save's working file is there, so
        // the next number is tried; any other error ends the loop.
        auto fd = open_for_writing(bundle.working, OpenToWrite::create_new);
        if (!fd) {
            last = std::move(fd).error();
            if (last.os_code != EEXIST) break;
            continue;
        }
        // The duplicate shares the open file with `file`, so the lock held through it outlasts the
        // zip writer closing `file`.
        bundle.hold = UniqueFd(::fcntl(fd->get(), F_DUPFD_CLOEXEC, 0));
        if (!bundle.hold.valid()) {
            last = IoError::from_errno(errno);
            (void)remove_file(bundle.working);
            break;
        }
        // Locked and still under its name: no other save's clean-up took it away first.
        const bool taken = !hold_working_file(bundle.hold.get()) && errno == EWOULDBLOCK;
        // This number is skipped when another process holds the lock (EWOULDBLOCK), or when the
        // working path no longer names the file opened here.
        if (taken || !names_open_file(fd->get(), bundle.working)) {
            last = IoError::from_errno(EEXIST);
            continue;
        }
        bundle.file = std::move(*fd);
        return bundle;
    }
    // Reached after all 99 numbers, or on a hard error, with the last error kept.
    return fail(last);
}

// Gives the bundle its final name once it is whole; it never replaces a file there.
Expected<void, IoError> name_bundle(const BundleFile& bundle) {
    // fsync through `hold` puts the data on disk before the final name appears.
    if (::fsync(bundle.hold.get()) != 0) return fail(IoError::from_errno(errno));
    // rename_no_replace fails rather than overwrite a file that reached the final name in the
    // meantime.
    if (!rename_no_replace(bundle.working, bundle.path)) return fail(IoError::from_errno(errno));
    return {};
}

// A log that was found but couldn't be read, and why.
LeftOutLog left_out_log(std::string what, const std::filesystem::path& log, const IoError& error) {
    // not_allowed marks a permission refusal, so the message can add the "make it readable"
    // advice.
    const bool not_allowed = error.permission || error.os_code == EACCES || error.os_code == EPERM;
    return LeftOutLog{std::move(what),
                      not_allowed ? fill_text(kNotAllowedToRead, {path_text(log)})
                                  : fill_text(kCouldntRead, {path_text(log), error.text()}),
                      not_allowed};
}

std::string with_capital(std::string text) {
    // Only an ASCII lowercase first letter is raised; anything else is left as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    return text;
}

std::string report_address(const ModInfo& mod) {
    // The report address is the mod's site with "#report" appended.
    return mod.site + "#report";
}

std::string without_scheme(const std::string& address) {
    const std::size_t at = address.find("://");
    return at == std::string::npos ? address : address.substr(at + 3);
}

// The included items are joined with "; ". The lines end in "\r\n", while setup.txt uses "\n".
std::string readme_text(const std::string& text_stamp, const std::string& address,
                        const std::vector<std::string>& included) {
    std::string what;
    for (std::size_t i = 0; i < included.size(); ++i) {
        if (i > 0) what += "; ";
        what += included[i];
    }
    std::string out;
    out += "Grelmoor: your logs, made by the app on " + text_stamp + ".\r\n";
    out += "\r\n";
    out +=
        "Send this zip to us: drag it into the Discord chat, or attach it at " + address + ".\r\n";
    out += "\r\n";
    out += "What's inside: " + what + ".\r\n";
    out += std::string(kReadmeLast) + "\r\n";
    return out;
}

}  // namespace

LocalTime local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    bool known = ::localtime_r(&now, &tm) != nullptr;
    // When localtime_r fails, a negative time gives the default LocalTime; otherwise UTC from
    // gmtime_r is used.
    if (!known) {
        if (now < 0) return LocalTime{};
        known = ::gmtime_r(&now, &tm) != nullptr;
    }
    if (!known) return LocalTime{};
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    return LocalTime{
        static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<std::uint32_t>(tm.tm_mon + 1),
        static_cast<std::uint32_t>(tm.tm_mday),       static_cast<std::uint32_t>(tm.tm_hour),
        static_cast<std::uint32_t>(tm.tm_min),        static_cast<std::uint32_t>(tm.tm_sec)};
}

// Returns two forms: "Y-MM-DD HH:MM" for the texts, and "Y-MM-DD-HHMM" for file names. Seconds are
// dropped, so two saves in the same minute share a stamp and the second gets "-2".
LogStamps log_stamps(const LocalTime& t) {
    char text[64];
    char name[64];
    std::snprintf(text, sizeof text, "%lld-%02u-%02u %02u:%02u", static_cast<long long>(t.year),
                  t.month, t.day, t.hour, t.minute);
    std::snprintf(name, sizeof name, "%lld-%02u-%02u-%02u%02u", static_cast<long long>(t.year),
                  t.month, t.day, t.hour, t.minute);
    return LogStamps{text, name};
}

// Only an unredirected default app folder sends the zip to the player's folders. This means no
// root was given, app_home is the default, and the default is ~/.local/share/ai.vantrel.app. The
// first existing folder wins: each XDG download entry in order, then ~/Downloads, then ~/Desktop.
// In every other case the zip goes to app_home.
std::filesystem::path pick_save_folder(const AppPaths& paths) {
    const std::optional<std::string> home = home_folder();
    const std::filesystem::path ours = default_app_folder();
    const bool not_redirected =
        paths.root_not_given && same_place(paths.app_home, ours) && home &&
        same_place(ours, std::filesystem::path(*home) / ".local" / "share" / kAppFolderName);
    if (!not_redirected) return paths.app_home;
    std::vector<std::filesystem::path> candidates = download_dirs(*home);
    candidates.push_back(std::filesystem::path(*home) / kDownloads);
    candidates.push_back(std::filesystem::path(*home) / kDesktop);
    for (const auto& candidate : candidates)
        if (is_folder(candidate)) return candidate;
    return paths.app_home;
}

// The mod folder's log is listed before the main one, and stable_sort with newer_first keeps that
// order when the two tie.
std::vector<std::filesystem::path> game_console_logs(const AppPaths& paths) {
    std::vector<std::filesystem::path> logs;
    for (const auto& candidate :
         {mod_folder(paths) / kGameLogName,
          paths.plutonium_root / "storage" / "t6" / "main" / kGameLogName}) {
        // A link is listed as it stands, so the bundle names it instead of reading it.
        if (is_link_at(candidate) || is_nonempty_file(candidate)) logs.push_back(candidate);
    }
    std::stable_sort(logs.begin(), logs.end(), newer_first);
    return logs;
}

AppError save_failed_error(const std::filesystem::path& folder, const IoError& error) {
    const std::optional<WriteCause> cause = write_cause(error, folder);
    // No known cause: the folder and the raw error text, with the general advice.
    if (!cause) {
        AppError e = make_error("logs", fill_text(kSaveFailed, {path_text(folder), error.text()}));
        e.fix = std::string(kSaveFailedFix);
        return e;
    }
    AppError e = make_error("logs", fill_text(kSaveFailedCause, {cause->clause}));
    // Every trouble other than no_space and read_only gets the permission advice.
    switch (cause->trouble) {
        case WriteTrouble::no_space:
            e.fix = std::string(kSaveFailedFixFull);
            break;
        case WriteTrouble::read_only:
            e.fix = std::string(kSaveFailedFixReadOnly);
            break;
        default:
            e.fix = std::string(kSaveFailedFixPermission);
            break;
    }
    return e;
}

std::string plutonium_revision(const std::filesystem::path& plutonium_root) {
    const std::optional<std::string> text =
        read_text_file(plutonium_root / "info.json", kSmallFileCap);
    // "unknown" is returned when info.json can't be read, isn't a JSON object, or has no
    // "revision".
    if (!text) return "unknown";
    auto doc = parse_json_text(*text);
    if (!doc || !doc->is_object() || !doc->contains("revision")) return "unknown";
    return (*doc)["revision"].dump();
}

std::string setup_report_text(const SetupFacts& facts, const DoctorReport& report) {
    std::string out;
    out += std::string(kSetupFirstLine) + facts.text_stamp + "\n\n";
    // "no" stands for no installed version, and "couldn't check" for no known latest release.
    out += facts.mod_name + " installed: " + facts.installed.value_or("no") + "\n";
    out += "Newest on the releases page: " + report.latest.value_or("couldn't check") + "\n";
    out += "Plutonium installed: " + yes_no(facts.plutonium.installed) + ", revision " +
           facts.revision + "\n";
    out += "Signed in to Plutonium: " + yes_no(facts.plutonium.signed_in) + "\n";
    out += "Black Ops II folder found: " + yes_no(facts.plutonium.bo2_folder_ok) + "\n";
    out += "Black Ops II running now: " + yes_no(facts.game_running) + "\n";
    out += "Other mods' files that load into every game: " + std::to_string(facts.custom_scripts) +
           "\n";
    for (const LeftOutLog& log : facts.left_out)
        out += fill_text(kLeftOutLine, {log.what, log.why}) + "\n";
    out += "\n";
    out += "Doctor: " + report.summary + "\n";
    // Each finding becomes "  [state] title", with ": detail" added only when the detail isn't
    // empty.
    for (const Finding& f : report.findings) {
        out += "  [" + f.state + "] " + f.title;
        if (!f.detail.empty()) out += ": " + f.detail;
        out += "\n";
    }
    return out;
}

Result<LogBundle> save_log_bundle(const AppPaths& paths, const ProgressFn& progress) {
    const ModInfo& mod = paths.mod_info ? *paths.mod_info : builtin_mod();
    // The check runs before any folder or file is touched; its report feeds setup.txt.
    const DoctorReport report = check_setup(paths, false, progress);
    const LogStamps stamps = log_stamps(local_time());

    const std::filesystem::path folder = pick_save_folder(paths);
    // Nothing is made or written through a folder that is a link leading nowhere.
    if (std::optional<AppError> nowhere = app_folder_link_error(folder))
        return fail(std::move(*nowhere));
    // The app's folder may not be made yet (or can't be: its making names the true cause).
    if (!entry_exists(folder)) {
        // Existing links in the way are refused, and a making failure is worded by
        // save_failed_error.
        if (auto made = make_real_folders(folder, {}, LinkInTheWay::refuse); !made)
            return fail(save_failed_error(folder, made.error()));
    }
    // Done before a name is picked, so working files of cut-short bundles no longer take up
    // numbers through EEXIST.
    remove_cut_bundles(folder);
    auto created = create_bundle_file(folder, stamps.name);
    if (!created) return fail(save_failed_error(folder, created.error()));
    const std::filesystem::path zip_path = created->path;
    const std::filesystem::path working = created->working;
    // Until the bundle has its name, a failure takes its working file away again, before the
    // answer is made: the room a full drive has is measured without the bundle's own bytes.
    bool named = false;
    // On any return before `named` is set, this guard removes the working file. A second take_away
    // after failed() only repeats a removal, and its result is ignored.
    struct Unnamed {
        const std::filesystem::path& working;
        const bool& named;
        void take_away() const {
            if (!named) (void)remove_file(working);
        }
        ~Unnamed() { take_away(); }
    } unnamed{working, named};
    // The zip writer takes `file`; `hold` stays in `created` and keeps the lock.
    ZipWriter zip = zip_writer(std::move(created->file), dos_time_of(local_time()));
    // Closing both descriptors ends the lock.
    auto failed = [&](const IoError& error) {
        unnamed.take_away();
        (void)zip.file.close_now();
        (void)created->hold.close_now();
        return fail(save_failed_error(folder, error));
    };

    LogBundle bundle;
    SetupFacts facts;
    // kill_point with KillPoint::bundle_entry is reached after each entry that was added.
    auto add_entry = [&](std::string_view entry, std::string_view data) {
        auto added = zip_add_file(zip, entry, data);
        if (added) kill_point(KillPoint::bundle_entry, working);
        return added;
    };
    // Reads, redacts and adds one log, and hands the redacted text back for the tail. A log
    // that can't be read (one a `sudo wine` left to root, say) stays out, and the bundle says
    // so; only a failure to write the zip ends the bundle.
    enum class Added { yes, left_out };
    auto add_log = [&](const std::filesystem::path& log, std::string_view entry, std::string what,
                       std::string* hidden_text) -> Expected<Added, IoError> {
        // A link is named and left out without being read. read_log_tail is also told not to
        // follow links.
        if (is_link_at(log)) {
            facts.left_out.push_back(LeftOutLog{
                std::move(what), fill_text(kLogIsLink, {path_text(log), shown_link_place(log)})});
            return Added::left_out;
        }
        auto text = read_log_tail(log, Follow::no_links);
        if (!text) {
            facts.left_out.push_back(left_out_log(std::move(what), log, text.error()));
            return Added::left_out;
        }
        std::string hidden = hide_secret_lines(*text);
        // A zip write failure is the only error returned from here; read failures become left-out
        // logs.
        if (auto added = add_entry(entry, hidden); !added) return fail(added.error());
        bundle.included.push_back(std::move(what));
        if (hidden_text) *hidden_text = std::move(hidden);
        return Added::yes;
    };

    const std::vector<std::filesystem::path> game_logs = game_console_logs(paths);
    const std::filesystem::path our_mod_folder = mod_folder(paths);
    std::size_t game_logs_added = 0;
    for (const std::filesystem::path& game_log : game_logs) {
        // A log inside the mod's folder gets the grelmoor entry name, and any other gets the main
        // one.
        const std::string_view entry =
            path_starts_with(game_log, our_mod_folder) ? kModGameEntry : kMainGameEntry;
        std::string hidden;
        auto added = add_log(game_log, entry, "the game's console log (" + std::string(entry) + ")",
                             &hidden);
        if (!added) return failed(added.error());
        if (*added == Added::left_out) continue;
        // The tail comes from the first game log actually added, which is the newest readable one
        // after the sort.
        if (game_logs_added++ == 0) bundle.tail = tail_lines(hidden, kTailBudget);
    }
    const std::filesystem::path launcher_log = paths.plutonium_root / "console.log";
    // The launcher log is added only when it is a non-empty file.
    if (is_nonempty_file(launcher_log)) {
        auto added = add_log(launcher_log, kLauncherEntry, std::string(kLauncherWhat), nullptr);
        if (!added) return failed(added.error());
    }
    const std::filesystem::path app_log = app_log_file(paths.app_home);
    if (is_regular_file_at(app_log)) {
        auto added = add_log(app_log, kAppEntry, std::string(kAppWhat), nullptr);
        if (!added) return failed(added.error());
    }

    // Gathered after every log has been tried, so facts.left_out is complete when setup.txt lists
    // it.
    facts.text_stamp = stamps.text;
    facts.mod_name = mod.name;
    facts.installed = find_installed_version(paths.app_home, mod.id, our_mod_folder, mod.name);
    facts.plutonium = check_plutonium_setup(paths);
    facts.revision = plutonium_revision(paths.plutonium_root);
    facts.game_running = any_from_folder(game_pids(), paths.plutonium_root);
    facts.custom_scripts = find_custom_scripts(paths).size();
    if (auto added = add_entry(kSetupEntry, setup_report_text(facts, report)); !added)
        return failed(added.error());
    // Listed before README is written, so README's "What's inside" names setup.txt as well.
    bundle.included.emplace_back(kSetupWhat);

    const std::string address = report_address(mod);
    // README comes last so its list covers every entry before it; README is never in that list
    // itself.
    if (auto added = add_entry(kReadmeEntry, readme_text(stamps.text, address, bundle.included));
        !added) {
        return failed(added.error());
    }
    // The zip is finished and then named; `named` is set only once both succeed, so the guard
    // leaves the file in place.
    if (auto finished = zip_finish(std::move(zip)); !finished) return failed(finished.error());
    if (auto done = name_bundle(*created); !done) return failed(done.error());
    named = true;

    struct stat st {};
    // The size is 0 when stat fails.
    bundle.size = ::stat(zip_path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const std::string name = component_text(zip_path.filename().native());
    const std::vector<std::string> parts = split_path(folder);
    // A folder whose last part is Downloads is shown as "your Downloads folder"; any other is
    // shown by its path.
    const std::string place = !parts.empty() && parts.back() == kDownloads
                                  ? std::string(kPlaceDownloads)
                                  : path_text(folder);
    // The ending depends on whether a game log was found at all, even one left out. A game log
    // left out as a link still gets the Discord sentence.
    bundle.message =
        "Saved " + name + " in " + place +
        (game_logs.empty() ? std::string(kSavedEndNoGame)
                           : std::string(kSavedEndGame) + without_scheme(address) + ".");
    // Only permission refusals are counted, each adding 1 through its bool, to pick one-file or
    // many-files advice.
    std::size_t not_allowed = 0;
    for (const LeftOutLog& log : facts.left_out) {
        bundle.message += fill_text(kLeftOut, {with_capital(log.what), log.why});
        not_allowed += log.not_allowed;
    }
    if (not_allowed > 0) bundle.message += not_allowed == 1 ? kLeftOutFixOne : kLeftOutFixMany;
    append_app_log(paths, "logs: saved " + name + " (" + std::to_string(bundle.size) + " bytes, " +
                              std::to_string(game_logs_added) + " game logs)");
    bundle.path = path_text(zip_path);
    // True only when no game console log was found at all, not when every one found was left out.
    bundle.no_game_log = game_logs.empty();
    return bundle;
}

}  // namespace vantrel
