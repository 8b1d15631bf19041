/*
 * Writes a zip archive in one pass. zip_add_file computes each entry's CRC-32, raw-deflates the
 * whole entry in memory and writes its local header and data straight away, recording what the
 * central directory will need. zip_finish then writes that directory and the end record from the
 * recorded entries. The running `written` offset is where each local header lands and, at the end,
 * where the central directory starts, so every entry must be added before zip_finish, which
 * consumes the writer.
 */
#include "report/bundle_zip.h"

#include <zlib.h>

#include <cerrno>
#include <limits>

namespace vantrel {

namespace {

constexpr std::string_view kTooBig =
    "the zip would need ZIP64 records, which this writer doesn't write";
constexpr std::string_view kTooManyEntries = "the zip would hold too many entries for its format";
constexpr std::string_view kNameTooLong = "the entry name is too long for the zip format";
constexpr std::string_view kDeflateFailed = "the compressor failed";

// Record signatures and fixed header values of the zip format: version 20 as both made-by and
// needed-to-extract, the UTF-8 name flag (general purpose bit 11), and method 8, deflate.
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kDeflated = 8;
constexpr int kLevel = 6;

// 0xFFFFFFFF and 0xFFFF are the markers that send a reader to ZIP64 records.
constexpr std::uint64_t kMax32 = 0xFFFFFFFEu;
// At most 65,534 entries: zip_add_file refuses once the count reaches this value. Names may use
// the full 16-bit length, since that field has no ZIP64 marker.
constexpr std::uint64_t kMaxEntries = 0xFFFEu;
constexpr std::uint64_t kMaxName = 0xFFFFu;

// Low byte first, as every zip field is little-endian; put32 does the same over four bytes, so
// 0x04034B50 goes out as bytes 50 4B 03 04.
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

Expected<void, IoError> write_whole(int fd, std::string_view data) {
    if (int err = write_all(fd, data)) return fail(IoError::from_errno(err));
    return {};
}

// zlib's crc32 takes a uInt length, so the data is fed in chunks no longer than uInt's maximum;
// crc32(0, Z_NULL, 0) supplies the starting value.
std::uint32_t crc_of(std::string_view data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (!data.empty()) {
        const auto step =
            static_cast<uInt>(std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), step);
        data.remove_prefix(step);
    }
    return static_cast<std::uint32_t>(crc);
}

// Raw deflate (no zlib header or trailer) of all of `data`.
Expected<std::string, IoError> deflate_raw(std::string_view data) {
    // Negative window bits make zlib write raw deflate, the form a zip entry stores; memory level
    // 8 is zlib's default.
    z_stream z{};
    if (::deflateInit2(&z, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(IoError::own(std::string(kDeflateFailed)));
    std::string out;
    // deflateBound is the worst-case output size, so one Z_FINISH call has room to finish, and any
    // result other than Z_STREAM_END is treated as failure.
    out.resize(::deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = ::deflate(&z, Z_FINISH);
    // produced is read before deflateEnd, which frees the stream on the success and the failure
    // path alike.
    const std::size_t produced = out.size() - z.avail_out;
    ::deflateEnd(&z);
    if (rc != Z_STREAM_END) return fail(IoError::own(std::string(kDeflateFailed)));
    out.resize(produced);
    return out;
}

}  // namespace

// Seconds are stored halved, minutes from bit 5, hours from bit 11: 14:30:42 packs as 21 | 960 |
// 28672 = 29653. The date packs day, month from bit 5 and years since 1980 from bit 9, capped at
// 127.
std::uint32_t dos_time_of(const LocalTime& t) {
    const std::uint32_t time = (t.second / 2) | (t.minute << 5) | (t.hour << 11);
    std::uint32_t years = 0;
    if (t.year >= 1980)
        years = static_cast<std::uint32_t>(std::min<std::int64_t>(t.year - 1980, 127));
    const std::uint32_t date = t.day | (t.month << 5) | (years << 9);
    return (date & 0xFFFF) * 65536u + (time & 0xFFFF);
}

ZipWriter zip_writer(UniqueFd file, std::uint32_t dos_time) {
    ZipWriter writer;
    writer.file = std::move(file);
    writer.dos_time = dos_time;
    return writer;
}

Expected<void, IoError> zip_add_file(ZipWriter& writer, std::string_view name,
                                     std::string_view data) {
    // Every limit is checked before anything is written. A `written` above kMax32 means this
    // entry's header offset could not fit the central record's 32-bit field.
    if (name.size() > kMaxName) return fail(IoError::own(std::string(kNameTooLong)));
    if (writer.entries.size() >= kMaxEntries)
        return fail(IoError::own(std::string(kTooManyEntries)));
    // The deflate call takes one 32-bit length; anything that big is refused anyway.
    if (data.size() > kMax32 || writer.written > kMax32)
        return fail(IoError::own(std::string(kTooBig)));
    const std::uint32_t crc = crc_of(data);
    auto compressed = deflate_raw(data);
    if (!compressed) return fail(std::move(compressed).error());
    if (compressed->size() > kMax32) return fail(IoError::own(std::string(kTooBig)));

    // The local header is 30 fixed bytes plus the name, with the time half written before the date
    // half and no extra field.
    std::string header;
    header.reserve(30 + name.size());
    put32(header, kLocalSignature);
    put16(header, kVersion);
    put16(header, kUtf8Flag);
    put16(header, kDeflated);
    put16(header, static_cast<std::uint16_t>(writer.dos_time & 0xFFFF));
    put16(header, static_cast<std::uint16_t>(writer.dos_time >> 16));
    put32(header, crc);
    put32(header, static_cast<std::uint32_t>(compressed->size()));
    put32(header, static_cast<std::uint32_t>(data.size()));
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header.append(name);

    if (auto w = write_whole(writer.file.get(), header); !w) return w;
    if (auto w = write_whole(writer.file.get(), *compressed); !w) return w;
    // The entry is recorded only after both writes succeed; its header offset is `written` as it
    // stood before this add.
    writer.entries.push_back(
        WrittenEntry{std::string(name), compressed->size(), data.size(), crc, writer.written});
    writer.written += header.size() + compressed->size();
    return {};
}

Expected<void, IoError> zip_finish(ZipWriter writer) {
    // The descriptor is moved into a local, so this call owns it whether it returns early or
    // reaches close_now.
    UniqueFd file = std::move(writer.file);
    std::string central;
    for (const WrittenEntry& e : writer.entries) {
        put32(central, kCentralSignature);
        put16(central, kVersion);
        put16(central, kVersion);
        put16(central, kUtf8Flag);
        put16(central, kDeflated);
        put16(central, static_cast<std::uint16_t>(writer.dos_time & 0xFFFF));
        put16(central, static_cast<std::uint16_t>(writer.dos_time >> 16));
        put32(central, e.crc32);
        put32(central, static_cast<std::uint32_t>(e.compressed_size));
        put32(central, static_cast<std::uint32_t>(e.size));
        put16(central, static_cast<std::uint16_t>(e.name.size()));
        put16(central, 0);  // extra field length
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, static_cast<std::uint32_t>(e.header_offset));
        central.append(e.name);
    }
    // This is checked after the loop, because the directory's size is known only once every record
    // is built.
    if (writer.written > kMax32 || central.size() > kMax32)
        return fail(IoError::own(std::string(kTooBig)));
    std::string end;
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint16_t>(writer.entries.size()));
    put16(end, static_cast<std::uint16_t>(writer.entries.size()));
    put32(end, static_cast<std::uint32_t>(central.size()));
    // The directory offset is `written`, because the directory follows the last entry directly;
    // both entry counts are the same, with disk numbers zero.
    put32(end, static_cast<std::uint32_t>(writer.written));
    put16(end, 0);
    if (auto w = write_whole(file.get(), central); !w) return w;
    if (auto w = write_whole(file.get(), end); !w) return w;
    if (int err = file.close_now()) return fail(IoError::from_errno(err));
    return {};
}

}  // namespace vantrel
