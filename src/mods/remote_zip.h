// Reading single files out of a release zip on the file host with HTTP range requests: the
// tail for the end record (and the zip64 record where there is one), the central directory,
// then one request per file (two when its local header is longer than the slack), its stored
// bytes streamed through raw inflate to the caller. Failures are plain texts that the
// downloader puts into its own messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vantrel {

// One entry of the central directory, zip64 values applied.
struct ZipEntry {
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;  // read, not used
    std::uint64_t local_header_offset = 0;
    std::uint16_t method = 0;
};

// A release zip's table of contents, by entry key.
struct ZipIndex {
    std::string url;
    std::map<std::string, ZipEntry> entries;
    std::uint64_t size = 0;  // as the release record states it
};

template <class T>
using ZipResult = Expected<T, std::string>;
using ZipStatus = Expected<void, std::string>;

// Receives a file's content in pieces; false stops the read.
using ContentSink = std::function<bool(std::string_view piece)>;

// What read_zip_entry answers when the sink stopped it; the sink knows why.
inline constexpr std::string_view kSinkStopped = "the reader stopped";

// The bytes first to last (both included) of the address: a 206 answer of exactly that length.
ZipResult<std::string> get_range(const HttpAgent& agent, const std::string& url,
                                 std::uint64_t first, std::uint64_t last);

// The zip's table of contents: the tail, the zip64 record when the end record points at one,
// and the central directory.
ZipResult<ZipIndex> read_zip_index(const HttpAgent& agent, const std::string& url,
                                   std::uint64_t size);

// The entries of a central directory that have a key; garbage after the last record ends it.
ZipResult<std::map<std::string, ZipEntry>> parse_central_directory(std::string_view bytes);

// Where a zip's central directory lies, as its end record (or zip64 record) says.
struct ZipDirectorySpot {
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> zip64_record_at;  // the zip64 record holds the real values
};

// The end record nearest the end of the zip's tail, and the zip64 locator right before it when
// a value is 0xFFFFFFFF: "the zip's end record is missing".
ZipResult<ZipDirectorySpot> find_end_record(std::string_view tail);
// The directory's size and offset from the 56 bytes of a zip64 record, or
// "the zip's zip64 record is missing".
ZipResult<ZipDirectorySpot> read_zip64_record(std::string_view record);
// "the zip's table of contents is out of range" for an empty directory or one past the zip.
ZipStatus check_directory_place(const ZipDirectorySpot& spot, std::uint64_t zip_size);

// An entry's name from "/files/mods/" on, with "/" for every backslash; none for a folder or a
// name outside such a folder.
std::optional<std::string> zip_entry_key(std::string_view name);

// Turns an entry's stored bytes into its content: method 0 as they are, method 8 through raw
// inflate. Decompressor errors come back from feed().
class EntryReader {
  public:
    ~EntryReader();
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;

    // Hands the content of these stored bytes to the sink. kSinkStopped when the sink said
    // stop; the decompressor's text when the data is broken. Bytes after the end of a deflate
    // stream are ignored.
    ZipStatus feed(std::string_view stored, const ContentSink& sink);

  private:
    friend ZipResult<EntryReader> entry_reader(std::uint16_t method);
    struct Impl;
    explicit EntryReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A reader for the method, or "the zip packs a file in a way the app can't read (method N)".
ZipResult<EntryReader> entry_reader(std::uint16_t method);

// One entry's bytes as they arrive from its local header on: the header checked, its name and
// extra field skipped, the stored bytes handed through the reader to the sink, the rest left.
class EntryStream {
  public:
    EntryStream(EntryReader reader, std::uint64_t compressed_size, ContentSink sink);
    // False when the header is no local header, the reader failed or the sink stopped.
    bool take(std::string_view chunk);
    bool header_bad() const { return header_bad_; }
    // The reader's failure (kSinkStopped when the sink stopped it).
    const std::optional<std::string>& failure() const { return failure_; }
    // The header's length with the stored bytes after it, once the header is in.
    std::optional<std::uint64_t> needed() const;

  private:
    EntryReader reader_;
    std::string header_;
    std::uint64_t skip_ = 0;
    std::uint64_t data_left_;
    std::uint64_t compressed_size_;
    ContentSink sink_;
    bool header_bad_ = false;
    std::optional<std::string> failure_;
};

// Streams the content of the entry with that key to the sink, straight from its range
// response(s), never holding the entry whole.
ZipStatus read_zip_entry(const ZipIndex& index, const HttpAgent& agent, const std::string& key,
                         const ContentSink& sink);

}  // namespace vantrel
