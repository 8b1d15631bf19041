/*
 * Reads single files out of a remote zip by HTTP range requests, never downloading the whole
 * archive. read_zip_index fetches the tail to find the end record, optionally follows the zip64
 * locator to the zip64 end record, checks where the central directory lies, then fetches and
 * parses it into a map of entry keys to sizes, offsets and methods. read_zip_entry looks a key up
 * in that index and issues one range request from the entry's local header. It adds a fixed slack
 * for the name and extra field, plus a second request when the header is longer. Each chunk passes
 * through an EntryStream, which skips the local header and feeds the stored bytes through an
 * EntryReader (copy or raw inflate) to the caller's sink.
 */
#include "mods/remote_zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "core/path_keys.h"

namespace vantrel {

namespace {

// Record signatures of the zip format, compared against the first four little-endian bytes at a
// record's start.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kLocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// A 32-bit size or offset holding all ones means the real value lives in zip64 data.
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
// Tag of the zip64 extended information block inside an entry's extra field.
constexpr std::uint16_t kZip64Tag = 0x0001;

constexpr std::uint64_t kTailSize = 65'558;  // 22-byte end record + a 65,535-byte comment + 1
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
// Fixed part of the zip64 end record; read_zip64_record reads the directory size at 40 and its
// offset at 48.
constexpr std::uint64_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// A local header whose name and extra field take at most 1,536 bytes arrives with its data.
constexpr std::uint64_t kLocalSlack = 30 + 1'536;
// No release needs a larger table of contents; a larger one is refused rather than held.
constexpr std::uint64_t kDirectoryCap = 64ull * 1024 * 1024;
// Size of the buffer each inflate call writes into before its output goes to the sink.
constexpr std::size_t kInflateOutput = 64 * 1024;

constexpr std::string_view kEndMissing = "the zip's end record is missing";
constexpr std::string_view kZip64Missing = "the zip's zip64 record is missing";
constexpr std::string_view kOutOfRange = "the zip's table of contents is out of range";
constexpr std::string_view kCutShort = "the zip's table of contents is cut short";
constexpr std::string_view kNotInZip = " is not in the release zip";
constexpr std::string_view kHeaderMissing = ": the zip's file header is missing";
constexpr std::string_view kPastEnd = ": the zip's table of contents points past its end";
constexpr std::string_view kMethodStart =
    "the zip packs a file in a way the app can't read (method ";

// Little-endian read of `width` bytes with no bounds check, so callers first make sure that at +
// width fits; bytes 0x01 0x02 read with width 2 give 0x0201 = 513.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(le(b, at, 2));
}
std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(le(b, at, 4));
}
std::uint64_t u64(std::string_view b, std::size_t at) {
    return le(b, at, 8);
}

// Saturating add: a = max - 3 and b = 5 give max instead of wrapping to 1, so later min() and
// range checks still see a huge value.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::string part_status_text(long status) {
    return "the file host answered " + std::to_string(status) + " to a part request";
}

std::string count_text(std::uint64_t got, std::uint64_t expected) {
    return std::to_string(got) + " of " + std::to_string(expected) + " bytes arrived";
}

