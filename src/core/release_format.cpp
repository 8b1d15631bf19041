/*
 * Checks a downloaded release record against the version and mod folder the caller expects. Paths
 * are checked part by part under "mods/<folder>/", and download addresses must use https on the
 * maker's domain or a subdomain of the maker's or the storage domain. record_rule_failure returns
 * the first broken rule, either as an AppError for a bad path or as a short reason, and
 * check_record turns that reason into the record_invalid message. changelog_to_json writes a
 * changelog object, or null when there is none.
 */
#include "core/release_format.h"

#include "core/text_rules.h"

#include <unordered_map>
#include <unordered_set>

#include "vantrel/config.h"

namespace vantrel {

namespace {

constexpr std::string_view kBadPathCode = "record_bad_path";
constexpr std::string_view kBadFolderMessage = "The release names a bad mod folder: ";
constexpr std::string_view kOutsideMessage = "The release lists a file outside the mod folder: ";
constexpr std::string_view kBadNameMessage = "The release lists a file with a bad name: ";

constexpr std::string_view kRecordInvalidCode = "record_invalid";
constexpr std::string_view kRecordInvalidStart = "The release information for ";
constexpr std::string_view kRecordInvalidMiddle = " looks wrong (";
constexpr std::string_view kRecordInvalidEnd =
    "). Try again later, or get the newest app from Vantrel/kirv.";

constexpr std::string_view kFormatReason = "format ";
constexpr std::string_view kVersionReason = "it says version ";
constexpr std::string_view kFolderReason = "mod folder ";
constexpr std::string_view kNoFilesReason = "no files";
constexpr std::string_view kFingerprintReason = "fingerprint of ";
constexpr std::string_view kAddressReason = "address of ";
constexpr std::string_view kListedTwiceReason = " listed twice";
constexpr std::string_view kFileAndFolderReason = " listed as a file and as a folder";
constexpr std::string_view kNoModFfReason = "no mod.ff";
constexpr std::string_view kZipReason = "the zip's address";

std::string cat(std::string_view a, std::string_view b) {
    std::string out(a);
    out.append(b);
    return out;
}

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Rejects empty parts (from "//" or a trailing slash), "." and "..", control characters, and
// characters that Windows file names can't hold. A slash never reaches here, because parts are
// split on it.
bool is_good_part(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
        switch (c) {
            case '\\':
            case '*':
            case ':':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// 1 to 64 ASCII letters, digits, '-' or '_', so "my_mod-2" passes while "" and "a.b" fail.
bool is_folder_name(std::string_view folder) {
    if (folder.empty() || folder.size() > 64) return false;
    for (char c : folder) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

Result<std::string> check_release_path(std::string_view folder, std::string_view path) {
    if (!is_folder_name(folder)) {
        return fail(make_error(std::string(kBadPathCode), cat(kBadFolderMessage, folder)));
    }
    // For folder "zom", "mods/zom/maps/a.ff" leaves "maps/a.ff" as the inside path.
    const std::string prefix = "mods/" + std::string(folder) + "/";
    if (!path.starts_with(prefix)) {
        return fail(make_error(std::string(kBadPathCode), cat(kOutsideMessage, path)));
    }
    // Every part is checked and kept as written, so the inside path is the rest unchanged.
    const std::string_view rest = path.substr(prefix.size());
    std::size_t start = 0;
    // Checks each slash-separated part in turn; "mods/zom/" leaves an empty rest, whose single
    // empty part fails.
    while (true) {
        const std::size_t slash = rest.find('/', start);
        const std::string_view part =
            rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!is_good_part(part)) {
            return fail(make_error(std::string(kBadPathCode), cat(kBadNameMessage, path)));
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return std::string(rest);
}

bool is_file_host(std::string_view address) {
    constexpr std::string_view kScheme = "https://";
    if (!address.starts_with(kScheme)) return false;
    const std::string_view rest = address.substr(kScheme.size());
    const std::string host = ascii_lower(rest.substr(0, rest.find('/')));
    if (host.empty()) return false;
    // Only plain host-name characters: anything else ("?", "#", "@", "\", ":") would let the
    // text end in our domain while the request goes to another host.
    for (char c : host) {
        if (!is_host_char(c)) return false;
    }
    const std::string maker(config::maker_domain);
    const std::string storage(config::storage_domain);
    // The bare maker domain and its subdomains pass, but the storage domain passes only as a
    // subdomain.
    return host == maker || host.ends_with("." + maker) || host.ends_with("." + storage);
}

// Rules are checked in a fixed order and the first one broken is returned; nullopt means every
// rule held.
std::optional<RecordFault> record_rule_failure(const Record& record, std::string_view version,
                                               std::string_view folder) {
    if (record.schema != kReleaseSchema) return cat(kFormatReason, record.schema);
    if (record.version != version) return cat(kVersionReason, record.version);
    // The slot must equal a good folder name, and fs_game must be exactly "mods/<folder>"; both
    // failures give the same reason.
    if (!is_folder_name(folder) || record.slot != folder) return cat(kFolderReason, record.slot);
    if (record.fs_game != "mods/" + std::string(folder)) return cat(kFolderReason, record.slot);
    if (record.files.empty()) return std::string(kNoFilesReason);

    const std::string mod_ff = "mods/" + std::string(folder) + "/mod.ff";
    // Files and the folders on their way, by their paths in lower case as written.
    std::unordered_map<std::string, std::string> files;
    std::unordered_set<std::string> folders;
    bool has_mod_ff = false;
    for (const FileEntry& file : record.files) {
        auto inside = check_release_path(folder, file.path);
        if (!inside) return RecordFault(std::move(inside).error());
        if (!is_sha256_text(file.sha256)) return cat(kFingerprintReason, file.path);
        if (file.url && !is_file_host(*file.url)) return cat(kAddressReason, file.path);
        const std::string key = ascii_lower(file.path);
        if (!files.emplace(key, file.path).second) return cat(file.path, kListedTwiceReason);
        // One place can't be a file and a folder at once: such a release never downloads.
        if (folders.count(key) != 0) return cat(file.path, kFileAndFolderReason);
        // Every prefix before a slash is a folder: "mods/a/maps/b.ff" adds "mods", "mods/a" and
        // "mods/a/maps". An earlier file at one of them fails here, and a later file at an earlier
        // folder fails just above.
        for (std::size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            std::string way = key.substr(0, slash);
            if (auto listed = files.find(way); listed != files.end())
                return cat(listed->second, kFileAndFolderReason);
            folders.insert(std::move(way));
        }
        // Compared as written, so only an exact "mods/<folder>/mod.ff" counts.
        if (file.path == mod_ff) has_mod_ff = true;
    }
    if (!has_mod_ff) return std::string(kNoModFfReason);
    // The zip needs an allowed address and a nonzero size.
    if (!is_file_host(record.zip.url) || record.zip.size == 0) return std::string(kZipReason);
    return std::nullopt;
}

// Path faults pass through as their own AppError; any reason text is wrapped in the record_invalid
// message.
Status check_record(const Record& record, std::string_view version, std::string_view folder) {
    auto fault = record_rule_failure(record, version, folder);
    if (!fault) return {};
    if (auto* error = std::get_if<AppError>(&*fault)) return fail(std::move(*error));
    return fail(record_invalid_error(version, std::get<std::string>(*fault)));
}

// Version "1.2" with reason "no files" gives "The release information for 1.2 looks wrong (no
// files)." followed by the advice text.
AppError record_invalid_error(std::string_view version, std::string_view reason) {
    std::string message(kRecordInvalidStart);
    message.append(version);
    message.append(kRecordInvalidMiddle);
    message.append(reason);
    message.append(kRecordInvalidEnd);
    return make_error(std::string(kRecordInvalidCode), std::move(message));
}

Json changelog_to_json(const std::optional<Changelog>& changelog) {
    // No changelog is written as JSON null; otherwise all five keys are always present.
    if (!changelog) return nullptr;
    Json out = Json::object();
    out["summary"] = changelog->summary;
    out["added"] = changelog->added;
    out["changed"] = changelog->changed;
    out["fixed"] = changelog->fixed;
    out["known_issues"] = changelog->known_issues;
    return out;
}

}  // namespace vantrel
