#include "game/moved_stores.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "core/file_io.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/record_write.h"
#include "core/safe_moves.h"
#include "game/guard_scan.h"

namespace vantrel {

namespace {

constexpr std::size_t kListCap = 64 * 1024 * 1024;
constexpr std::string_view kPartialLead = "Moved ";
constexpr std::string_view kPartialFix =
    "Close any program that has it open and make sure you may change that folder, then press "
    "Move them out again.";

constexpr std::string_view kWhyOutside =
    "the folder it came from is a link to a folder outside your Plutonium folder, and Put back "
    "puts files only into your plugins folder";
constexpr std::string_view kWhyNotKept =
    "what the app keeps of it isn't a file or a link it can put back";
constexpr std::string_view kWhyOurs =
    "its name or contents are those of the app's own offline files, which never go into your "
    "Plutonium folder";
constexpr std::string_view kWhyElsewhere =
    "it came from another Plutonium folder, and Put back puts scripts only into the Plutonium "
    "folder in use: choose that folder on This app to put it back there";
constexpr std::string_view kWhyGone =
    "the Plutonium folder it came from is gone, so Put back has no place to put it";
constexpr std::string_view kWhyTaken =
    "a file of that name is in your Plutonium folder now, and Put back never writes over it: "
    "move or rename that one, then press Put back again";

bool exists_here(const fs::path& path) {
    return entry_exists(path);
}

std::string why_text(const std::optional<std::string>& reason) {
    if (!reason) return {};
    if (*reason == "outside") return std::string(kWhyOutside);
    if (*reason == "not_kept") return std::string(kWhyNotKept);
    if (*reason == "ours") return std::string(kWhyOurs);
    if (*reason == "elsewhere") return std::string(kWhyElsewhere);
    if (*reason == "gone") return std::string(kWhyGone);
    return std::string(kWhyTaken);
}

// Where an item goes in the stamp folder: its path below the base, or its bare name.
fs::path place_in_store(const fs::path& item, const fs::path& base) {
    std::vector<std::string> parts = split_path(item);
    std::size_t depth = split_path(base).size();
    fs::path place;
    if (path_starts_with(item, base)) {
        for (std::size_t i = depth; i < parts.size(); ++i) place /= parts[i];
        return place;
    }
    if (!parts.empty()) {
        const std::string& last = parts.back();
        if (last != "/" && last != "." && last != "..") place = last;
    }
    return place;
}

}  // namespace

std::string store_stamp() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return std::to_string(seconds > 0 ? seconds : 0);
}

WriteResult<std::string> write_moved_list(const std::vector<Moved>& list) {
    auto json = list_to_json(list, moved_to_json);
    if (!json) return fail(std::move(json).error());
    return to_pretty(*json);
}

Expected<void, IoError> write_through_working_name(const fs::path& target, std::string_view bytes) {
    fs::path working = target.parent_path() / ("." + target.filename().native() + ".vantrel-new");
    return replace_file(target, working, bytes, true);
}

Expected<void, IoError> save_moved_list(const fs::path& list_file, const std::vector<Moved>& list) {
    auto text = write_moved_list(list);
    if (!text) return fail(IoError::own(text.error()));
    return write_through_working_name(list_file, *text);
}

MovedListRead read_moved_list(const fs::path& stamp_folder) {
    MovedListRead out;
    auto bytes = read_regular_file(stamp_folder / kMovedList, kListCap);
    if (!bytes) return out;
    out.readable = true;
    auto list = read_moved_list_bytes(*bytes);
    if (list) out.list = std::move(*list);
    return out;
}