// One range request, its body handed to `take` as it arrives: a 206 answer of exactly
// last - first + 1 bytes, else the texts of a part request. kSinkStopped when `take` stopped.
ZipStatus stream_range(const HttpAgent& agent, const std::string& url, std::uint64_t first,
                       std::uint64_t last, const std::function<bool(std::string_view)>& take) {
    // Callers pass last >= first; every range here is at least one byte.
    const std::uint64_t expected = last - first + 1;
    std::optional<std::string> head_error;
    std::uint64_t received = 0;
    bool stopped = false;
    GetOptions options;
    options.range = {first, last};
    // Capping the body at the asked length turns an overlong answer into a too_big error, reported
    // below as expected + 1 of expected bytes.
    options.max_body = expected;
    // Any status other than 206 is refused before the body: a 200 would mean the host ignored the
    // range and is sending the whole file.
    options.on_head = [&](const HttpResponse& head) {
        if (head.status >= 400)
            head_error = http_status_text(head.status);
        else if (head.status != 206)
            head_error = part_status_text(head.status);
        return !head_error;
    };
    options.on_chunk = [&](std::string_view chunk) {
        received += chunk.size();
        if (!take(chunk)) {
            stopped = true;
            return false;
        }
        return true;
    };
    auto response = agent.get(url, options);
    // The causes recorded by the callbacks are checked before the response, so a head refusal or a
    // sink stop is reported instead of whatever error the aborted get carries.
    if (head_error) return fail(std::move(*head_error));
    if (stopped) return fail(std::string(kSinkStopped));
    if (!response) {
        if (response.error().kind == HttpError::Kind::too_big)
            return fail(count_text(expected + 1, expected));
        return fail(std::move(response.error().text));
    }
    // A body that ended early passes the cap but fails here, for example 900 of 1000 bytes.
    if (received != expected) return fail(count_text(received, expected));
    return {};
}

}  // namespace

// Collects the whole range into memory; used for the tail, the zip64 record and the central
// directory.
ZipResult<std::string> get_range(const HttpAgent& agent, const std::string& url,
                                 std::uint64_t first, std::uint64_t last) {
    std::string bytes;
    auto streamed = stream_range(agent, url, first, last, [&](std::string_view chunk) {
        bytes.append(chunk);
        return true;
    });
    if (!streamed) return fail(std::move(streamed).error());
    return bytes;
}

// Example: "pack\files\mods\x\a.iwd" becomes "pack/files/mods/x/a.iwd"; "/files/mods/" is found at
// 4 and the key is "mods/x/a.iwd". A name starting "files/mods/" with no folder before it has no
// leading slash and gets no key.
std::optional<std::string> zip_entry_key(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.ends_with('/')) return std::nullopt;
    const std::size_t at = text.find("/files/mods/");
    if (at == std::string::npos) return std::nullopt;
    return text.substr(at + 7);  // from the "mods/" of "/files/mods/"
}

ZipResult<std::map<std::string, ZipEntry>> parse_central_directory(std::string_view bytes) {
    std::map<std::string, ZipEntry> entries;
    std::size_t pos = 0;
    // Walks fixed 46-byte headers; the break at the bottom keeps pos within the size, so this
    // subtraction never wraps. A record without the central signature ends the walk quietly.
    while (bytes.size() - pos >= kCentralSize) {
        if (u32(bytes, pos) != kCentralSignature) break;
        const std::size_t n = u16(bytes, pos + 28);
        const std::size_t x = u16(bytes, pos + 30);
        const std::size_t k = u16(bytes, pos + 32);
        // Name and extra field must fit; the comment length k is checked only after pos moves past
        // it.
        if (pos + kCentralSize + n + x > bytes.size()) return fail(std::string(kCutShort));

        ZipEntry entry;
        // Fixed central header offsets: method at 10, compressed size at 20, uncompressed size at
        // 24, local header offset at 42.
        entry.method = u16(bytes, pos + 10);
        entry.compressed_size = u32(bytes, pos + 20);
        entry.uncompressed_size = u32(bytes, pos + 24);
        entry.local_header_offset = u32(bytes, pos + 42);
        const std::string_view extra = bytes.substr(pos + kCentralSize + n, x);
        std::size_t at = 0;
        // Extra field blocks are a 2-byte tag, a 2-byte length and that many bytes; a block
        // claiming more than remains ends the walk.
        while (extra.size() - at >= 4) {
            const std::uint16_t tag = u16(extra, at);
            const std::size_t d = u16(extra, at + 2);
            if (extra.size() - at < 4 + d) break;
            if (tag == kZip64Tag) {
                std::size_t field = at + 4;
                const std::size_t end = at + 4 + d;
                // The zip64 block lists only the values marked all ones, in this order; with only
                // the offset marked, its first 8 bytes are the offset. A block too short for a
                // marked value leaves that value as the marker.
                for (std::uint64_t* value : {&entry.uncompressed_size, &entry.compressed_size,
                                             &entry.local_header_offset}) {
                    if (*value != kMarker32) continue;
                    if (end - field < 8) break;
                    *value = u64(extra, field);
                    field += 8;
                }
            }
            at += 4 + d;
        }

        // The name as UTF-8 text, every broken sequence replaced by U+FFFD.
        const std::string_view raw_name = bytes.substr(pos + kCentralSize, n);
        // Names that map to the same key keep the later record.
        if (auto key = zip_entry_key(component_text(raw_name)))
            entries.insert_or_assign(std::move(*key), entry);
        pos += kCentralSize + n + x + k;
        if (pos > bytes.size()) break;  // the comment runs past the end: nothing follows it
    }
    return entries;
}

