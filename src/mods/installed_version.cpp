/*
 * Finds which version of a mod is installed in its folder. The mod's own mod.json wins when its
 * "name" matches. Failing that, a folder holding any developer script gets no version. Otherwise
 * the app's install record supplies one, but only when it is complete, made for this folder and
 * still backed by a file on disk.
 */
#include "mods/installed_version.h"

#include "core/files/file_io.h"
#include "core/json.h"
#include "core/text_rules.h"
#include "mods/install_record.h"

namespace vantrel {

namespace {

constexpr std::string_view kModJson = "mod.json";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A mod's own declaration is a few lines; a bigger file is not read.
constexpr std::size_t kModJsonCap = 1024 * 1024;

std::optional<std::string> declared_version(const fs::path& mod_folder,
                                            const std::string& mod_name) {
    std::optional<std::string> text = read_file_bytes(mod_folder / kModJson, kModJsonCap);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    std::string_view body(*text);
    while (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    ReadResult<Json> value = parse_json_text(body);
    if (!value || !value->is_object()) return std::nullopt;
    auto name = value->find("name");
    auto version = value->find("version");
    // The name must match exactly, case included; the version is returned as written, without the
    // is_version check the record's version gets.
    if (name == value->end() || !name->is_string() || name->get<std::string>() != mod_name)
        return std::nullopt;
    if (version == value->end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

}  // namespace

std::optional<std::string> recorded_version(const fs::path& app_home, const std::string& mod_id,
                                            const fs::path& mod_folder) {
    std::optional<Seen> seen = read_install_record(app_home, mod_id);
    if (!seen || seen->unfinished || seen->slot.empty() || seen->slot != slot_text(mod_folder) ||
        seen->files.empty() || !is_folder(mod_folder) || !is_version(seen->version))
        return std::nullopt;
    bool has_mod_json = false;
    bool has_other = false;
    for (const SeenFile& file : seen->files) {
        // Compared with path keys, which are lower case, so a release file "Mod.json" also counts.
        // Only the other listed files are looked for on disk: with {"mod.json","a.gsc"} listed and
        // a.gsc present, the version is returned; with mod.json alone, none.
        if (file.path == kModJson) {
            has_mod_json = true;
        } else if (!has_other && is_regular_file_at(mod_folder / file.path)) {
            has_other = true;
        }
    }
    if (!has_mod_json || !has_other) return std::nullopt;
    return seen->version;
}

std::optional<std::string> find_installed_version(const fs::path& app_home,
                                                  const std::string& mod_id,
                                                  const fs::path& mod_folder,
                                                  const std::string& mod_name) {
    if (auto declared = declared_version(mod_folder, mod_name)) return declared;
    // Runs after the mod.json check, so a matching declaration still wins over developer scripts;
    // a record never does.
    if (!find_dev_scripts(mod_folder).empty()) return std::nullopt;
    return recorded_version(app_home, mod_id, mod_folder);
}

}  // namespace vantrel
