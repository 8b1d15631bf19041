// Reading a zip the way other tools do: `unzip -t` and Python's zipfile module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::testing {

// One entry as Python's zipfile reads it.
struct ZipListed {
    std::string name;
    std::uint32_t flags = 0;
    std::string extra;  // the extra field's bytes
    std::string date;   // "Y-M-D h:m:s"
    int method = -1;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::string data;  // the unpacked bytes
};

struct ZipListing {
    bool read = false;  // zipfile opened it
    std::string bad;    // the first entry whose CRC failed, empty when all passed
    std::string comment;
    std::vector<ZipListed> entries;
};

ZipListing python_zip_listing(const std::filesystem::path& zip);

// `unzip -t -q` of the zip: its exit status and output.
struct UnzipTest {
    int status = -1;
    std::string output;
};
UnzipTest unzip_test(const std::filesystem::path& zip);

}  // namespace vantrel::testing
