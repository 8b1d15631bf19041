#include "game/scripts_aside.h"

#include <algorithm>

#include "core/app_log.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/safe_moves.h"
#include "core/files/walk_files.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "game/game_process.h"
#include "game/moved_stores.h"

namespace vantrel {

namespace {

constexpr std::string_view kStore = "set-aside";
constexpr std::string_view kRunning = "Close Black Ops II first, then try again.";
constexpr std::string_view kCantMakeFolder = "Couldn't make the set-aside folder";
constexpr std::string_view kCantSaveList = "Couldn't save the list of moved files";

fs::path game_storage(const AppPaths& paths) {
    return paths.plutonium_root / "storage/t6";
}

}  // namespace

std::vector<fs::path> find_custom_scripts(const AppPaths& paths) {
    const fs::path storage = game_storage(paths);
    std::vector<fs::path> scripts;
    walk_files(storage / "scripts", scripts);
    walk_files(storage / "raw", scripts);
    const fs::path scriptdata = storage / "raw/scriptdata";
    std::erase_if(scripts, [&](const fs::path& p) { return path_starts_with(p, scriptdata); });
    std::sort(scripts.begin(), scripts.end(), path_less);
    return scripts;
}

Result<std::uint64_t> move_scripts_aside(const AppPaths& paths) {
    std::vector<fs::path> scripts = find_custom_scripts(paths);
    if (scripts.empty()) return std::uint64_t{0};
    if (is_game_running(paths.plutonium_root))
        return fail(make_error("game_running", std::string(kRunning)));
    auto batch = free_folder_name(paths.app_home, kStore, store_stamp());
    if (!batch) return fail(error_from_io("set_aside", kCantMakeFolder, batch.error()));
    const fs::path storage = game_storage(paths);
    const fs::path list_file = *batch / kMovedList;
    std::vector<Moved> list;
    for (const fs::path& script : scripts) {
        if (!path_starts_with(script, storage)) continue;
        fs::path place;
        std::vector<std::string> parts = split_path(script);
        for (std::size_t i = split_path(storage).size(); i < parts.size(); ++i) place /= parts[i];
        fs::path target = free_file_name(*batch / place, {});
        // Only what this batch took in stands in it: a link on the way is a script set aside.
        if (auto made = make_folders_for_file(*batch, place, LinkInTheWay::refuse); !made)
            return fail(error_from_io("set_aside", kCantMakeFolder, made.error()));
        // Listed before it moves, so a failure or a kill between moves never leaves a moved
        // script unlisted; a script that can't be listed isn't moved.
        list.push_back(Moved{script, target});
        bool moved = save_moved_list(list_file, list) && move_safely(script, target);
        if (!moved) {
            list.pop_back();
            (void)save_moved_list(list_file, list);
        }
    }
    auto saved = save_moved_list(list_file, list);
    if (!saved) return fail(error_from_io("set_aside", kCantSaveList, saved.error()));
    return static_cast<std::uint64_t>(list.size());
}

Result<std::uint64_t> put_scripts_back(const AppPaths& paths) {
    const fs::path store = paths.app_home / kStore;
    std::vector<std::string> batches =
        list_folder_sorted(store).value_or(std::vector<std::string>{});
    std::stable_sort(batches.begin(), batches.end(),
                     [](const std::string& a, const std::string& b) {
                         return name_number_key(b) < name_number_key(a);
                     });
    std::uint64_t put_back = 0;
    for (const std::string& name : batches) {
        const fs::path batch = store / name;
        MovedListRead read = read_moved_list(batch);
        if (!read.readable) continue;
        if (!read.list) {
            // The only record of where these scripts came from: kept as it is.
            append_app_log(paths, "scripts back: " + component_text((batch / kMovedList).native()) +
                                      " isn't a list of moved files, so it was left as it is");
            continue;
        }
        std::vector<Moved> left;
        for (const Moved& entry : *read.list) {
            // A listed entry goes back only from its own batch into the script folders.
            if (script_put_back_refusal(entry, batch, paths.plutonium_root)) {
                append_app_log(paths, "scripts back: " + component_text(entry.from.native()) +
                                          " isn't a script place of this Plutonium folder, so it "
                                          "stays set aside");
                left.push_back(entry);
                continue;
            }
            if (!entry_exists(entry.from)) {
                auto moved = move_back(entry);
                if (moved) {
                    ++put_back;
                    continue;
                }
                append_app_log(paths, put_back_failed_line("scripts back: ", entry, moved.error()));
            }
            left.push_back(entry);
        }
        if (!left.empty()) {
            (void)save_moved_list(batch / kMovedList, left);
        } else {
            (void)remove_and_prune(batch, kMovedList);
        }
    }
    return put_back;
}

}  // namespace vantrel