Result<std::vector<Moved>> move_into_store(const std::vector<fs::path>& items, const fs::path& base,
                                           const fs::path& stamp_folder) {
    const fs::path list_file = stamp_folder / kMovedList;
    std::vector<Moved> list;
    std::vector<std::string> failures;
    for (const fs::path& item : items) {
        fs::path target = free_file_name(stamp_folder / place_in_store(item, base), {});
        list.push_back(Moved{item, target});
        std::optional<IoError> error;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = IoError::from_code(ec);
        } else if (auto saved = save_moved_list(list_file, list); !saved) {
            error = saved.error();
        } else if (auto moved = move_safely(item, target); !moved) {
            error = moved.error();
        }
        if (error) {
            list.pop_back();
            failures.push_back(shown_path(base, item) + " (" + error->text() + ")");
        }
        (void)save_moved_list(list_file, list);
    }
    if (failures.empty()) return list;
    if (list.empty()) (void)remove_and_prune(stamp_folder, kMovedList);
    std::string message(kPartialLead);
    message += std::to_string(list.size()) + " of " + std::to_string(items.size());
    message += " into the app's own folder; couldn't move ";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i > 0) message += ", ";
        message += failures[i];
    }
    message += ".";
    AppError error = make_error("move_out_partial", std::move(message));
    error.fix = std::string(kPartialFix);
    return fail(std::move(error));
}

std::optional<std::string> put_back_refusal(const Moved& entry, const fs::path& stamp_folder,
                                            const fs::path& home, const DeepRules& rules) {
    if (!lies_in_folder(entry.from, home)) return "outside";
    if (!lies_in_folder(entry.to, stamp_folder)) return "not_kept";
    struct stat st {};
    if (::lstat(entry.to.c_str(), &st) != 0) return "not_kept";
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "not_kept";
    if (classify_file(entry.to, rules)) return "ours";
    if (exists_here(entry.from)) return "taken";
    return std::nullopt;
}

std::optional<std::string> script_put_back_refusal(const Moved& entry, const fs::path& batch,
                                                   const fs::path& plutonium_root) {
    const fs::path storage = plutonium_root / "storage/t6";
    const bool script_place = (lies_in_folder(entry.from, storage / "scripts") ||
                               lies_in_folder(entry.from, storage / "raw")) &&
                              !is_inside(entry.from, storage / "raw/scriptdata");
    if (!script_place) {
        // The Plutonium folder it came from: the part of its path before storage/t6.
        std::vector<std::string> parts = split_path(entry.from);
        for (std::size_t i = parts.size(); i >= 2; --i) {
            if (parts[i - 2] == "storage" && parts[i - 1] == "t6") {
                return is_folder(join_components(parts, i - 2)) ? "elsewhere" : "gone";
            }
        }
        return "elsewhere";
    }
    if (!lies_in_folder(entry.to, batch)) return "not_kept";
    return std::nullopt;
}

std::vector<AsideEntry> aside_entries(const AppPaths& paths) {
    const fs::path& root = paths.plutonium_root;
    const DeepRules rules = compiled_deep_rules();
    std::vector<AsideEntry> out;
    for (std::string_view store : {"set-aside", "plugins-aside"}) {
        const bool plugins = store == "plugins-aside";
        auto stamps = list_folder_sorted(paths.app_home / store);
        if (!stamps) continue;
        for (const std::string& stamp : *stamps) {
            const fs::path folder = paths.app_home / store / stamp;
            MovedListRead read = read_moved_list(folder);
            if (!read.list) continue;
            for (const Moved& entry : *read.list) {
                if (!exists_here(entry.to)) continue;
                AsideEntry shown;
                shown.file = shown_path(root, entry.from);
                shown.kept = component_text(entry.to.native());
                shown.taken = exists_here(entry.from);
                if (plugins) {
                    shown.why = why_text(put_back_refusal(entry, folder, root / "plugins", rules));
                } else if (auto refused = script_put_back_refusal(entry, folder, root)) {
                    shown.why = why_text(refused);
                } else if (shown.taken) {
                    shown.why = std::string(kWhyTaken);
                }
                out.push_back(std::move(shown));
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const AsideEntry& a, const AsideEntry& b) {
        return std::tie(a.file, a.kept) < std::tie(b.file, b.kept);
    });
    return out;
}

}  // namespace vantrel
