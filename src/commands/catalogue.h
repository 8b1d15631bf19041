// The catalogue of mods: the built-in mod, the optional test entry, and the routing of a
// command to the entry's owner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/records.h"

namespace vantrel {

// An entry that another owner answers: the owner's name and the entry's id.
struct OwnedMod {
    std::string owner;
    std::string id;
};

// What a command acts on: the built-in mod (its paths) or an entry owned elsewhere.
struct ModTarget {
    std::variant<AppPaths, OwnedMod> target;

    bool is_builtin() const { return target.index() == 0; }
    const AppPaths& paths() const { return std::get<AppPaths>(target); }
    const OwnedMod& owned() const { return std::get<OwnedMod>(target); }
};

// The environment variable naming the test document.
inline constexpr const char* kStandinVariable = "VANTREL_STANDIN";

Entry builtin_entry(const ModInfo& mod, const AppPaths& paths);
// Built-in entries first, then the test entry; first of each id kept; modes only "online".
std::vector<Entry> list_entries(const AppPaths& paths);
Result<Entry> find_entry(const AppPaths& paths, std::string_view id);
// The whole test document, or none when it is absent or not one.
std::optional<Json> read_standin();
Result<ModTarget> resolve_mod(const AppPaths& paths, const std::optional<std::string>& mod_id);
Result<Json> owner_call(std::string_view owner, std::string_view operation,
                        std::string_view entry_id, const Json& args);

}  // namespace vantrel
