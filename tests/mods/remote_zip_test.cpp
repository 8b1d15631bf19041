/*
 * Tests the reader that lists and extracts a zip's mod files over HTTP range requests. The checks
 * cover how entry names map to keys, how central directory records and their zip64 extra fields
 * are parsed, and which compression methods are refused. They also cover how many requests an
 * index and each entry cost, and the error texts for broken zips and bad part replies. The helpers
 * build raw records byte by byte. The RemoteZip fixture routes HTTP through a test server and
 * reads back each request's Range header to count and check the spans asked for.
 */
#include "mods/remote_zip.h"

#include <gtest/gtest.h>

#include "support/release_zip.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::release_path;
using testing::ReleaseFile;
using testing::TestReply;
using testing::TestRequest;
using testing::TestServer;

// Appends the low `width` bytes of value, least significant first: value 0x0102 with width 2 gives
// bytes 02 01. Width 6 or 8 with value 0 fills several zero fields at once.
void put_le(std::string& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One central directory record.
std::string central(std::string_view name, std::uint16_t method, std::uint32_t csize,
                    std::uint32_t usize, std::uint32_t offset, std::string_view extra = "",
                    std::string_view comment = "") {
    // The fixed part written here is 46 bytes (4+6+2+8+4+4+2+2+2+8+4), followed by the name, extra
    // field and comment whose lengths it records.
    std::string out;
    put_le(out, 0x02014b50, 4);
    put_le(out, 0, 6);  // made by, needed, flags
    put_le(out, method, 2);
    put_le(out, 0, 8);  // time, date, crc
    put_le(out, csize, 4);
    put_le(out, usize, 4);
    put_le(out, name.size(), 2);
    put_le(out, extra.size(), 2);
    put_le(out, comment.size(), 2);
    put_le(out, 0, 8);  // disk, attributes
    put_le(out, offset, 4);
    out.append(name);
    out.append(extra);
    out.append(comment);
    return out;
}

// Extra field with header id 1 and a data size of 8 per value, so three values make a 28-byte
// block.
std::string zip64_block(std::vector<std::uint64_t> values) {
    std::string out;
    put_le(out, 1, 2);
    put_le(out, values.size() * 8, 2);
    for (auto v : values) put_le(out, v, 8);
    return out;
}

// Deterministic filler: the same n and seed always give the same bytes, taken from the top byte of
// each step of a linear congruential sequence.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s;
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

// Backslashes become slashes, names ending in a separator give no key, a files/mods with no folder
// before it gives no key, and only the first files/mods counts, as the last case shows.
TEST(ZipEntryKey, KeepsOnlyFilesUnderAFilesModsFolder) {
    struct Case {
        std::string name;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"kirv-0.1.4/files/mods/qm_transit_vorvin/mod.ff", "mods/qm_transit_vorvin/mod.ff"},
        {"kirv-0.1.4\\files\\mods\\qm_transit_vorvin\\mod.ff", "mods/qm_transit_vorvin/mod.ff"},
        {"kirv-0.1.4/files/mods/qm_transit_vorvin/", std::nullopt},
        {"kirv-0.1.4\\files\\mods\\qm\\", std::nullopt},
        {"files/mods/qm_transit_vorvin/mod.ff", std::nullopt},
        {"kirv-0.1.4/other/qm/mod.ff", std::nullopt},
        {"a/files/mods/b/files/mods/c", "mods/b/files/mods/c"},
    };
    for (const auto& c : cases) EXPECT_EQ(zip_entry_key(c.name), c.key) << c.name;
}

