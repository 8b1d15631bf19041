/*
 * Builds the mod catalogue and routes commands to the owners of its entries. list_entries gathers
 * one entry per built-in mod, then the test entry from the document named by VANTREL_STANDIN, and
 * find_entry looks an id up in that list. resolve_mod turns a mod id into the built-in mod's paths
 * or into an owner and id pair. owner_call then answers for that pair, either from the test
 * document's canned answers or through area_call. Failures are refusals with a code, a message and
 * a fix.
 */
#include "commands/catalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/files/file_io.h"
#include "core/json.h"
#include "core/record_read.h"
#include "game/areas.h"
#include "mods/installed_version.h"

namespace vantrel {

namespace {

// The values that builtin_entry gives every built-in entry.
constexpr std::string_view kBuiltinKind = "release";
constexpr std::string_view kCoreOwner = "core";
constexpr std::string_view kStandinOwner = "standin";
constexpr std::string_view kOnlineMode = "online";
constexpr std::string_view kLanMode = "lan";

// The refusal texts; for the id "x", no_such_mod reads There is no mod "x" in the library.
constexpr std::string_view kNoSuchModLead = "There is no mod \"";
constexpr std::string_view kNoSuchModTail = "\" in the library.";
constexpr std::string_view kUseOneOf = "Use one of: ";
constexpr std::string_view kNoOwnerMiddle = "\" belongs to an area this app doesn't have (";
constexpr std::string_view kNoOwnerFix = "Get the newest app.";
constexpr std::string_view kNotSupportedLead = "The stand-in entry has no answer for \"";
constexpr std::string_view kNotSupportedFix = "Add one under answers in its file.";

// The owners whose entries a command can be routed to.
bool is_known_owner(std::string_view owner) {
    // "core", the owner of built-in entries, isn't among these, so an entry made by builtin_entry
    // is never routed to an owner.
    return owner == kStandinOwner || owner == "lan" || owner == "um";
}

}  // namespace

// The entry is built from the mod's own paths (paths_for_mod), and its installed version is looked
// up in that mod's application folder. It lists both modes, but list_entries keeps only "online".
Entry builtin_entry(const ModInfo& mod, const AppPaths& paths) {
    AppPaths own = paths_for_mod(paths, mod);
    Entry entry;
    entry.id = mod.id;
    entry.name = mod.name;
    entry.summary = mod.summary;
    entry.kind = std::string(kBuiltinKind);
    entry.owner = std::string(kCoreOwner);
    entry.game = mod.game;
    entry.slot = mod.folder;
    entry.modes = {std::string(kOnlineMode), std::string(kLanMode)};
    entry.lan_only = false;
    entry.installed = find_installed_version(own.app_home, mod.id, mod_folder(own), mod.name);
    entry.releases_page = mod.releases_page;
    entry.feed = mod.download_page;
    entry.extra = nullptr;
    entry.shelf = std::nullopt;
    return entry;
}

std::vector<Entry> list_entries(const AppPaths& paths) {
    std::vector<Entry> all;
    for (const ModInfo* mod : builtin_mods()) all.push_back(builtin_entry(*mod, paths));
    // read_standin has already checked that "entry" is an object, so at cannot miss; an entry that
    // read_entry_value rejects is left out.
    if (auto doc = read_standin()) {
        auto entry = read_entry_value(doc->at("entry"));
        if (entry) all.push_back(std::move(entry).value());
    }
    std::vector<Entry> kept;
    // Keeps the first entry of each id, so a test entry with a built-in mod's id is dropped. Each
    // kept entry's modes are cut to "online": {"online", "lan"} becomes {"online"}.
    for (Entry& entry : all) {
        bool seen = false;
        for (const Entry& k : kept) {
            if (k.id == entry.id) {
                seen = true;
                break;
            }
        }
        if (seen) continue;
        std::vector<std::string> modes;
        for (std::string& mode : entry.modes) {
            if (mode == kOnlineMode) modes.push_back(std::move(mode));
        }
        entry.modes = std::move(modes);
        kept.push_back(std::move(entry));
    }
    return kept;
}

Result<Entry> find_entry(const AppPaths& paths, std::string_view id) {
    std::vector<Entry> entries = list_entries(paths);
    for (const Entry& entry : entries) {
        if (entry.id == id) return entry;
    }
    // The fix lists every id in catalogue order, for example "Use one of: a, b." for entries a and
    // b.
    std::string message(kNoSuchModLead);
    message += id;
    message += kNoSuchModTail;
    std::string fix(kUseOneOf);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) fix += ", ";
        fix += entries[i].id;
    }
    fix += ".";
    return fail(make_refusal("no_such_mod", std::move(message), std::move(fix)));
}

