/*
 * Keeps the self-update record, self-update.json in the app home, and the locks around it. Two
 * flock locks are used: the update lock, tried a set number of times so only one window runs an
 * update, and the record lock, waited for by every write so a read, compare and replace of the
 * record can't interleave with another writer. replace_update_state writes only when the record
 * still carries the same token and the expected state, so a writer can move the record on only
 * from a state it knows. The rest are helpers for the run: the hand-over token, log lines, the
 * .old copy's name, and file digests and identity checks.
 */
#include "app/update_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/fingerprint.h"
#include "core/json.h"
#include "core/json_write.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/write_cause.h"

namespace vantrel {

namespace {

constexpr const char* kStateFile = "self-update.json";
constexpr const char* kLockFile = "self-update.lock";
constexpr const char* kRecordLockFile = "self-update.json.lock";
constexpr std::string_view kFolderContext = "Couldn't make the app's folder";
constexpr std::string_view kLinkNowhereFix =
    "Connect the drive that link leads to, or point the link at the app's folder, then try "
    "again.";
constexpr std::string_view kNoteContext = "Couldn't save the app's update note";
constexpr std::string_view kLockContext = "Couldn't take the app's update lock";
constexpr std::string_view kUpdatingMessage = "Another window of the app is updating it right now.";
constexpr std::string_view kUpdatingFix =
    "Wait for it to finish (it closes by itself), then check again.";
constexpr std::size_t kTokenDigits = 32;
constexpr std::size_t kRandomBytes = 32;
constexpr std::string_view kLogPrefix = "self-update: ";
constexpr std::string_view kDefaultStem = "vantrel";
constexpr std::string_view kOldMark = ".old";
constexpr std::size_t kStateFileCap = 1 << 20;

Status make_app_home(const AppPaths& paths) {
    // Both locks begin here, so a missing app home is created rather than failing the lock.
    if (auto made = make_folders(paths.app_home); !made) {
        AppError error = error_from_write("app_home", kFolderContext, made.error(), paths.app_home);
        // A link that leads nowhere (a drive that isn't mounted): nothing is made through it.
        if (link_text(paths.app_home) && !is_folder(paths.app_home))
            error.fix = std::string(kLinkNowhereFix);
        return fail(std::move(error));
    }
    return {};
}

Expected<UniqueFd, IoError> open_lock_file(const AppPaths& paths) {
    return open_for_writing(paths.app_home / kLockFile, OpenToWrite::lock);
}

bool try_lock(const UniqueFd& fd) {
    // Non-blocking: a lock held through another open file fails at once, and any other flock error
    // also counts as not locked.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// The record lock, waited for: its holders only read and replace the record.
Expected<UniqueFd, IoError> hold_record_lock(const AppPaths& paths) {
    auto fd = open_for_writing(paths.app_home / kRecordLockFile, OpenToWrite::lock);
    if (!fd) return fd;
    // A wait cut short by a signal is retried; any other error ends it.
    while (::flock(fd->get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(IoError::from_errno(errno));
    }
    return fd;
}

// Makes the folder and takes the record lock.
Result<UniqueFd> lock_record(const AppPaths& paths) {
    if (Status made = make_app_home(paths); !made) return fail(std::move(made).error());
    // The lock lasts as long as the returned descriptor stays open, so callers keep it alive
    // through the whole write.
    auto lock = hold_record_lock(paths);
    if (!lock)
        return fail(error_from_write("app_home", kNoteContext, lock.error(), paths.app_home));
    return std::move(*lock);
}

// Replaces the record; the caller holds the record lock.
Status write_record(const AppPaths& paths, const State& state) {
    auto text = state_file_text(state);
    // A path that can't be turned into JSON text fails the write before the state file is touched.
    if (!text) return fail(error_from_io("app_home", kNoteContext, IoError::own(text.error())));
    auto replaced = replace_file(paths.app_home / kStateFile, *text, Replacing{.suffix = ".part"});
    if (!replaced)
        return fail(error_from_write("app_home", kNoteContext, replaced.error(), paths.app_home));
    return {};
}

std::string hex_of_address(const void* address) {
    // Room for "0x", two hex digits per byte of a uintptr_t and the closing null: 2 + 16 + 1 = 19
    // bytes where pointers are 8 bytes.
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(text, sizeof text, "0x%jx",
                  static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

// All 32 bytes from /dev/urandom, or none.
std::optional<std::string> random_bytes() {
    auto bytes = read_system_random(kRandomBytes);
    // A failed read gives nothing, and make_update_token then hashes its other inputs without
    // random bytes.
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::optional<State> read_update_state(const AppPaths& paths) {
    // Any failure of the read or of the parse gives nullopt, so callers treat a broken record like
    // no record at all.
    std::optional<std::string> bytes = read_text_file(paths.app_home / kStateFile, kStateFileCap);
    if (!bytes) return std::nullopt;
    ReadResult<State> state = read_state_text(*bytes);
    if (!state) return std::nullopt;
    return std::move(state).value();
}

Expected<std::string, std::string> state_file_text(const State& state) {
    Json out = Json::object();
    out["state"] = text_to_json(state.state);
    out["from"] = text_to_json(state.from);
    out["to"] = text_to_json(state.to);
    out["edition"] = text_to_json(state.edition);
    // Each of the three paths goes through path_to_json, and the first one it refuses ends the
    // whole text with that error.
    for (auto [key, path] : {std::pair<const char*, const fs::path*>{"target", &state.target},
                             {"new", &state.new_path},
                             {"old", &state.old}}) {
        auto written = path_to_json(*path);
        if (!written) return fail(std::move(written).error());
        out[key] = std::move(*written);
    }
    out["sha256"] = text_to_json(state.sha256);
    out["old_sha256"] = text_to_json(state.old_sha256);
    out["token"] = text_to_json(state.token);
    // The two process ids are written as numbers, not as text.
    out["by_pid"] = state.by_pid;
    out["new_pid"] = state.new_pid;
    out["message"] = text_to_json(state.message);
    return to_pretty(out);
}

Status write_update_state(const AppPaths& paths, const State& state) {
    Result<UniqueFd> lock = lock_record(paths);
    if (!lock) return fail(std::move(lock).error());
    // No comparison here: the write replaces whatever record is there.
    return write_record(paths, state);
}

Result<bool> replace_update_state(const AppPaths& paths, const State& state,
                                  std::string_view expected) {
    Result<UniqueFd> lock = lock_record(paths);
    if (!lock) return fail(std::move(lock).error());
    std::optional<State> now = read_update_state(paths);
    // A missing record, another token or a state other than expected answers false without
    // writing; the read happens under the same record lock as the write, so no writer using this
    // lock slips in between.
    if (!now || now->token != state.token || now->state != expected) return false;
    if (Status written = write_record(paths, state); !written)
        return fail(std::move(written).error());
    return true;
}

bool swap_is_done(std::string_view state) {
    // Both later stages count as a finished swap, so a record already at "done" still marks the
    // files as replaced.
    return state == "swapped" || state == "done";
}

Result<UniqueFd> hold_update_lock(const AppPaths& paths, int tries,
                                  std::chrono::milliseconds pause) {
    if (Status made = make_app_home(paths); !made) return fail(std::move(made).error());
    auto fd = open_lock_file(paths);
    if (!fd) return fail(error_from_write("app_home", kLockContext, fd.error(), paths.app_home));
    // With UpdateTimings' defaults, 20 tries 50 ms apart, a holder is waited for about one second,
    // a pause following even the last try, before the "updating" refusal.
    for (int i = 0; i < tries; ++i) {
        if (try_lock(*fd)) return std::move(*fd);
        std::this_thread::sleep_for(pause);
    }
    return fail(make_refusal("updating", std::string(kUpdatingMessage), std::string(kUpdatingFix)));
}

std::optional<UniqueFd> try_update_lock(const AppPaths& paths) {
    // Unlike hold_update_lock this neither makes the app home nor waits: any failure to open or
    // take the lock gives nullopt.
    auto fd = open_lock_file(paths);
    if (!fd || !try_lock(*fd)) return std::nullopt;
    return std::move(*fd);
}

std::string make_update_token() {
    Sha256 digest;
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    // The pid goes in lowest byte first, so the bytes hashed don't depend on the host's byte
    // order.
    const unsigned char pid_bytes[4] = {
        static_cast<unsigned char>(pid), static_cast<unsigned char>(pid >> 8),
        static_cast<unsigned char>(pid >> 16), static_cast<unsigned char>(pid >> 24)};
    digest.update(pid_bytes, sizeof pid_bytes);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char time_text[48];
    // Nanoseconds are padded to nine digits: 5 seconds and 42 ns become "5.000000042".
    std::snprintf(time_text, sizeof time_text, "%jd.%09ld", static_cast<std::intmax_t>(now.tv_sec),
                  now.tv_nsec);
    digest.update(std::string_view(time_text));
    // The address of the local digest is one more input that differs between runs.
    digest.update(hex_of_address(&digest));
    if (std::optional<std::string> bytes = random_bytes()) digest.update(*bytes);
    // Only the first 32 characters of the digest's text make up the token.
    return digest.finish().substr(0, kTokenDigits);
}

void log_update(const AppPaths& paths, std::string_view text) {
    // Every line gets the "self-update: " prefix so these entries can be picked out in the app
    // log.
    std::string line(kLogPrefix);
    line.append(text);
    append_app_log(paths, line);
}

AppFileName app_file_name_parts(const fs::path& app_file) {
    const std::string name = app_file.filename().native();
    if (name.empty()) return AppFileName{std::string(kDefaultStem), {}};
    // The split is at the last dot: "vantrel.bin" gives "vantrel" and ".bin", "a.b.c" gives "a.b"
    // and ".c", and a leading dot as in ".vantrel" stays in the stem.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return AppFileName{name, {}};
    return AppFileName{name.substr(0, dot), name.substr(dot)};
}

fs::path old_copy_name(const fs::path& app_file) {
    const AppFileName parts = app_file_name_parts(app_file);
    // The mark goes before the extension: "/opt/x/vantrel.bin" becomes "/opt/x/vantrel.old.bin",
    // and "vantrel" becomes "vantrel.old".
    return app_file.parent_path() / (parts.stem + std::string(kOldMark) + parts.ext);
}

Expected<std::string, IoError> file_sha256(const fs::path& path) {
    return sha256_file(path);
}

bool file_has_sha256(const fs::path& path, std::string_view expected) {
    // A record with no digest matches no file, and the file isn't read at all.
    if (expected.empty()) return false;
    auto digest = file_sha256(path);
    return digest.ok() && *digest == expected;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Identical path text matches without touching the file system; otherwise same_path decides.
    return a.native() == b.native() || same_path(a, b);
}

bool same_inode(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    // lstat doesn't follow a final link, so a link and the file it leads to count as different;
    // either path failing lstat gives false.
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace vantrel