// Scans backward from the last position where a 22-byte end record could start, so the match
// nearest the end wins; a tail shorter than 22 bytes is scanned from 0.
ZipResult<ZipDirectorySpot> find_end_record(std::string_view tail) {
    if (tail.size() < 4) return fail(std::string(kEndMissing));
    std::optional<std::size_t> end_at;
    for (std::size_t pos = tail.size() >= kEndSize ? tail.size() - kEndSize : 0;; --pos) {
        if (pos + 4 <= tail.size() && u32(tail, pos) == kEndSignature) {
            end_at = pos;
            break;
        }
        if (pos == 0) break;
    }
    // The directory size and offset fields end 20 bytes into the record, so at least 20 bytes must
    // follow the signature's start.
    if (!end_at || tail.size() - *end_at < 20) return fail(std::string(kEndMissing));

    ZipDirectorySpot spot;
    spot.size = u32(tail, *end_at + 12);
    spot.offset = u32(tail, *end_at + 16);
    // The zip64 locator is the 20 bytes right before the end record; its 8-byte field at +8 is the
    // absolute offset of the zip64 end record.
    if ((spot.size == kMarker32 || spot.offset == kMarker32) && *end_at >= kLocatorSize &&
        u32(tail, *end_at - kLocatorSize) == kLocatorSignature)
        spot.zip64_record_at = u64(tail, *end_at - kLocatorSize + 8);
    return spot;
}

ZipResult<ZipDirectorySpot> read_zip64_record(std::string_view record) {
    if (record.size() < kZip64EndSize || u32(record, 0) != kZip64EndSignature)
        return fail(std::string(kZip64Missing));
    ZipDirectorySpot spot;
    spot.size = u64(record, 40);
    spot.offset = u64(record, 48);
    return spot;
}

// offset > zip_size is tested first so zip_size - offset cannot wrap; with a zip of 100, offset 90
// and size 20, 20 > 10 is refused.
ZipStatus check_directory_place(const ZipDirectorySpot& spot, std::uint64_t zip_size) {
    if (spot.size == 0 || spot.offset > zip_size || spot.size > zip_size - spot.offset ||
        spot.size > kDirectoryCap)
        return fail(std::string(kOutOfRange));
    return {};
}

