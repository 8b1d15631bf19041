#include "app/app_start.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <system_error>

#include "app/copy_kind.h"
#include "app/update_check.h"
#include "app/update_state.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "game/start_rules.h"

namespace vantrel {

namespace {

constexpr std::string_view kNotPlanned =
    "The new version found it wasn't the file the update had checked";
constexpr std::string_view kOtherEditionStart = "The new version is the ";
constexpr std::string_view kOtherEditionMiddle = " edition, not the ";
constexpr std::string_view kOtherEditionEnd = " one the update was for";
constexpr std::string_view kOldInUseStart = "An older copy (";
constexpr std::string_view kOldInUseEnd = ") is still in use";
constexpr std::string_view kCantMoveOldStart = "The old version couldn't be moved aside (";
constexpr std::string_view kCantPlaceNewStart =
    "The new version couldn't take the old one's place (";
constexpr std::string_view kTargetChanged = "the app's file changed meanwhile";
constexpr std::string_view kCloseBracket = ")";
constexpr std::string_view kSwapNotNoted =
    "The new version couldn't save the app's update note before taking the old one's place";
constexpr std::string_view kPutBackHalfway = "The last update was stopped halfway, so the app put ";
constexpr std::string_view kPutBackHalfwayEnd = " back as it was";
constexpr std::string_view kPlacedNewEnd = " in its place";
constexpr std::string_view kStoppedBefore =
    "The last update was stopped before it finished (the app was closed), so nothing was changed";
constexpr std::string_view kPartialMark = ".partial";
constexpr std::string_view kNewMark = ".new";

std::atomic<bool> foreign_names_logged{false};

std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

// Something stands at the path, looking through links.
bool present(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Removes `name` when it is only a second name of `file`.
void drop_second_name(const fs::path& name, const fs::path& file) {
    if (same_inode(name, file)) (void)remove_file(name);
}

Json versions_of(const State& state) {
    Json updated = Json::object();
    updated["from"] = text_to_json(state.from);
    updated["to"] = text_to_json(state.to);
    return updated;
}

// Whether `name` is "{stem}-{version}{tail}", the name of a download of a version beside the
// application file.
bool is_download_name(const std::string& name, const AppFileName& parts, std::string_view tail) {
    const std::string prefix = parts.stem + "-";
    if (name.size() <= prefix.size() + tail.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    return is_version(
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - tail.size()));
}

// Whether the record still needs the file: an update that hasn't ended names it as its new
// version (the recovery decides about it).
bool record_needs(const std::optional<State>& record, const fs::path& file) {
    if (!record || (record->state != "starting" && record->state != "swapping" &&
                    record->state != "swapped")) {
        return false;
    }
    return same_file(record->new_path, file);
}

// Removes what earlier windows left beside the application file: unfinished downloads, a
// downloaded version that no update record needs, and write tests of processes that ended.
void remove_unfinished_downloads(const AppPaths& paths, const fs::path& app_file) {
    const AppFileName parts = app_file_name_parts(app_file);
    const std::string new_tail = cat({kNewMark, parts.ext});
    const std::string partial_tail = cat({new_tail, kPartialMark});
    fs::path folder = app_file.parent_path();
    if (folder.empty()) folder = ".";
    const std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) return;
    const std::optional<State> record = read_update_state(paths);
    for (const std::string& raw_name : *names) {
        const fs::path entry = folder / raw_name;
        const std::string name = component_text(raw_name);
        if (write_test_owner(raw_name)) {
            if (clear_working_leftover(entry)) {
                log_update(paths, cat({"removed ", name, ", a write test an earlier window left"}));
            }
            continue;
        }
        const bool partial = is_download_name(name, parts, partial_tail);
        if (!partial && !is_download_name(name, parts, new_tail)) continue;
        if (!is_regular_file_at(entry)) continue;
        if (!partial && record_needs(record, entry)) continue;
        if (remove_file(entry)) {
            log_update(paths, cat({"removed ", name,
                                   partial ? ", a download an earlier window didn't finish"
                                           : ", a new version an earlier update didn't start"}));
        }
    }
}

// The swap of the new copy that the update started (the record is "starting" with its token).
Json swap_in_new_copy(const AppPaths& paths, State state, const fs::path& app_file,
                      std::string_view version, std::string_view edition, std::uint32_t pid) {
    if (!file_has_sha256(app_file, state.sha256) || !same_file(app_file, state.new_path) ||
        version != state.to || !update_names_are_own(paths, state)) {
        return refuse_update(paths, std::move(state), kNotPlanned);
    }
    if (edition != state.edition) {
        std::string reason = cat(
            {kOtherEditionStart, edition, kOtherEditionMiddle, state.edition, kOtherEditionEnd});
        return refuse_update(paths, std::move(state), reason);
    }
    if (present(state.old) && !remove_file(state.old)) {
        std::string reason = cat({kOldInUseStart, path_text(state.old), kOldInUseEnd});
        return refuse_update(paths, std::move(state), reason);
    }

    // Nothing is renamed before the record says so: a start or a put-back that finds the files
    // half swapped reads what to undo from it.
    state.state = "swapping";
    state.new_pid = pid;
    if (Status swapping = write_update_state(paths, state); !swapping) {
        return refuse_update(paths, std::move(state), kSwapNotNoted);
    }
    kill_point(KillPoint::update_swapping, state.target);

    // The application file has a name at every moment: the old version first gets its second
    // name, and only then is the new version renamed over the application file, which replaces
    // nothing that the old name doesn't still hold. Linking never replaces anything.
    if (auto linked = add_second_name(state.target, state.old); !linked) {
        std::string reason = cat({kCantMoveOldStart, linked.error().text(), kCloseBracket});
        return refuse_update(paths, std::move(state), reason);
    }
    kill_point(KillPoint::update_halfway, state.old);
    if (!same_inode(state.target, state.old)) {
        std::string reason = cat({kCantPlaceNewStart, kTargetChanged, kCloseBracket});
        return refuse_update(paths, std::move(state), reason);
    }
    if (auto placed = rename_entry(state.new_path, state.target); !placed) {
        std::string reason = cat({kCantPlaceNewStart, placed.error().text(), kCloseBracket});
        drop_second_name(state.old, state.target);
        return refuse_update(paths, std::move(state), reason);
    }
    kill_point(KillPoint::update_placed, state.target);

    state.state = "swapped";
    [[maybe_unused]] Status swapped = write_update_state(paths, state);
    kill_point(KillPoint::update_swapped, state.target);
    log_update(paths, cat({path_text(state.target), " is now ", state.to}));
    Json out = Json::object();
    out["updated"] = versions_of(state);
    return out;
}

// A later start of the new version from its place: the old copy goes.
Json remove_old_copy(const AppPaths& paths, State state) {
    if (!update_names_are_own(paths, state)) return Json::object();
    if (present(state.old) && !remove_file(state.old)) return Json::object();
    state.state = "done";
    [[maybe_unused]] Status done = write_update_state(paths, state);
    Json out = Json::object();
    out["updated"] = versions_of(state);
    out["old_removed"] = true;
    return out;
}

}  // namespace

bool process_alive(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool update_names_are_own(const AppPaths& paths, const State& state) {
    const fs::path folder = state.target.parent_path();
    const bool own = state.old == old_copy_name(state.target) &&
                     state.new_path.parent_path() == folder &&
                     state.new_path.filename() == fs::path(new_copy_name(state.target, state.to));
    if (!own && !foreign_names_logged.exchange(true)) {
        log_update(paths, cat({"self-update.json names ", path_text(state.new_path), " and ",
                               path_text(state.old), ", not the files kept beside ",
                               path_text(state.target), "; nothing of it is moved or removed"}));
    }
    return own;
}

Json refuse_update(const AppPaths& paths, State state, std::string_view reason) {
    state.state = "refused";
    state.message = std::string(reason);
    [[maybe_unused]] Status written = write_update_state(paths, state);
    Json out = Json::object();
    out["refused"] = text_to_json(reason);
    return out;
}

bool put_back_old_copy(const AppPaths& paths, const State& state) {
    if (!update_names_are_own(paths, state)) return false;
    if (!present(state.target)) {
        if (!is_regular_file_at(state.old) || !file_has_sha256(state.old, state.old_sha256) ||
            !rename_no_replace(state.old, state.target)) {
            return false;
        }
        log_update(paths,
                   cat({path_text(state.target), " was missing: ", state.from, " put back"}));
        return true;
    }

    std::optional<State> now = read_update_state(paths);
    if (!now || now->token != state.token ||
        (now->state != "swapped" && now->state != "swapping")) {
        return false;
    }
    // A put-back stopped after its first step left the new version's name on the app's file.
    drop_second_name(state.new_path, state.target);
    if (present(state.new_path) || !file_has_sha256(state.old, state.old_sha256) ||
        !file_has_sha256(state.target, state.sha256)) {
        return false;
    }
    // As in the swap: the new version keeps its own name while the old one is renamed over the
    // application file.
    if (!add_second_name(state.target, state.new_path)) return false;
    kill_point(KillPoint::put_back_linked, state.new_path);
    if (!same_inode(state.target, state.new_path) || !rename_entry(state.old, state.target)) {
        drop_second_name(state.new_path, state.target);
        return false;
    }
    kill_point(KillPoint::put_back_placed, state.target);
    (void)remove_file(state.new_path);
    log_update(paths, cat({state.from, " put back over ", state.to}));
    kill_point(KillPoint::put_back_done, state.target);
    return true;
}

void remove_update_leftovers(const State& state) {
    if (is_regular_file_at(state.new_path) && file_has_sha256(state.new_path, state.sha256)) {
        (void)remove_file(state.new_path);
    }
    drop_second_name(state.old, state.target);
}

std::optional<std::string> recover_interrupted_update(const AppPaths& paths) {
    std::optional<State> state = read_update_state(paths);
    if (!state) return std::nullopt;
    const bool swapped = state->state == "swapped";
    if (!swapped && state->state != "starting" && state->state != "swapping") return std::nullopt;
    if (process_alive(state->by_pid) || process_alive(state->new_pid)) return std::nullopt;
    if (!update_names_are_own(paths, *state)) return std::nullopt;

    // "swapped" stands while the new version holds the application file's place alone;
    // otherwise a put-back was stopped: its first step done, all of it, or the file gone.
    const bool back_already = swapped && file_has_sha256(state->target, state->old_sha256);
    if (swapped && !back_already && present(state->target) &&
        !same_inode(state->new_path, state->target)) {
        return std::nullopt;
    }

    const bool put_back = put_back_old_copy(paths, *state);
    // With no old version left to put back, the verified new one keeps the place rather than
    // leaving the application file missing.
    const bool new_placed = !put_back && !present(state->target) &&
                            is_regular_file_at(state->new_path) &&
                            file_has_sha256(state->new_path, state->sha256) &&
                            rename_no_replace(state->new_path, state->target);
    if (new_placed) {
        log_update(paths, cat({path_text(state->target), " was missing: ", state->to,
                               " put in its place"}));
    }
    remove_update_leftovers(*state);
    std::string message = put_back || back_already
                              ? cat({kPutBackHalfway, state->from, kPutBackHalfwayEnd})
                          : new_placed ? cat({kPutBackHalfway, state->to, kPlacedNewEnd})
                                       : std::string(kStoppedBefore);
    state->state = "failed";
    state->message = message;
    [[maybe_unused]] Status written = write_update_state(paths, *state);
    log_update(paths, message);
    return message;
}

Json finish_update(const AppPaths& paths, const fs::path& app_file,
                   const std::optional<std::string>& token, std::string_view version,
                   std::string_view edition, std::uint32_t pid) {
    if (!token) {
        // An application file that couldn't be read leaves no folder to clean.
        std::optional<UniqueFd> lock;
        if (!app_file.empty()) lock = try_update_lock(paths);
        if (lock) remove_unfinished_downloads(paths, app_file);
        if (std::optional<std::string> repaired = recover_interrupted_update(paths)) {
            Json out = Json::object();
            out["repaired"] = text_to_json(*repaired);
            return out;
        }
    }

    std::optional<State> state = read_update_state(paths);
    if (!state) return Json::object();

    if (state->state == "swapped" && pid != state->by_pid && pid != state->new_pid &&
        version == state->to && same_file(app_file, state->target)) {
        return remove_old_copy(paths, std::move(*state));
    }
    if (state->state == "starting" && token && *token == state->token) {
        return swap_in_new_copy(paths, std::move(*state), app_file, version, edition, pid);
    }
    return Json::object();
}

Json finish_app_start(const AppPaths& paths, const std::optional<std::string>& token) {
    return finish_update(paths, current_app_file().path, token, kAppVersion, kAppEdition,
                         static_cast<std::uint32_t>(::getpid()));
}

}  // namespace vantrel
