// A release record (release.json) from the download server: the record reader, then the
// rules a record must pass before anything in it is used, and the notes' JSON.
// Dictionary: json.dict
#include "core/app_paths.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "core/release_format.h"
#include "fuzz_support.h"

using namespace vantrel;
using fuzz::require;

namespace {

// Each file path is refused, and then its error must write as JSON, or is cut to the part inside
// "mods/<folder>/". With folder "x", "mods/x/a/b.gsc" must give "a/b.gsc".
void check_paths(const Record& record, std::string_view folder) {
    const std::string prefix = "mods/" + std::string(folder) + "/";
    for (const FileEntry& file : record.files) {
        auto inside = check_release_path(folder, file.path);
        if (!inside) {
            fuzz::error_writes(inside.error());
            continue;
        }
        require(prefix + *inside == file.path, "the inside path is the rest of the path");
        // No component of the inside path may be "." or "..", so the path can't climb above the
        // folder.
        for (const std::string& part : split_path_text(*inside)) {
            require(part != "." && part != "..", "an inside path never climbs");
        }
        require(!inside->empty() && !inside->starts_with("/"), "an inside path is relative");
        // An address that is_file_host accepts must use HTTPS; addresses it rejects aren't checked
        // here.
        if (file.url && is_file_host(*file.url)) {
            require(file.url->starts_with("https://"), "files come over HTTPS");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = read_record_bytes(fuzz::bytes_of(data, size));
    if (!record) {
        (void)record.error().text();
        return 0;
    }
    const std::string& folder = builtin_mod().folder;
    // The record is checked against its own version and against "1.0.0", so a record whose version
    // is not "1.0.0" also runs the mismatch path.
    for (std::string_view version :
         {std::string_view(record->version), std::string_view("1.0.0")}) {
        auto checked = check_record(*record, version, folder);
        if (!checked) fuzz::error_writes(checked.error());
    }
    // The paths are checked once under the built-in mod's folder and once under the slot the
    // record names, which can be any text the input holds.
    check_paths(*record, folder);
    check_paths(*record, record->slot);
    (void)fuzz::written(changelog_to_json(record->changelog));
    (void)fuzz::written(changelog_to_json(std::nullopt));
    // Notes write as JSON both with the record's changelog and with none.
    return 0;
}
