/*
 * Reads a zip with two outside tools. A Python script run under python3 prints the zip's contents
 * as one JSON line, which is then parsed into a ZipListing. `unzip -t -q` supplies an exit status
 * and its output. Each child writes its output into its own temporary folder and gets at most 60
 * seconds.
 */
#include "support/zip_check.h"

#include "core/json.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

namespace {

// Byte fields are hex-encoded so that JSON can carry any bytes. testzip() gives the first bad name
// or None, which becomes "". After an exception the JSON is still printed, and "read" stays False
// if the zip never opened.
constexpr const char* kListScript = R"(
import json, sys, zipfile
out = {"read": False, "bad": "", "comment": "", "entries": []}
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        out["read"] = True
        out["bad"] = z.testzip() or ""
        out["comment"] = z.comment.hex()
        for i in z.infolist():
            out["entries"].append({
                "name": i.filename, "flags": i.flag_bits, "extra": i.extra.hex(),
                "date": "%d-%d-%d %d:%d:%d" % i.date_time, "method": i.compress_type,
                "crc": i.CRC, "csize": i.compress_size, "data": z.read(i).hex()})
except Exception as e:
    out["error"] = str(e)
print(json.dumps(out))
)";

// Turns each pair of hex digits into one byte, so "4142" becomes "AB". A lone last digit is
// dropped.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

ZipListing python_zip_listing(const std::filesystem::path& zip) {
    TempDir out;
    Child child({"/usr/bin/python3", "-c", kListScript, zip.string()}, current_environment(),
                out.path());
    ZipListing listing;
    // A non-zero status, or no status within 60 seconds, returns the empty listing with read
    // false.
    if (child.wait_for(std::chrono::seconds(60)) != 0) return listing;
    // Parses without throwing. Output that isn't JSON gives a value that isn't an object, so the
    // empty listing is returned.
    Json doc = Json::parse(child.stdout_text(), nullptr, false);
    if (!doc.is_object()) return listing;
    listing.read = doc["read"].get<bool>();
    listing.bad = doc["bad"].get<std::string>();
    listing.comment = from_hex(doc["comment"].get<std::string>());
    for (const Json& e : doc["entries"]) {
        listing.entries.push_back(
            ZipListed{e["name"].get<std::string>(), e["flags"].get<std::uint32_t>(),
                      from_hex(e["extra"].get<std::string>()), e["date"].get<std::string>(),
                      e["method"].get<int>(), e["crc"].get<std::uint32_t>(),
                      e["csize"].get<std::uint64_t>(), from_hex(e["data"].get<std::string>())});
    }
    return listing;
}

UnzipTest unzip_test(const std::filesystem::path& zip) {
    TempDir out;
    Child child({"unzip", "-t", "-q", zip.string()}, current_environment(), out.path());
    UnzipTest result;
    // Gets -2 when no exit status came back within the 60 seconds.
    result.status = child.wait_for(std::chrono::seconds(60)).value_or(-2);
    result.output = child.stdout_text() + child.stderr_text();
    return result;
}

}  // namespace vantrel::testing
