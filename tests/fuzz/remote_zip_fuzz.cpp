// A release zip as the file host sends it: the end record found in the tail (with the zip64
// locator and record), the central directory's walk, and each entry's local header and stored
// bytes streamed through the reader in pieces of uneven size, as they come off the network.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "mods/remote_zip.h"

using namespace vantrel;
using fuzz::require;

namespace {

constexpr std::size_t kTail = 65'558;
constexpr std::uint64_t kZip64Record = 56;
constexpr std::uint64_t kOutputCap = 1 << 22;  // a small deflate stream may stand for a lot

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view zip = fuzz::bytes_of(data, size);
    (void)zip_entry_key(zip.substr(0, std::min<std::size_t>(zip.size(), 512)));
    if (zip.empty()) return 0;

    auto spot = find_end_record(zip.substr(zip.size() > kTail ? zip.size() - kTail : 0));
    if (!spot) return 0;
    if (const auto at = spot->zip64_record_at) {
        if (*at >= zip.size() || zip.size() - *at < kZip64Record) return 0;
        spot = read_zip64_record(zip.substr(*at, kZip64Record));
        if (!spot) return 0;
    }
    if (!check_directory_place(*spot, zip.size())) return 0;
    require(spot->size > 0 && spot->offset + spot->size <= zip.size(),
            "a directory that passes lies inside the zip");

    auto entries = parse_central_directory(zip.substr(spot->offset, spot->size));
    if (!entries) return 0;
    for (const auto& [key, entry] : *entries) {
        require(key.starts_with("mods/"), "an entry key begins with mods/");
        require(key.find('\\') == std::string::npos, "an entry key holds no backslash");
        require(!key.ends_with('/'), "a folder has no key");

        auto reader = entry_reader(entry.method);
        if (!reader) continue;
        if (entry.local_header_offset >= zip.size()) continue;
        std::uint64_t produced = 0;
        EntryStream stream(std::move(reader).value(), entry.compressed_size,
                           [&](std::string_view piece) {
                               produced += piece.size();
                               return produced <= kOutputCap;
                           });
        std::string_view rest = zip.substr(static_cast<std::size_t>(entry.local_header_offset));
        std::size_t step = 1;
        while (!rest.empty()) {
            const std::size_t n = std::min(rest.size(), step);
            if (!stream.take(rest.substr(0, n))) break;
            rest.remove_prefix(n);
            step = step * 3 % 8191 + 1;
        }
        if (const auto needed = stream.needed()) {
            require(*needed >= 30, "a local header is at least 30 bytes");
        }
    }
    return 0;
}