std::optional<Json> read_standin() {
    const char* name = std::getenv(kStandinVariable);
    // Unset and empty both mean there is no test document.
    if (name == nullptr || *name == '\0') return std::nullopt;
    constexpr std::size_t kStandinFileCap = 4 << 20;  // canned answers, a few KiB
    // The limit is 4 << 20 bytes, that is 4 MiB. Unreadable text, bad JSON and a document of the
    // wrong shape all give none, the same as no document at all.
    auto text = read_text_file(name, kStandinFileCap);
    if (!text) return std::nullopt;
    auto doc = parse_json_text(*text);
    if (!doc) return std::nullopt;
    const Json& value = *doc;
    if (!value.is_object()) return std::nullopt;
    auto entry = value.find("entry");
    if (entry == value.end() || !entry->is_object()) return std::nullopt;
    // Only an entry whose owner is exactly "standin" makes the document count.
    auto owner = entry->find("owner");
    if (owner == entry->end() || !owner->is_string() ||
        owner->get_ref<const std::string&>() != kStandinOwner)
        return std::nullopt;
    return std::move(doc).value();
}

Result<ModTarget> resolve_mod(const AppPaths& paths, const std::optional<std::string>& mod_id) {
    const ModInfo& builtin = builtin_mod();
    // No id, an empty id, or the id of builtin_mod() all act on that one mod's paths, without
    // reading the catalogue.
    if (!mod_id || mod_id->empty() || *mod_id == builtin.id) {
        return ModTarget{paths_for_mod(paths, builtin)};
    }
    // Any other id, including other built-in mods, carries owner "core" and so ends in the
    // no_owner refusal below.
    auto entry = find_entry(paths, *mod_id);
    if (!entry) return fail(std::move(entry).error());
    if (is_known_owner(entry->owner)) return ModTarget{OwnedMod{entry->owner, entry->id}};
    std::string message = "\"" + *mod_id;
    message += kNoOwnerMiddle;
    message += entry->owner;
    message += ").";
    return fail(make_refusal("no_owner", std::move(message), std::string(kNoOwnerFix)));
}

Result<Json> owner_call(std::string_view owner, std::string_view operation,
                        std::string_view entry_id, const Json& args) {
    // A non-object args becomes an empty object. A "mod" key already in args is overwritten with
    // the entry's id.
    Json call_args = args.is_object() ? args : Json::object();
    call_args["mod"] = std::string(entry_id);
    // The test owner answers with the canned value stored under answers[operation], returned as it
    // is; call_args is not used.
    if (owner == kStandinOwner) {
        if (auto doc = read_standin()) {
            auto answers = doc->find("answers");
            if (answers != doc->end() && answers->is_object()) {
                // An answers value that isn't an object, or that has no key for the operation,
                // falls through to the not_supported refusal.
                auto answer = answers->find(std::string(operation));
                if (answer != answers->end()) return Json(*answer);
            }
        }
        std::string message(kNotSupportedLead);
        message += operation;
        message += "\".";
        return fail(
            make_refusal("not_supported", std::move(message), std::string(kNotSupportedFix)));
    }
    // Every other owner gets the arguments with "mod" set.
    return area_call(owner, operation, call_args);
}

}  // namespace vantrel
