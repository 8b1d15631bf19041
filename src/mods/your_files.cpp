#include "mods/your_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/files/working_names.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/json_write.h"
#include "core/kill_points.h"
#include "core/name_fit.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/record_write.h"
#include "core/write_cause.h"
#include "mods/file_checks.h"
#include "mods/install_record.h"

namespace vantrel {

namespace {

constexpr std::string_view kKeepCode = "keep";
constexpr std::string_view kKeepInsideCode = "keep_inside";
constexpr std::string_view kKeptName = "kept.json";
constexpr std::string_view kKeptPart = ".kept.json.part";
constexpr std::string_view kKeptWorkingSuffix = ".part";
constexpr std::string_view kMakeFolderContext = "Couldn't make the folder for your files";
constexpr std::string_view kNoBatchName = "Couldn't make a new folder for your files.";
constexpr std::string_view kWriteListContext = "Couldn't write the list of your files";
constexpr std::string_view kInside =
    "The folder for your files ({}) is inside the folder they come from, so nothing was moved.";
constexpr std::string_view kNothingMoved = " Nothing was moved, and nothing of yours was deleted.";
constexpr std::string_view kListFix =
    "Check that the app's own folder (Your files in it) can be written, then press again.";
constexpr std::string_view kMoveBusy =
    "Couldn't move {} out of the mod's folder into Your files: another program has it open. "
    "Close that program (the game, an editor), then press again; nothing of yours was deleted.";
constexpr std::string_view kMoveOwnText =
    "Couldn't move {} out of the mod's folder into Your files: {} Nothing of yours was deleted.";
constexpr std::string_view kMoveOther =
    "Couldn't move {} out of the mod's folder into Your files ({}). Nothing of yours was "
    "deleted.";
// The same for an unzipped download, which comes from no mod's folder.
constexpr std::string_view kMoveOutOfWrongPlace =
    "Couldn't move {} out of the wrong place into Your files ({}). Nothing of yours was deleted.";
constexpr std::string_view kMoveUndone =
    "Couldn't move {} out of the mod's folder into Your files ({}). All of {} is back in the "
    "mod's folder, and nothing of yours was deleted.";
constexpr std::string_view kMoveUndonePartly =
    "Couldn't move {} out of the mod's folder into Your files ({}). All of {} is back in the "
    "mod's folder, and part of its copy is still in Your files; nothing of yours was deleted.";
constexpr std::string_view kCopyStays =
    "Couldn't take {} out of the mod's folder once it was copied into Your files ({}). All of {} "
    "is still in the mod's folder, and a whole copy of it is in Your files too; nothing of yours "
    "was deleted.";
constexpr std::string_view kCopySplit =
    "Couldn't take {} out of the mod's folder once it was copied into Your files ({}). All of {} "
    "is in Your files, and {} {} also still in the mod's folder; nothing of yours was deleted.";
constexpr std::string_view kEntryFailed = "{}: {}";
constexpr std::string_view kNoName = "it has no name of its own to keep it under";
constexpr std::string_view kLinkFix =
    "Delete that link (the folder it points to stays), then press again: the app makes Your "
    "files anew as a real folder.";
constexpr std::string_view kLogListFailed = "keep: the list wasn't written ({})";
constexpr std::string_view kLinkInTheWay = "{} is a link to {}";
constexpr std::size_t kKeptCap = 64 * 1024 * 1024;

// The item's place in the batch: its own components below `from`, or its own name when it
// lies elsewhere. A name is one component whatever it holds ("\", "..", a leading "."), so
// the place never leaves the batch; none for an item without a name of its own.
std::optional<std::vector<std::string>> place_of(const KeepSession& keeps, const fs::path& item) {
    std::vector<std::string> parts = split_path(item);
    std::vector<std::string> place;
    if (path_starts_with(item, keeps.from)) {
        place.assign(parts.begin() + static_cast<std::ptrdiff_t>(split_path(keeps.from).size()),
                     parts.end());
    } else if (!parts.empty()) {
        place.push_back(parts.back());
    }
    if (place.empty()) return std::nullopt;
    for (const std::string& part : place) {
        if (part == "/" || part == "." || part == "..") return std::nullopt;
    }
    return place;
}

// The place as the list and the player see it: '/' between the components, and every '\' in
// a name shown as '/' too.
std::string from_text(const std::vector<std::string>& place) {
    std::string text;
    for (const std::string& part : place) {
        if (!text.empty()) text += '/';
        text += component_text(part);
    }
    return forward_slashes(std::move(text));
}

std::vector<fs::path> reserved_of(const fs::path& batch) {
    return {batch / kKeptName, batch / kKeptPart};
}

std::string without_trailing_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The folder a failed move couldn't write in: the one the item comes from when its entry can't
// go from there, else the batch's.
fs::path unwritable_side(const fs::path& item, const fs::path& target) {
    const fs::path from = parent_folder(item).value_or(item);
    if (::faccessat(AT_FDCWD, from.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return from;
    return parent_folder(target).value_or(target);
}

// The folder itself when it is there, else the nearest one above it that is: what an answer
// names once the job has taken away what it made and left empty.
fs::path folder_still_there(const fs::path& folder) {
    for (fs::path level = folder; !level.empty();) {
        if (is_folder(level)) return level;
        std::optional<fs::path> up = parent_folder(level);
        if (!up || up->native() == level.native()) break;
        level = *up;
    }
    return folder;
}

// Why a move that failed on the item's own entry (`trouble`) failed: its mark, a folder or a
// file this user can't write or read, or the system's text naming an entry inside the item.
// None when the failure lay elsewhere, or its cause is told as before (`move_failure`).
std::optional<WriteCause> entry_trouble_cause(const fs::path& item, const MoveTrouble& trouble,
                                              const IoError& error) {
    const WriteTrouble kind = write_trouble(error);
    switch (trouble.step) {
        case MoveStep::none:
            return std::nullopt;
        case MoveStep::read:
            if (kind != WriteTrouble::no_permission) break;
            return WriteCause{kind, fill_text(kNotAllowedToRead, {path_text(trouble.entry)}),
                              std::string(is_folder(trouble.entry) && !is_link_at(trouble.entry)
                                              ? kMakeFolderReadable
                                              : kMakeFileReadable)};
        case MoveStep::rename:
            // A rename refused in folders this user may write in: the entry's own mark.
            if (kind != WriteTrouble::no_permission) break;
            return entry_mark_cause(trouble.entry);
        case MoveStep::remove:
        case MoveStep::replace:  // a placement's only: a move never replaces anything
            if (std::optional<WriteCause> cause = delete_cause(error, trouble.entry)) return cause;
            break;
    }
    // Another error on an entry inside the item is told with that entry.
    if (trouble.entry.native() == item.native()) return std::nullopt;
    return WriteCause{kind, fill_text(kEntryFailed, {path_text(trouble.entry), error.text()}), {}};
}

// A failed move of `item` to `target`, after what it made and left empty is gone again; for a
// folder put back from its copy, what stands where.
AppError move_failure(const KeepSession& keeps, const std::string& from, const fs::path& item,
                      const fs::path& target, const IoError& error, const MoveTrouble& trouble) {
    const std::size_t slash = from.rfind('/');
    const std::string name = slash == std::string::npos ? from : from.substr(slash + 1);
    std::optional<WriteCause> cause = entry_trouble_cause(item, trouble, error);
    if (trouble.undone) {
        if (!cause) cause = WriteCause{WriteTrouble::none, error.text(), {}};
        std::string message;
        if (!trouble.back_whole) {
            std::vector<std::string> left;
            for (const fs::path& path : trouble.at_source) {
                std::optional<std::vector<std::string>> place = place_of(keeps, path);
                left.push_back(place ? from_text(*place) : path_text(path));
            }
            message = fill_text(kCopySplit, {name, cause->clause, name, join_list(left),
                                             left.size() == 1 ? "is" : "are"});
        } else if (trouble.copy_whole) {
            message = fill_text(kCopyStays, {name, cause->clause, name});
        } else if (entry_exists(target)) {
            message = fill_text(kMoveUndonePartly, {name, cause->clause, name});
        } else {
            message = fill_text(kMoveUndone, {name, cause->clause, name});
        }
        AppError out = make_error(std::string(kKeepCode), std::move(message));
        out.fix = std::move(cause->fix);
        return out;
    }
    if (cause) {
        AppError out =
            make_error(std::string(kKeepCode), fill_text(kMoveOther, {name, cause->clause}));
        out.fix = std::move(cause->fix);
        return out;
    }
    std::string message;
    const WriteTrouble trouble_kind = write_trouble(error);
    if (trouble_kind != WriteTrouble::none) {
        const fs::path folder = folder_still_there(trouble_kind == WriteTrouble::no_space
                                                       ? parent_folder(target).value_or(target)
                                                       : unwritable_side(item, target));
        std::optional<WriteCause> folder_cause = write_cause(error, folder);
        if (trouble_kind == WriteTrouble::no_space) {
            // The room the next try asks for there: none within one drive.
            const std::optional<std::uint64_t> need = room_needed(item, target);
            const std::optional<std::uint64_t> free = free_space_near(folder);
            if (need && free && *free < *need)
                folder_cause->clause = room_shortfall_clause(path_text(folder), *free, *need);
        }
        AppError out =
            make_error(std::string(kKeepCode), fill_text(kMoveOther, {name, folder_cause->clause}));
        out.fix = std::move(folder_cause->fix);
        return out;
    }
    switch (error.os_code) {
        case EBUSY:
            message = fill_text(kMoveBusy, {name});
            break;
        case ENOSPC:
        case ENOSYS:
        case EOPNOTSUPP: {
            // The error's own text stands as a sentence of its own before the next one.
            std::string text = error.text();
            if (!text.ends_with('.')) text += '.';
            message = fill_text(kMoveOwnText, {name, text});
            break;
        }
        default:
            message = fill_text(kMoveOther, {name, error.text()});
            break;
    }
    return make_error(std::string(kKeepCode), std::move(message));
}

// Nothing in the batch but its list (and empty folders).
bool holds_only_list(const fs::path& batch) {
    std::vector<WalkEntry> entries;
    walk_entries(batch, entries);
    return entries.size() == 1 && entries[0].kind == EntryKind::file &&
           entries[0].path.native() == (batch / kKeptName).native();
}

// Takes away the batch that holds nothing: its list and the folders made for it (anything else
// found in it keeps it there).
void drop_batch(KeepSession& keeps) {
    if (!keeps.batch) return;
    (void)remove_and_prune(*keeps.batch, kKeptName);
    keeps.batch.reset();
    keeps.top_renames.clear();
}

// Writes the batch's kept.json; the error as the writer or the JSON writer gives it.
Expected<void, IoError> write_kept_list(const KeepSession& keeps) {
    // A batch that lists nothing is never written: it would look as if something was kept.
    if (!keeps.batch || keeps.kept.empty()) return {};
    // Paths go in as texts; a name that isn't UTF-8 is written with replacement characters
    // rather than keeping the player's file where it is in the way.
    std::vector<Kept> shown_list = keeps.kept;
    for (Kept& k : shown_list) k.to = fs::path(path_text(k.to));
    WriteResult<Json> list = kept_list_to_json(shown_list);
    if (!list) return fail(IoError::own(std::move(list).error()));
    Json doc = Json::object();
    doc["from"] = path_text(keeps.from);
    doc["kept"] = std::move(*list);
    return replace_file(*keeps.batch / kKeptName, to_pretty(doc),
                        Replacing{.suffix = kKeptWorkingSuffix, .hidden = true});
}

// A failed write of kept.json, naming `folder` where the cause is the drive's or the folder's.
AppError kept_list_error(const IoError& error, const fs::path& folder) {
    return error_from_write(std::string(kKeepCode), kWriteListContext, error, folder);
}

// The mod's folder in "Your files", below the app's folder.
fs::path keeps_rel(const KeepSession& keeps) {
    return fs::path(kYourFilesFolder) / keeps.folder.filename();
}

// What a batch folder's name takes at the most: a stamp and a number ("2026-03-01 18.05.09 UTC
// (999)"), with the separator before it.
constexpr std::size_t kBatchNameRoom = 40;
// What a reason and the numbers of one entry of kept.json take at the most, with its keys and
// indentation.
constexpr std::size_t kEntryRoom = 512;
// The worst a text grows as JSON: a control character written as \u00XX, or a byte that isn't
// UTF-8 as U+FFFD.
constexpr std::size_t kEscapedGrowth = 6;

// The files and the folders of an entry that moves whole (the entry itself counted), never
// through a link; depth-capped as the moves are.
void count_entries(const fs::path& path, std::uint64_t& files, std::uint64_t& folders, int depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ++files;
        return;
    }
    ++folders;
    if (depth >= 64) return;
    for (const std::string& name : list_folder_sorted(path).value_or(std::vector<std::string>{}))
        count_entries(path / name, files, folders, depth + 1);
}

}  // namespace

std::uint64_t batch_room_beyond_bytes(const KeepSession& keeps,
                                      const std::vector<fs::path>& items) {
    const std::uint64_t block = block_size_near(keeps.folder);
    const std::string to_base = path_text(keeps.folder);
    std::uint64_t list = kEntryRoom + kEscapedGrowth * path_text(keeps.from).size();
    std::uint64_t blocks = 0;
    std::vector<std::string> made;  // the folders made in the batch, by their place in it
    for (const fs::path& item : items) {
        if (inside_another(items, item)) continue;
        const std::vector<std::string> place =
            place_of(keeps, item).value_or(std::vector<std::string>{std::string()});
        const std::string rel = from_text(place);
        list += kEntryRoom + kEscapedGrowth * (rel.size() + to_base.size() + kBatchNameRoom +
                                               rel.size() + kBatchNameRoom);
        std::string prefix;
        for (std::size_t i = 0; i + 1 < place.size(); ++i) {
            prefix += "/" + place[i];
            if (std::find(made.begin(), made.end(), prefix) == made.end()) made.push_back(prefix);
        }
        // A copy from another drive: what is left of the last block of each file, and each folder.
        if (room_needed(item, keeps.folder / "x")) {
            std::uint64_t files = 0;
            std::uint64_t folders = 0;
            count_entries(item, files, folders, 0);
            blocks += files + folders;
        }
    }
    // Your files, the mod's folder in it and the batch when they are still to be made, and the
    // folders in the batch.
    blocks += made.size() + 1;
    if (!is_folder(keeps.folder)) blocks += 2;
    // kept.json and the working copy it is rewritten through stand side by side.
    return blocks * block + 2 * in_whole_blocks(list, block);
}

KeepSession open_keep(const fs::path& app_home, std::string_view mod_name, const fs::path& from) {
    KeepSession keeps;
    keeps.from = from;
    keeps.app_home = app_home;
    keeps.folder = app_home / kYourFilesFolder / std::string(mod_name);
    return keeps;
}

AppError keep_refusal(const fs::path& item, std::string_view clause, std::string fix,
                      KeepFrom from_place) {
    return keep_refusal(std::vector<fs::path>{item}, clause, std::move(fix), from_place);
}

AppError keep_refusal(const std::vector<fs::path>& items, std::string_view clause, std::string fix,
                      KeepFrom from_place) {
    std::vector<std::string> names;
    for (const fs::path& item : items)
        names.push_back(last_name_text(item).value_or(path_text(item)));
    const std::string_view form =
        from_place == KeepFrom::wrong_place ? kMoveOutOfWrongPlace : kMoveOther;
    AppError error = make_error(std::string(kKeepCode),
                                fill_text(form, {join_list(names), std::string(clause)}));
    error.fix = std::move(fix);
    return error;
}

namespace {

AppError keep_read_refusal(const fs::path& item, const IoError& error, const fs::path& path,
                           bool folder, KeepFrom from_place) {
    return keep_refusal(item, read_clause(error, path), read_fix(error, folder), from_place);
}

// A write probe of `folder` that failed, as a keep's refusal; none when it passed, or failed
// only for a full drive that the room check speaks of instead.
std::optional<AppError> keep_write_refusal(const fs::path& item, const fs::path& folder,
                                           FolderProbes& probes, bool full_drive_refuses,
                                           KeepFrom from_place) {
    std::optional<IoError> failed = probes.failure(folder);
    if (!failed || (!full_drive_refuses && write_trouble(*failed) == WriteTrouble::no_space))
        return std::nullopt;
    std::optional<WriteCause> cause = write_cause(*failed, folder);
    if (!cause) return keep_refusal(item, failed->text(), {}, from_place);
    return keep_refusal(item, cause->clause, std::move(cause->fix), from_place);
}

// The refusal of a keep whose entry at `path` (the item, or an entry in it) carries a mark that
// keeps it from being renamed or deleted; none when it carries none.
std::optional<AppError> keep_mark_refusal(const fs::path& item, const fs::path& path,
                                          KeepFrom from_place) {
    std::optional<WriteCause> marked = entry_mark_cause(path);
    if (!marked) return std::nullopt;
    return keep_refusal(item, marked->clause, std::move(marked->fix), from_place);
}

// The folder `folder` of the kept folder `item`, and every entry below it, as
// `keep_item_refusal` checks them.
std::optional<AppError> kept_folder_refusal(const fs::path& item, const fs::path& folder,
                                            bool across, FolderProbes& probes,
                                            bool full_drive_refuses, KeepFrom from_place) {
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names)
        return keep_read_refusal(item, folder_listing_error(folder), folder, true, from_place);
    // A folder that changes its parent rewrites its "..".
    if (folder.native() == item.native() || across) {
        if (auto marked = keep_mark_refusal(item, folder, from_place)) return marked;
        if (auto refused = keep_write_refusal(item, folder, probes, full_drive_refuses, from_place))
            return refused;
    }
    for (const std::string& name : *names) {
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (auto refused =
                    kept_folder_refusal(item, path, across, probes, full_drive_refuses, from_place))
                return refused;
            continue;
        }
        if (!across) continue;
        if (auto marked = keep_mark_refusal(item, path, from_place)) return marked;
        if (S_ISREG(st.st_mode)) {
            if (auto opened = open_regular_file(path, O_RDONLY | O_NOFOLLOW); !opened)
                return keep_read_refusal(item, opened.error(), path, false, from_place);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<AppError> keep_item_refusal(const fs::path& item, const fs::path& into,
                                          FolderProbes& probes, bool full_drive_refuses,
                                          KeepFrom from_place) {
    const fs::path from = parent_folder(item).value_or(item);
    if (auto refused = keep_write_refusal(item, from, probes, full_drive_refuses, from_place))
        return refused;
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return std::nullopt;
    const bool across = !on_same_drive(item, into);
    if (S_ISDIR(st.st_mode))
        return kept_folder_refusal(item, item, across, probes, full_drive_refuses, from_place);
    // A marked entry can't be renamed, nor deleted once copied.
    if (auto marked = keep_mark_refusal(item, item, from_place)) return marked;
    if (S_ISREG(st.st_mode) && across) {
        if (auto opened = open_regular_file(item, O_RDONLY | O_NOFOLLOW); !opened)
            return keep_read_refusal(item, opened.error(), item, false, from_place);
    }
    return std::nullopt;
}

std::optional<AppError> keep_in_the_way(const KeepSession& keeps,
                                        const std::vector<fs::path>& items, FolderProbes& probes) {
    if (items.empty()) return std::nullopt;
    auto make_refusal = [&keeps](const IoError& error, const fs::path& folder) {
        AppError refused =
            error_from_write(std::string(kKeepCode), kMakeFolderContext, error, folder);
        if (your_files_link(keeps.app_home, keeps.folder.filename().native()))
            refused.fix = std::string(kLinkFix);
        return refused;
    };
    if (std::optional<fs::path> link =
            your_files_link(keeps.app_home, keeps.folder.filename().native())) {
        return make_refusal(
            IoError::with_text(
                ELOOP, fill_text(kLinkInTheWay, {path_text(*link), shown_link_place(*link)})),
            keeps.folder);
    }
    // The deepest of the batch's folders that is there takes what is made below it.
    fs::path deepest = keeps.app_home;
    for (const fs::path& level : {keeps.app_home / kYourFilesFolder, keeps.folder}) {
        struct stat st {};
        if (::lstat(level.c_str(), &st) != 0) break;
        if (!S_ISDIR(st.st_mode)) {
            // A file where the folder goes is named with what to do about it.
            if (std::optional<WriteCause> cause = folder_place_cause(keeps.folder))
                return error_with_clause(std::string(kKeepCode), kMakeFolderContext, cause->clause,
                                         std::move(cause->fix));
            return make_refusal(IoError::from_errno(ENOTDIR), keeps.folder);
        }
        deepest = level;
    }
    if (std::optional<IoError> failed = probes.failure(deepest))
        return make_refusal(*failed, deepest);
    if (path_starts_with(canonical_or_given(keeps.folder), canonical_or_given(keeps.from))) {
        return make_error(std::string(kKeepInsideCode),
                          fill_text(kInside, {path_text(keeps.folder)}));
    }
    // The room the batch needs there: the moves from another drive together, each file's bytes
    // once and the margin a copy keeps to spare; and what the batch itself writes beside them,
    // its list first of all.
    std::uint64_t bytes = 0;
    std::vector<fs::path> copied;
    for (const fs::path& item : items) {
        const std::optional<std::uint64_t> need = room_needed(item, keeps.folder / "x");
        if (!need) continue;
        bytes += *need - kRoomMargin;
        copied.push_back(item);
    }
    const std::uint64_t beside = batch_room_beyond_bytes(keeps, items);
    const std::uint64_t need = copied.empty() ? beside : bytes + kRoomMargin + beside;
    const std::optional<std::uint64_t> free = free_space(deepest);
    if (!free || *free >= need) return std::nullopt;
    std::optional<WriteCause> cause = write_cause(IoError::from_errno(ENOSPC), deepest, need);
    if (copied.empty())
        return keep_refusal(items, cause ? cause->clause : std::string(),
                            cause ? std::move(cause->fix) : std::string(), keeps.from_place);
    return keep_refusal(copied, room_shortfall_clause(kYourFilesFolder, *free, need),
                        cause ? std::move(cause->fix) : std::string(), keeps.from_place);
}

Status write_kept(const KeepSession& keeps) {
    if (auto written = write_kept_list(keeps); !written)
        return fail(kept_list_error(std::move(written).error(), *keeps.batch));
    return {};
}

Result<fs::path> keep_files(KeepSession& keeps, const fs::path& item, std::string_view why) {
    std::optional<std::vector<std::string>> place = place_of(keeps, item);
    if (!place) {
        return fail(make_error(std::string(kKeepCode),
                               fill_text(kMoveOther, {path_text(item), std::string(kNoName)})));
    }
    if (!keeps.batch) {
        if (auto made = make_real_folders(keeps.app_home, keeps_rel(keeps), LinkInTheWay::refuse);
            !made) {
            AppError error = error_from_write(std::string(kKeepCode), kMakeFolderContext,
                                              made.error(), keeps.folder);
            if (your_files_link(keeps.app_home, keeps.folder.filename().native()))
                error.fix = std::string(kLinkFix);
            return fail(std::move(error));
        }
        if (path_starts_with(canonical_or_given(keeps.folder), canonical_or_given(keeps.from))) {
            return fail(make_error(std::string(kKeepInsideCode),
                                   fill_text(kInside, {path_text(keeps.folder)})));
        }
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        auto made = free_folder_name(keeps.app_home, keeps_rel(keeps), batch_stamp(now.tv_sec));
        if (!made) {
            if (made.error().os_code == 0)
                return fail(make_error(std::string(kKeepCode), std::string(kNoBatchName)));
            return fail(error_from_write(std::string(kKeepCode), kMakeFolderContext, made.error(),
                                         keeps.folder));
        }
        keeps.batch = *made;
    }
    const fs::path batch = *keeps.batch;
    // A batch that got nothing goes again when this keep fails; the answer then names the mod's
    // folder in Your files, which stays.
    auto named_folder = [&keeps]() { return keeps.batch ? *keeps.batch : keeps.folder; };
    const std::vector<fs::path> reserved = reserved_of(batch);
    std::vector<std::string>& parts = *place;
    const std::string from = from_text(parts);
    if (parts.size() >= 2 && (parts[0] == kKeptName || parts[0] == kKeptPart)) {
        auto renamed = keeps.top_renames.find(parts[0]);
        if (renamed == keeps.top_renames.end()) {
            fs::path free = free_file_name(batch / parts[0], reserved);
            renamed = keeps.top_renames.emplace(parts[0], free.filename().native()).first;
        }
        parts[0] = renamed->second;
    }
    fs::path beside;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) beside /= parts[i];
    // Only what this batch made or took in stands in it: a link on the way is a kept item.
    if (auto made = make_real_folders(batch, beside, LinkInTheWay::refuse); !made) {
        if (keeps.kept.empty()) drop_batch(keeps);
        return fail(error_from_write(std::string(kKeepCode), kMakeFolderContext, made.error(),
                                     named_folder()));
    }
    const fs::path target = free_file_name(batch / beside / parts.back(), reserved);

    keeps.kept.push_back(Kept{from, target, item_size(item), std::string(why), true});
    if (auto saved = write_kept_list(keeps); !saved) {
        keeps.kept.pop_back();
        if (keeps.kept.empty()) drop_batch(keeps);
        const AppError written = kept_list_error(std::move(saved).error(), named_folder());
        // The write's sentence ends once, before the one that follows it.
        AppError error =
            make_error(std::string(kKeepCode),
                       without_trailing_stops(written.message) + "." + std::string(kNothingMoved));
        // A full drive or one that can't be written has its own fix.
        error.fix = written.fix.empty() ? std::string(kListFix) : written.fix;
        return fail(std::move(error));
    }

    MoveTrouble trouble;
    IoStatus moved = move_safely(item, target, kYourFilesFolder, &trouble);
    if (!moved) {
        // A move leaves nothing at the target or the whole item (a folder moves whole or not at
        // all, and its empty folders are the player's): the folders made for it go again.
        for (fs::path up = beside; !up.empty() && remove_empty_folder(batch / up);)
            up = parent_folder(up).value_or(fs::path());
        if (!entry_exists(target)) {
            keeps.kept.pop_back();
        } else if (trouble.undone && trouble.copy_whole) {
            keeps.kept.back().moving = false;  // the whole item is in Your files
        }
        if (keeps.kept.empty()) {
            drop_batch(keeps);
        } else {
            (void)write_kept(keeps);
        }
        return fail(move_failure(keeps, from, item, target, moved.error(), trouble));
    }
    keeps.kept.back().moving = false;
    if (Status saved = write_kept(keeps); !saved) return fail(std::move(saved).error());
    kill_point(KillPoint::after_keep, target);
    return target;
}

void recover_keeps(const fs::path& folder) {
    if (std::optional<fs::path> above = parent_folder(folder))
        (void)clear_working_leftovers(*above);
    (void)clear_working_leftovers(folder);
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        const fs::path batch = folder / name;
        struct stat st {};
        if (::lstat(batch.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (const fs::path part = batch / kKeptPart; is_regular_file_at(part)) {
            // The list's working copy, unless a job still writes it.
            if (auto fd = open_regular_file(part, O_RDONLY | O_NOFOLLOW);
                fd && hold_working_file(fd->get()))
                (void)remove_file(part);
        } else {
            (void)remove_file(part);
        }
        std::optional<std::string> bytes = read_file_bytes(batch / kKeptName, kKeptCap);
        if (!bytes) {
            // A batch stopped before its list was first written holds nothing of anyone's.
            std::vector<WalkEntry> entries;
            walk_entries(batch, entries);
            if (entries.empty() && !entry_exists(batch / kKeptName))
                prune_empty_folders(batch, folder);
            continue;
        }
        ReadResult<Json> doc = parse_json_bytes(*bytes);
        if (!doc || !doc->is_object() || !doc->contains("kept")) continue;
        ReadResult<std::vector<Kept>> list = read_kept_list_value((*doc)["kept"]);
        if (!list) continue;
        bool kept_any = false;
        for (const Kept& entry : *list) {
            kept_any = kept_any || !entry.moving || entry_exists(entry.to);
            if (!entry.moving || !lies_in_folder(entry.to, batch) || entry_exists(entry.to))
                continue;
            const std::string file = split_path(entry.to).back();
            const fs::path beside = *parent_folder(entry.to);
            const fs::path work =
                beside / working_copy_name(file, kPartSuffix, 1, name_limit(beside));
            bool listed = false;
            for (const Kept& other : *list) listed = listed || other.to.native() == work.native();
            if (!listed && !clear_working_leftover(work)) (void)clear_working_folder(work);
        }
        // A batch whose moves never arrived (or that lists nothing) kept nothing: it goes, as
        // long as nothing but its list is in it.
        if (!kept_any && holds_only_list(batch)) (void)remove_and_prune(batch, kKeptName);
    }
}

void log_keep(const AppPaths& paths, const KeepSession& keeps) {
    if (Status saved = write_kept(keeps); !saved)
        append_app_log(paths, fill_text(kLogListFailed, {saved.error().message}));
    for (const Kept& k : keeps.kept) {
        append_app_log(paths, "keep: " + k.from + " -> " + path_text(k.to) + " (" + k.why + ", " +
                                  std::to_string(k.bytes) + " bytes)");
    }
}

std::optional<fs::path> your_files_link(const fs::path& app_home, std::string_view mod_name) {
    if (is_link_at(app_home) && !is_folder(app_home)) return app_home;
    const fs::path folder = app_home / kYourFilesFolder;
    for (const fs::path& place : {folder, folder / std::string(mod_name)}) {
        if (is_link_at(place)) return place;
    }
    return std::nullopt;
}

std::optional<fs::path> your_files_of(const fs::path& app_home, std::string_view mod_name) {
    const fs::path folder = app_home / kYourFilesFolder / std::string(mod_name);
    std::optional<std::vector<std::string>> names = list_folder_sorted(folder);
    if (!names || names->empty()) return std::nullopt;
    return folder;
}

std::string join_list(const std::vector<std::string>& texts) {
    switch (texts.size()) {
        case 0:
            return {};
        case 1:
            return texts[0];
        case 2:
            return texts[0] + " and " + texts[1];
        case 3:
            return texts[0] + ", " + texts[1] + " and " + texts[2];
        default:
            return texts[0] + ", " + texts[1] + ", " + texts[2] + " and " +
                   std::to_string(texts.size() - 3) + " more";
    }
}

std::string batch_stamp(std::int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds < 0 ? 0 : seconds);
    struct tm utc {};
    ::gmtime_r(&t, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d.%02d.%02d UTC", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

std::uint64_t item_size(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) return 0;
    std::uint64_t total = 0;
    if (std::optional<std::vector<std::string>> names = list_folder_sorted(path)) {
        for (const std::string& name : *names) total += item_size(path / name);
    }
    return total;
}

}  // namespace vantrel