TEST(ParseCentralDirectory, ReadsZip64ValuesAndStopsAtGarbage) {
    // all64 marks all three 32-bit fields, so the block fills uncompressed size, compressed size
    // and offset in that order. offset64 marks only the offset, so its single value goes there.
    // short64 marks both sizes but supplies one value, so only the uncompressed size is filled.
    // The trailing text lacks a record signature and ends parsing.
    const std::string dir =
        central("k/files/mods/q/plain", 8, 10, 20, 30, "", "a comment") +
        central("k/files/mods/q/all64", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                zip64_block({5'000'000'000ull, 6'000'000'000ull, 7'000'000'000ull})) +
        central("k/files/mods/q/offset64", 8, 11, 12, 0xFFFFFFFF, zip64_block({9'000'000'000ull})) +
        central("k/files/mods/q/short64", 8, 0xFFFFFFFF, 0xFFFFFFFF, 1, zip64_block({1})) +
        central("k/files/mods/q/", 0, 0, 0, 0) + central("k/other/x", 0, 0, 0, 0) +
        central("k/files/mods/q/plain", 0, 1, 1, 2) +  // a later record for a key wins
        central("k/files/mods/q/bad\xff", 0, 0, 0, 3) +
        "garbage that is long enough to be read "
        "as a header if it were one...";
    auto entries = parse_central_directory(dir);
    ASSERT_TRUE(entries.ok()) << entries.error();
    // Five keys: plain, all64, offset64, short64 and the bad name. The folder and the non-mods
    // entry add none, and the second plain replaces the first.
    ASSERT_EQ(entries->size(), 5u);
    const ZipEntry& plain = entries->at("mods/q/plain");
    EXPECT_EQ(plain.method, 0);
    EXPECT_EQ(plain.local_header_offset, 2u);
    const ZipEntry& all = entries->at("mods/q/all64");
    EXPECT_EQ(all.uncompressed_size, 5'000'000'000ull);
    EXPECT_EQ(all.compressed_size, 6'000'000'000ull);
    EXPECT_EQ(all.local_header_offset, 7'000'000'000ull);
    const ZipEntry& offset = entries->at("mods/q/offset64");
    EXPECT_EQ(offset.compressed_size, 11u);
    EXPECT_EQ(offset.local_header_offset, 9'000'000'000ull);
    const ZipEntry& cut = entries->at("mods/q/short64");  // the block holds one value only
    EXPECT_EQ(cut.uncompressed_size, 1u);
    EXPECT_EQ(cut.compressed_size, 0xFFFFFFFFu);
    // The invalid byte is replaced by U+FFFD, encoded as ef bf bd.
    EXPECT_EQ(entries->count("mods/q/bad\xef\xbf\xbd"), 1u);

    EXPECT_TRUE(parse_central_directory("").ok());
    // 45 bytes is one short of a fixed record, so nothing is read and the map is empty rather than
    // an error.
    EXPECT_TRUE(parse_central_directory(std::string(45, 'x')).value().empty());
    const std::string record = central("k/files/mods/q/x", 0, 0, 0, 0, "extra");
    // Dropping the last byte of the extra field leaves a record whose declared lengths run past
    // the input.
    EXPECT_EQ(parse_central_directory(record.substr(0, record.size() - 1)).error(),
              "the zip's table of contents is cut short");
}

TEST(EntryReader, RefusesMethodsItCantRead) {
    auto reader = entry_reader(12);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error(), "the zip packs a file in a way the app can't read (method 12)");
}

class RemoteZip : public ::testing::Test {
  protected:
    // Every test's HTTP goes to the server's transport; TearDown resets it so later tests don't
    // reach this server.
    void SetUp() override { set_http_test_transport(server.transport()); }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    std::string serve_zip(const std::vector<ReleaseFile>& files, const testing::ZipShape& shape) {
        // Keeps the zip's bytes in `zip` so tests can compute sizes and byte ranges from them.
        zip = testing::make_release_zip(dir.path(), "0.1.0", files, shape);
        server.serve("/kirv-0.1.0.zip", zip);
        return server.url("/kirv-0.1.0.zip");
    }

    std::string read_entry(const ZipIndex& index, const std::string& key) {
        std::string content;
        // The callback returns true to keep receiving pieces; a failure is returned as "error: "
        // plus its text so one comparison checks either outcome.
        auto read = read_zip_entry(index, agent, key, [&](std::string_view piece) {
            content.append(piece);
            return true;
        });
        if (!read) return "error: " + read.error();
        return content;
    }

    std::vector<std::string> ranges() const {
        std::vector<std::string> out;
        for (const TestRequest& r : server.requests())
            out.push_back(r.header("range").value_or(""));
        return out;
    }

    static std::string range(std::uint64_t first, std::uint64_t last) {
        // Both ends are inclusive: range(0, 9) asks for ten bytes.
        return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
    }

    TestServer server{TestServer::Scheme::https, {"dl.vantrel.ai"}};
    testing::TempDir dir;
    HttpAgent agent = http_agent(5);
    std::string zip;
};

TEST_F(RemoteZip, EveryEntryComesOutWithOneRequestEach) {
    const std::vector<ReleaseFile> files = {
        {"mod.ff", pattern(300'000, 1) + std::string(200'000, 'z')},
        {"zone/big.raw", pattern(70'000, 2), true},
        {"maps/readme.txt", "read me\n"},
        {"maps/empty.txt", ""},
        {"win/named.gsc", "from a zip made on Windows"},
    };
    testing::ZipShape shape;
    // A comment of the largest size a 16-bit length allows puts the end record as far from the end
    // as it can be.
    shape.comment_size = 65'535;
    shape.backslash_rels = {"win/named.gsc"};
    const std::string url = serve_zip(files, shape);

    auto index = read_zip_index(agent, url, zip.size());
    ASSERT_TRUE(index.ok()) << index.error();
    EXPECT_EQ(index->entries.size(), files.size());
    EXPECT_EQ(index->entries.at(release_path("zone/big.raw")).method, 0);
    EXPECT_EQ(index->entries.at(release_path("mod.ff")).method, 8);
    auto after_index = ranges();
    ASSERT_EQ(after_index.size(), 2u);
    // The tail request spans the last 65,558 bytes, enough to hold the 22-byte end record behind a
    // 65,535-byte comment. The second request is the directory.
    EXPECT_EQ(after_index[0], range(zip.size() - 65'558, zip.size() - 1));

    for (const auto& file : files)
        EXPECT_EQ(read_entry(*index, release_path(file.rel)), file.content);
    // Each entry, stored or deflated, costs exactly one more request.
    EXPECT_EQ(ranges().size(), 2 + files.size());
    EXPECT_EQ(read_entry(*index, release_path("nothing")),
              "error: mods/qm_transit_vorvin/nothing is not in the release zip");
}

TEST_F(RemoteZip, Zip64AndSmallZipsAndLongHeaders) {
    std::string deep;
    // Seven 241-character folders make a name over 1,680 bytes long, so the entry's local header
    // is long.
    for (int i = 0; i < 7; ++i) deep += std::string(240, static_cast<char>('a' + i)) + "/";
    const std::vector<ReleaseFile> files = {
        {"mod.ff", pattern(5'000, 3)},
        {deep + "far.txt", "a long way down"},
    };
    testing::ZipShape shape;
    shape.zip64 = true;
    const std::string url = serve_zip(files, shape);
    ASSERT_LT(zip.size(), 65'558u);

    auto index = read_zip_index(agent, url, zip.size());
    ASSERT_TRUE(index.ok()) << index.error();
    auto seen = ranges();
    ASSERT_EQ(seen.size(), 3u);  // the tail, the zip64 record, the directory
    // A zip smaller than the tail window is fetched whole by the first request.
    EXPECT_EQ(seen[0], range(0, zip.size() - 1));

    EXPECT_EQ(read_entry(*index, release_path("mod.ff")), files[0].content);
    EXPECT_EQ(ranges().size(), 4u);
    EXPECT_EQ(read_entry(*index, release_path(deep + "far.txt")), files[1].content);
    // The long name makes its local header exceed the bytes read along with the data, so a second
    // request fetches the rest.
    EXPECT_EQ(ranges().size(), 6u);  // its header is longer than the slack: two requests
}

TEST_F(RemoteZip, ABrokenZipFailsWithItsText) {
    const std::string good =
        testing::make_release_zip(dir.path(), "0.1.0", {{"mod.ff", "x"}}, {true, 0, true, {}});
    // The locator points at the start of the zip, where the first local header stands.
    std::string bad_locator = good;
    // The zip64 locator is the 20 bytes before the end record, and its bytes 8 to 15 hold the
    // zip64 record's offset. Zeroing them points it at offset 0, where a local header stands
    // instead.
    const std::size_t end = bad_locator.rfind(std::string("PK\x05\x06", 4));
    for (int i = 0; i < 8; ++i) bad_locator[end - 20 + 8 + i] = 0;
    std::string out_of_range = testing::make_release_zip(dir.path(), "0.1.0", {{"mod.ff", "x"}});
    // With no comment the end record is the last 22 bytes. Its bytes 16 to 19 hold the directory's
    // start offset, and 0x7f7f7f7f puts that far past the file's end.
    const std::size_t plain_end = out_of_range.size() - 22;
    for (int i = 0; i < 4; ++i) out_of_range[plain_end + 16 + i] = static_cast<char>(0x7f);

    struct Case {
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {pattern(1'000, 4), "the zip's end record is missing"},
        {"PK", "the zip's end record is missing"},
        {bad_locator, "the zip's zip64 record is missing"},
        {out_of_range, "the zip's table of contents is out of range"},
    };
    for (const auto& c : cases) {
        server.serve("/broken.zip", c.body);
        auto index = read_zip_index(agent, server.url("/broken.zip"), c.body.size());
        ASSERT_FALSE(index.ok()) << c.text;
        EXPECT_EQ(index.error(), c.text);
    }
}

TEST_F(RemoteZip, PartRequestsGetExactlyTheirBytes) {
    const std::string body = pattern(100, 5);
    // This route replies 200 with the whole body, which a part request refuses.
    server.serve_ignoring_range("/whole", body);
    EXPECT_EQ(get_range(agent, server.url("/whole"), 10, 19).error(),
              "the file host answered 200 to a part request");
    for (int extra : {-1, 1, 5}) {
        server.handle("/odd", [&](const TestRequest&) {
            TestReply reply;
            reply.status = 206;
            // The 206 bodies are 9, 11 and 15 bytes long. The error reports 9, 11 and 11, so
            // counting stops one byte past the 10 asked for.
            reply.body = body.substr(10, 10 + extra);
            return reply;
        });
        EXPECT_EQ(get_range(agent, server.url("/odd"), 10, 19).error(),
                  std::to_string(10 + std::min(extra, 1)) + " of 10 bytes arrived");
    }
    server.reply("/gone", TestReply{404, {}, "", std::nullopt, false});
    EXPECT_EQ(get_range(agent, server.url("/gone"), 0, 1).error(),
              "the server answered with status 404");
    server.serve("/part", body);
    EXPECT_EQ(get_range(agent, server.url("/part"), 10, 19).value(), body.substr(10, 10));
}

TEST_F(RemoteZip, EntriesPointingOutsideTheZipFailThatFileOnly) {
    server.serve("/z", pattern(1'000, 6));
    // A hand-built index over 1,000 random bytes: no real zip is served, only the bounds and
    // header checks are exercised.
    ZipIndex index{server.url("/z"), {}, 1'000};
    // The largest 64-bit value, so the entry below carries values that would wrap around if added
    // together.
    const std::uint64_t huge = ~std::uint64_t{0};
    index.entries["mods/q/past"] = ZipEntry{10, 10, 1'000, 0};
    index.entries["mods/q/huge"] = ZipEntry{huge - 5, huge, huge - 3, 8};
    index.entries["mods/q/wrap"] = ZipEntry{huge, huge, 990, 0};
    index.entries["mods/q/nohead"] = ZipEntry{10, 10, 100, 0};
    EXPECT_EQ(read_entry(index, "mods/q/past"),
              "error: mods/q/past: the zip's table of contents points past its end");
    EXPECT_EQ(read_entry(index, "mods/q/huge"),
              "error: mods/q/huge: the zip's table of contents points past its end");
    EXPECT_EQ(read_entry(index, "mods/q/nohead"),
              "error: mods/q/nohead: the zip's file header is missing");
    std::string wrapped = pattern(990, 6);
    std::string header;
    put_le(header, 0x04034b50, 4);
    header.append(22, '\0');
    put_le(header, 0, 4);  // no name, no extra field
    // The 30-byte header is cut to its first 10 bytes. The entry at 990 then points at a signature
    // with too few bytes after it within the 1,000-byte body.
    wrapped += header.substr(0, 10);
    server.serve("/z", wrapped);
    // The index's size must match the new body for the bounds check to pass, leaving the header
    // check to fail.
    index.size = wrapped.size();
    EXPECT_EQ(read_entry(index, "mods/q/wrap"),
              "error: mods/q/wrap: the zip's file header is missing");
}

}  // namespace
}  // namespace vantrel
