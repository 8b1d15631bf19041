// The log bundle's own zip writer: each entry is compressed in memory (raw deflate, level 6)
// and written to the open file at once; the central directory follows when it is finished.
// It writes no data descriptors, ZIP64 records, extra fields, comments or encryption, and
// refuses what would need ZIP64 (4 GiB and more, 65,535 entries and more).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/files/file_io.h"

namespace vantrel {

// A local civil date and time.
struct LocalTime {
    std::int64_t year = 1970;
    std::uint32_t month = 1;   // 1 to 12
    std::uint32_t day = 1;     // 1 to 31
    std::uint32_t hour = 0;    // 0 to 23
    std::uint32_t minute = 0;  // 0 to 59
    std::uint32_t second = 0;  // 0 to 60
};

// The DOS date-time of the zip headers: the date half times 65,536 plus the time half. A year
// before 1980 is stored as 1980's field 0; one after 2107 as the field's last year.
std::uint32_t dos_time_of(const LocalTime& time);

struct WrittenEntry {
    std::string name;  // UTF-8
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t header_offset = 0;
};

struct ZipWriter {
    UniqueFd file;
    std::vector<WrittenEntry> entries;
    std::uint64_t written = 0;  // the offset of the next local header
    std::uint32_t dos_time = 0;
};

// A writer on the caller's open file, with one date-time for every entry.
ZipWriter zip_writer(UniqueFd file, std::uint32_t dos_time);

// Compresses and writes one entry. A failed add records nothing; what was written stays.
Expected<void, IoError> zip_add_file(ZipWriter& writer, std::string_view name,
                                     std::string_view data);

// Writes the central directory and the end record, then closes the file (also on failure).
Expected<void, IoError> zip_finish(ZipWriter writer);

}  // namespace vantrel