ZipResult<ZipIndex> read_zip_index(const HttpAgent& agent, const std::string& url,
                                   std::uint64_t size) {
    if (size == 0) return fail(std::string(kEndMissing));
    // A zip of 1,000 bytes is fetched whole from 0; one of 100,000 bytes from 34,442.
    const std::uint64_t first = size < kTailSize ? 0 : size - kTailSize;
    auto tail = get_range(agent, url, first, size - 1);
    if (!tail) return fail(std::move(tail).error());
    auto spot = find_end_record(*tail);
    if (!spot) return fail(std::move(spot).error());
    if (const auto record_at = spot->zip64_record_at) {
        // The 56-byte record must lie inside the zip, which also keeps record_at + 55 from
        // overflowing.
        if (*record_at >= size || size - *record_at < kZip64EndSize)
            return fail(std::string(kZip64Missing));
        auto record = get_range(agent, url, *record_at, *record_at + kZip64EndSize - 1);
        if (!record) return fail(std::move(record).error());
        spot = read_zip64_record(*record);
        if (!spot) return fail(std::move(spot).error());
    }
    if (auto placed = check_directory_place(*spot, size); !placed)
        return fail(std::move(placed).error());

    // check_directory_place guarantees a nonzero size, so last >= first here.
    auto directory = get_range(agent, url, spot->offset, spot->offset + spot->size - 1);
    if (!directory) return fail(std::move(directory).error());
    auto entries = parse_central_directory(*directory);
    if (!entries) return fail(std::move(entries).error());
    return ZipIndex{url, std::move(entries).value(), size};
}

struct EntryReader::Impl {
    std::uint16_t method = 0;
    z_stream stream{};
    // Set only after inflateInit2 succeeds, so the destructor calls inflateEnd just for a started
    // stream.
    bool inflating = false;
    // Set at the deflate stream's end; later feeds are ignored.
    bool ended = false;
    std::vector<unsigned char> out;

    ~Impl() {
        if (inflating) inflateEnd(&stream);
    }
};

EntryReader::EntryReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

ZipResult<EntryReader> entry_reader(std::uint16_t method) {
    if (method != 0 && method != 8)
        return fail(std::string(kMethodStart) + std::to_string(method) + ")");
    auto impl = std::make_unique<EntryReader::Impl>();
    impl->method = method;
    if (method == 8) {
        // Negative window bits request raw deflate with no zlib header, which is how zip entries
        // store method 8.
        if (inflateInit2(&impl->stream, -MAX_WBITS) != Z_OK)
            return fail(std::string("the decompressor couldn't start"));
        impl->inflating = true;
        impl->out.resize(kInflateOutput);
    }
    return EntryReader(std::move(impl));
}

ZipStatus EntryReader::feed(std::string_view stored, const ContentSink& sink) {
    Impl& r = *impl_;
    if (r.method == 0) {
        if (!stored.empty() && !sink(stored)) return fail(std::string(kSinkStopped));
        return {};
    }
    if (r.ended) return {};
    z_stream& s = r.stream;
    // zlib's next_in is not const; inflate only reads from it.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    s.avail_in = static_cast<uInt>(stored.size());
    while (true) {
        s.next_out = r.out.data();
        s.avail_out = static_cast<uInt>(r.out.size());
        const int rc = inflate(&s, Z_NO_FLUSH);
        const std::size_t produced = r.out.size() - s.avail_out;
        // Z_BUF_ERROR only means no progress was possible with this input, so it is not treated as
        // broken data.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return fail(std::string(s.msg != nullptr ? s.msg : zError(rc)));
        if (produced > 0 &&
            !sink(std::string_view(reinterpret_cast<const char*>(r.out.data()), produced)))
            return fail(std::string(kSinkStopped));
        if (rc == Z_STREAM_END) {
            r.ended = true;
            return {};
        }
        // A full output buffer may leave output pending, so the loop repeats. For example, 200 KiB
        // of output comes as three full 64 KiB passes and a fourth of 8 KiB with the input used
        // up, which returns.
        if (s.avail_out != 0 && (s.avail_in == 0 || produced == 0)) return {};
    }
}

EntryStream::EntryStream(EntryReader reader, std::uint64_t compressed_size, ContentSink sink)
    : reader_(std::move(reader)),
      data_left_(compressed_size),
      compressed_size_(compressed_size),
      sink_(std::move(sink)) {}

