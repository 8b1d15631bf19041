/*
 * Builds release data for tests: record text with one three-byte file, Record values computed from
 * (path, content) pairs, those contents written to disk, and the SeenFile that stat gives for a
 * file.
 */
#include "support/release_files.h"

#include <sys/stat.h>

#include "core/fingerprint.h"
#include "mods/install_record.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

std::string one_file_record_text(std::string_view version, const std::optional<Json>& changelog) {
    Json doc = {
        {"schema", "vantrel-release/1"},
        {"id", "kirv"},
        {"version", version},
        {"slot", "qm_transit_vorvin"},
        {"fs_game", "mods/qm_transit_vorvin"},
        {"files", Json::array({Json{{"path", "mods/qm_transit_vorvin/mod.ff"},
                                    {"size", 3},
                                    {"sha256", sha256_hex("abc")}}})},
        {"zip", Json{{"url", "https://dl.vantrel.ai/t6/kirv-" + std::string(version) + ".zip"},
                     {"size", 100},
                     {"sha256", ""}}},
    };
    // The changelog key is left out entirely when none is given.
    if (changelog) doc["changelog"] = *changelog;
    return doc.dump();
}

Record make_record(const std::string& name, const std::string& version, const std::string& slot,
                   const ReleaseContent& files) {
    Record record;
    record.schema = "vantrel-release/1";
    record.id = "kirv";
    record.name = name;
    record.version = version;
    record.slot = slot;
    record.fs_game = "mods/" + slot;
    // Each path is prefixed with mods/<slot>/ and total_size sums the content sizes, so files a =
    // "abc" and b = "de" give a total of 5.
    for (const auto& [path, content] : files) {
        record.files.push_back(
            FileEntry{"mods/" + slot + "/" + path, content.size(), sha256_hex(content), {}});
        record.total_size += content.size();
    }
    return record;
}

void write_release(const fs::path& folder, const ReleaseContent& files) {
    for (const auto& [path, content] : files) write_file(folder / path, content);
}

SeenFile seen_of(const fs::path& mod, const std::string& rel) {
    struct stat st {};
    ::stat((mod / rel).c_str(), &st);
    return SeenFile{rel, static_cast<std::uint64_t>(st.st_size), mtime_ns(st)};
}

}  // namespace vantrel::testing