// State moves in order: gather the 30 header bytes, skip name and extra, feed data_left_ stored
// bytes, ignore the rest. A chunk may span several states, so the loop consumes it piece by piece.
bool EntryStream::take(std::string_view chunk) {
    while (!chunk.empty()) {
        if (header_.size() < kLocalSize) {
            const std::size_t n = std::min(kLocalSize - header_.size(), chunk.size());
            header_.append(chunk.substr(0, n));
            chunk.remove_prefix(n);
            // The signature is checked as soon as its 4 bytes are in, before the rest of the
            // header arrives.
            if (header_.size() >= 4 && u32(header_, 0) != kLocalSignature) {
                header_bad_ = true;
                return false;
            }
            if (header_.size() == kLocalSize)
                skip_ = std::uint64_t{u16(header_, 26)} + u16(header_, 28);
        } else if (skip_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, chunk.size()));
            skip_ -= n;
            chunk.remove_prefix(n);
        } else if (data_left_ > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, chunk.size()));
            auto fed = reader_.feed(chunk.substr(0, n), sink_);
            if (!fed) {
                failure_ = std::move(fed).error();
                return false;
            }
            data_left_ -= n;
            chunk.remove_prefix(n);
        } else {
            // Returning true keeps the request running; false would end it as a sink stop and fail
            // the read.
            return true;  // the slack past the entry's stored bytes
        }
    }
    return true;
}

// Example: name 20, extra 0, compressed 1,000 gives 30 + 20 + 1,000 = 1,050 bytes from the
// header's start.
std::optional<std::uint64_t> EntryStream::needed() const {
    if (header_.size() < kLocalSize) return std::nullopt;
    return add_capped(kLocalSize + std::uint64_t{u16(header_, 26)} + u16(header_, 28),
                      compressed_size_);
}

ZipStatus read_zip_entry(const ZipIndex& index, const HttpAgent& agent, const std::string& key,
                         const ContentSink& sink) {
    const auto found = index.entries.find(key);
    if (found == index.entries.end()) return fail(key + std::string(kNotInZip));
    const ZipEntry& entry = found->second;
    auto reader = entry_reader(entry.method);
    if (!reader) return fail(std::move(reader).error());

    const std::uint64_t offset = entry.local_header_offset;
    // With offset below the size, the min below stays above offset, so last >= offset.
    if (offset >= index.size) return fail(key + std::string(kPastEnd));
    // Example: offset 0, compressed 1,000, zip 5,000 gives min(5,000, 2,566) - 1 = 2,565.
    const std::uint64_t last =
        std::min(index.size, add_capped(add_capped(offset, entry.compressed_size), kLocalSlack)) -
        1;
    EntryStream stream(std::move(reader).value(), entry.compressed_size, sink);
    auto take = [&](std::string_view chunk) { return stream.take(chunk); };

    auto streamed = stream_range(agent, index.url, offset, last, take);
    // These are checked before the stream's status because stopping in take also makes
    // stream_range fail with kSinkStopped.
    if (stream.header_bad()) return fail(key + std::string(kHeaderMissing));
    if (stream.failure()) return fail(*stream.failure());
    if (!streamed) return fail(std::move(streamed).error());
    const std::optional<std::uint64_t> needed = stream.needed();
    // All asked bytes arrived, so no header means the zip ended less than 30 bytes after the
    // offset.
    if (!needed) return fail(key + std::string(kHeaderMissing));

    // stream_range verified that every asked byte arrived, so this is the full length of the first
    // range.
    const std::uint64_t got = last - offset + 1;
    if (got < *needed) {
        // The header was longer than the slack: the rest of the data in a second request.
        if (*needed > index.size - offset) return fail(key + std::string(kPastEnd));
        // The same EntryStream continues with its skip and data counts. For example, name and
        // extra of 2,000 and compressed 1,000 give needed 3,030, so bytes 2,566 to 3,029 after the
        // offset follow.
        streamed = stream_range(agent, index.url, offset + got, offset + *needed - 1, take);
        if (stream.failure()) return fail(*stream.failure());
        if (!streamed) return fail(std::move(streamed).error());
    }
    return {};
}

}  // namespace vantrel
