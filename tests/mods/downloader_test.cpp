/*
 * Tests for download_files and its helpers, run against an in-process TestServer that SetUp
 * installs as the HTTP transport and TearDown removes. The fixture builds Records through zipped
 * (a real zip served in memory or from disk) or record_of (files listed against any zip address),
 * and runs downloads through download, which collects every Progress report. The tests count
 * server requests per path to pin down how many fetches a run makes: zip index reads, per-file
 * reads and retries. They also check the staging folder for leftover ".part" files, symlinks and
 * untouched outside folders.
 */
#include "mods/downloader.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "core/record_read.h"
#include "support/release_files.h"
#include "support/release_zip.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::release_path;
using testing::ReleaseFile;
using testing::TestReply;
using testing::TestRequest;
using testing::TestServer;

// Each "download_failed" message checked below is these two pieces with "<name>: <reason>" between
// them.
constexpr std::string_view kFailStart = "A download didn't finish (";
constexpr std::string_view kFailEnd =
    "). Check your internet connection and press the button again: it picks up where it "
    "stopped.";

// Deterministic bytes: the seed is mixed once, then each byte is the top 8 bits of the 32-bit
// state after one multiply-add step (wrapping modulo 2^32). The same n and seed always give the
// same string, so another seed gives the "wrong bytes" of the same length.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s;
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

// Indices 0..n-1, to ask for every file in the record.
std::vector<std::size_t> all_of(const Record& record) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < record.files.size(); ++i) out.push_back(i);
    return out;
}

// Every ".part" file left anywhere under the folder.
std::vector<std::string> parts_under(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // Errors, such as a missing folder, end the walk through ec instead of throwing, so a folder
    // that doesn't exist gives an empty list.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".part") out.push_back(it->path().string());
    }
    return out;
}

// Each test gets a fresh server, temp folder, options and report list.
class Downloader : public ::testing::Test {
  protected:
    void SetUp() override {
        // Points download_files at the test server instead of the network.
        set_http_test_transport(server.transport());
        // Short waits keep the retries in the failure tests quick.
        options.waits = {10ms, 10ms, 10ms};
    }
    // Clears the transport so nothing after this fixture reaches this server.
    void TearDown() override { set_http_test_transport(std::nullopt); }

    // A record of the files, served from a zip made by the zip tool (or from `zip_body`).
    // A record of the files, served from a zip made by the zip tool (held in memory, or
    // streamed from a file on the disk under its own address).
    Record zipped(const std::vector<ReleaseFile>& files, const testing::ZipShape& shape = {},
                  bool from_disk = false) {
        // The zip is built in the temp folder. With from_disk it is written under "served" with a
        // random name and streamed from "/disk/..."; otherwise it is served from memory at
        // "/t6/...". The record gets the zip's true size.
        const std::string zip = testing::make_release_zip(dir.path(), "0.1.0", files, shape);
        std::string path = "/t6/kirv-0.1.0.zip";
        if (from_disk) {
            path = "/disk/kirv-0.1.0.zip";
            const fs::path file = dir / "served" / testing::letters_name(8);
            testing::write_file(file, zip);
            server.serve_file(path, file);
        } else {
            server.serve(path, zip);
        }
        return record_of(files, server.url(path), zip.size());
    }

    // A record listing the files, whose zip lies at that address.
    static Record record_of(const std::vector<ReleaseFile>& files, const std::string& zip_url,
                            std::uint64_t zip_size) {
        // Only the path and content of each file go into the record; any other ReleaseFile field
        // is dropped here.
        testing::ReleaseContent content;
        for (const auto& file : files) content.emplace_back(file.rel, file.content);
        Record record = testing::make_record("Grelmoor", "0.1.0", testing::kReleaseSlot, content);
        record.zip = ZipInfo{zip_url, zip_size, ""};
        return record;
    }

    Result<FetchCounts> download(const Record& record, std::vector<std::size_t> indices,
                                 std::vector<fs::path> others = {}) {
        // The callback takes the mutex because downloads of several files can be in flight at once
        // (the failure test holds one request open while another is retried), so reports may
        // arrive from several threads.
        return download_files(
            staging, record, indices, others,
            [&](Progress p) {
                std::lock_guard hold(progress_mutex);
                reports.push_back(std::move(p));
            },
            options);
    }

    std::size_t requests_for(std::string_view path) const {
        std::size_t n = 0;
        // Counts exact target matches only, over every request since the server started.
        for (const TestRequest& r : server.requests()) n += r.target == path;
        return n;
    }

    // An https server answering for the host used in every URL here.
    TestServer server{TestServer::Scheme::https, {"dl.vantrel.ai"}};
    testing::TempDir dir;
    // Staging sits a few folders deep, so download_files must create the missing parents.
    fs::path staging = dir / "apphome" / "downloads" / "zeroone";
    DownloadOptions options;
    std::mutex progress_mutex;
    std::vector<Progress> reports;
};

TEST_F(Downloader, AZippedReleaseLandsVerifiedWithOneRequestPerFile) {
    // Seven 240-character folder names make a path of about 1,700 characters, to exercise very
    // long paths.
    std::string deep;
    for (int i = 0; i < 7; ++i) deep += std::string(240, static_cast<char>('a' + i)) + "/";
    const std::vector<ReleaseFile> files = {
        {"mod.ff", pattern(400'000, 1) + std::string(700'000, 'z')},
        {"zone/big.raw", pattern(300'000, 2), true},
        {"maps/readme.txt", "read me\n"},
        {"maps/empty.txt", ""},
        {"win/named.gsc", "from a zip made on Windows"},
        {deep + "far.txt", "a long way down"},
    };
    // index_requests is how many reads the zip's index takes for that shape of zip.
    struct Shape {
        testing::ZipShape zip;
        std::size_t index_requests;
        bool from_disk = false;
    };
    // A comment of 65,535 bytes plus a name stored with backslashes; this shape reads the tail and
    // the directory, 2 requests.
    testing::ZipShape commented;
    commented.comment_size = 65'535;
    commented.backslash_rels = {"win/named.gsc"};
    // The zip64 shape, served from disk, needs one more read for the zip64 record, 3 requests.
    testing::ZipShape zip64;
    zip64.zip64 = true;
    // 1 ms timings so progress reports come often enough to check.
    options.timings.look = 1ms;
    options.timings.report = 1ms;
    for (const Shape& shape : {Shape{commented, 2}, Shape{zip64, 3, true}}) {
        // Each shape starts from an empty staging folder, so the second run downloads again
        // instead of resuming.
        fs::remove_all(staging);
        reports.clear();
        const Record record = zipped(files, shape.zip, shape.from_disk);
        // The server's log keeps growing across shapes, so requests are counted from here.
        const std::size_t before = server.requests().size();

        auto counts = download(record, all_of(record));
        ASSERT_TRUE(counts.ok()) << counts.error().message;
        EXPECT_EQ(counts->downloaded_files, files.size());
        // 400,000 + 700,000 for mod.ff, 300,000 for big.raw, then 8, 0, 26 and 15 bytes for the
        // small files.
        EXPECT_EQ(counts->downloaded_bytes, 1'100'000u + 300'000u + 8 + 26 + 15);
        EXPECT_EQ(counts->copied_files, 0u);
        EXPECT_EQ(counts->resumed_files, 0u);
        for (const auto& file : files)
            EXPECT_EQ(testing::read_file(staging / file.rel), file.content) << file.rel;
        EXPECT_TRUE(parts_under(staging).empty());
        // The tail, the zip64 record where there is one, the directory, then one request per
        // file and one more for the header longer than the slack.
        EXPECT_EQ(server.requests().size() - before, shape.index_requests + files.size() + 1);

        ASSERT_FALSE(reports.empty());
        std::uint64_t last_done = 0;
        // Reports must never go backwards, and each total must equal what was actually downloaded.
        for (const Progress& p : reports) {
            EXPECT_EQ(p.stage, "download");
            EXPECT_EQ(p.total, counts->downloaded_bytes);
            EXPECT_GE(p.done, last_done);
            EXPECT_TRUE(p.text.starts_with("Downloading ")) << p.text;
            last_done = p.done;
        }
    }
}

TEST_F(Downloader, FilesWithTheirOwnAddressNeverTouchTheZip) {
    const std::vector<ReleaseFile> files = {{"mod.ff", pattern(5'000, 3)}};
    // The zip size of 100 is never used: the one file has its own URL, and the zip must get no
    // request.
    Record record = record_of(files, server.url("/t6/kirv-0.1.0.zip"), 100);
    record.files[0].url = server.url("/files/mod.ff");
    server.serve("/files/mod.ff", files[0].content);
    auto counts = download(record, {0});
    ASSERT_TRUE(counts.ok()) << counts.error().message;
    EXPECT_EQ(testing::read_file(staging / "mod.ff"), files[0].content);
    EXPECT_EQ(requests_for("/t6/kirv-0.1.0.zip"), 0u);
}

TEST_F(Downloader, EachFaultFailsTheRunWithItsTextAndLeavesNoPart) {
    const std::string content = pattern(600'000, 4);
    const std::vector<ReleaseFile> files = {{"mod.ff", content}};
    struct Case {
        std::string name;
        std::function<void()> arrange;
        // With an empty error, only the prefix and suffix of the message are checked.
        std::string error;  // after "mod.ff: "; empty: the HTTP client's own text
        bool from_zip = false;
    };
    const Case cases[] = {
        {"404",
         [&] {
             server.reply("/files/mod.ff", TestReply{404, {}, "", std::nullopt, false});
         },
         "the server answered with status 404"},
        {"longer", [&] { server.serve("/files/mod.ff", content + "x"); },
         "the file is bigger than the release says"},
        {"shorter", [&] { server.serve("/files/mod.ff", content.substr(1)); },
         "only 599999 of 600000 bytes arrived"},
        {"wrong bytes", [&] { server.serve("/files/mod.ff", pattern(600'000, 5)); },
         "its fingerprint doesn't match the release"},
        {"cut", [&] { server.cut_short("/files/mod.ff", content.substr(0, 1000), 600'000); }, ""},
        {"stall",
         [&] {
             // The read timeout is cut on a copy of the transport; the expected text names that
             // 300.
             auto transport = server.transport();
             transport.read_timeout_ms = 300;
             set_http_test_transport(transport);
             server.stall("/files/mod.ff", content.substr(0, 100), 600'000);
         },
         "no data came from the server for 300 milliseconds"},
        {"200 to a part request",
         [&] {
             const std::string zip = testing::make_release_zip(dir.path(), "0.1.0", files);
             // The handler is copied into the server, so the call count lives in a shared int.
             auto seen = std::make_shared<int>(0);
             server.handle("/t6/kirv-0.1.0.zip", [zip, seen](const TestRequest& request) {
                 TestReply reply;
                 // The Range header looks like "bytes=first-last"; substr(6) skips "bytes=".
                 const std::string range = request.header("range").value_or("");
                 const auto dash = range.find('-');
                 const std::uint64_t first = std::stoull(range.substr(6, dash - 6));
                 const std::uint64_t last = std::stoull(range.substr(dash + 1));
                 if (++*seen <= 2) {  // the tail and the directory
                     reply.status = 206;
                     reply.body = zip.substr(first, last - first + 1);
                 } else {
                     // Later range requests get the whole zip with the reply's default status
                     // instead of a part.
                     reply.body = zip;
                 }
                 return reply;
             });
         },
         "the file host answered 200 to a part request", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the normal transport, so the stall case's short timeout doesn't carry over to
        // later cases.
        set_http_test_transport(server.transport());
        fs::remove_all(staging);
        c.arrange();
        Record record = record_of(
            files, server.url("/t6/kirv-0.1.0.zip"),
            c.from_zip ? testing::make_release_zip(dir.path(), "0.1.0", files).size() : 100);
        if (!c.from_zip) record.files[0].url = server.url("/files/mod.ff");
        const std::size_t before = requests_for("/files/mod.ff");
        auto counts = download(record, {0});
        // Lets the stalled handler finish once the run has already given up.
        server.release_stalls();
        ASSERT_FALSE(counts.ok());
        const AppError& e = counts.error();
        EXPECT_EQ(e.code, "download_failed");
        EXPECT_EQ(e.fix, "");
        EXPECT_FALSE(e.refused);
        EXPECT_TRUE(e.details.is_null());
        if (!c.error.empty()) {
            EXPECT_EQ(e.message,
                      std::string(kFailStart) + "mod.ff: " + c.error + std::string(kFailEnd));
        } else {
            EXPECT_TRUE(e.message.starts_with(std::string(kFailStart) + "mod.ff: ")) << e.message;
            EXPECT_TRUE(e.message.ends_with(kFailEnd)) << e.message;
        }
        if (!c.from_zip) {
            // A file with its own URL is asked for 3 times before its fault ends the run.
            EXPECT_EQ(requests_for("/files/mod.ff") - before, 3u);
        }
        EXPECT_TRUE(parts_under(staging).empty());
        // A failed file leaves neither its ".part" nor a final file.
        EXPECT_FALSE(fs::exists(staging / "mod.ff"));
    }
}

TEST_F(Downloader, OneFailedFileStopsTheOthersAndOnlyItsErrorShows) {
    const std::vector<ReleaseFile> files = {{"mod.ff", pattern(2'000'000, 6)},
                                            {"maps/missing.txt", "never comes"}};
    // Both files have their own URLs, so the zip at this address is never read.
    Record record = record_of(files, server.url("/t6/kirv-0.1.0.zip"), 100);
    record.files[0].url = server.url("/files/mod.ff");
    record.files[1].url = server.url("/files/missing.txt");
    // The missing file fails only once the big one has been asked for, and the big file's
    // answer comes only after the other has failed for good.
    auto big_asked = std::make_shared<std::atomic<bool>>(false);
    auto missing_asked = std::make_shared<std::atomic<int>>(0);
    // Polls for at most 500 × 10 ms, 5 seconds, so a broken order ends as a failed check instead
    // of a hang.
    auto wait_until = [](const std::function<bool()>& ready) {
        for (int i = 0; i < 500 && !ready(); ++i) std::this_thread::sleep_for(10ms);
    };
    // Each try at the missing file waits for mod.ff's request, then answers 404.
    server.handle("/files/missing.txt", [=](const TestRequest&) {
        wait_until([&] { return big_asked->load(); });
        missing_asked->fetch_add(1);
        return TestReply{404, {}, "", std::nullopt, false};
    });
    // mod.ff's one request waits for all 3 tries at the missing file, then 200 ms more, so the run
    // has already failed before any of mod.ff's bytes arrive.
    server.handle("/files/mod.ff", [=](const TestRequest&) {
        big_asked->store(true);
        wait_until([&] { return missing_asked->load() == 3; });
        std::this_thread::sleep_for(200ms);
        TestReply reply;
        reply.body = files[0].content;
        return reply;
    });
    auto counts = download(record, {0, 1});
    ASSERT_FALSE(counts.ok());
    // Only the failed file's error is shown, and it is named "missing.txt", not
    // "maps/missing.txt".
    EXPECT_EQ(counts.error().message, std::string(kFailStart) +
                                          "missing.txt: the server answered with status 404" +
                                          std::string(kFailEnd));
    EXPECT_EQ(requests_for("/files/missing.txt"), 3u);
    EXPECT_EQ(requests_for("/files/mod.ff"), 1u);  // stopped, not tried again
    EXPECT_FALSE(fs::exists(staging / "mod.ff"));
    EXPECT_TRUE(parts_under(staging).empty());
}

TEST_F(Downloader, TheZipsTableOfContentsIsReadOncePerRun) {
    const std::vector<ReleaseFile> files = {
        {"mod.ff", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "d"}, {"e.txt", "e"}};
    // 5,000 random bytes stand in for the zip, so no end record is found.
    server.serve("/t6/kirv-0.1.0.zip", pattern(5'000, 7));
    const Record broken = record_of(files, server.url("/t6/kirv-0.1.0.zip"), 5'000);
    auto counts = download(broken, all_of(broken));
    ASSERT_FALSE(counts.ok());
    EXPECT_TRUE(counts.error().message.ends_with(
        ": the release zip: the zip's end record is missing" + std::string(kFailEnd)))
        << counts.error().message;
    // The broken index is read once for all five files, not once per file.
    EXPECT_EQ(requests_for("/t6/kirv-0.1.0.zip"), 1u);

    // A good table of contents, but none of the files is in the zip.
    const Record good = zipped({{"mod.ff", "other"}});
    Record wanted = good;
    // The good zip's address and size, with the five files that aren't in it.
    wanted.files = broken.files;
    const std::size_t before = requests_for("/t6/kirv-0.1.0.zip");
    // Index 0, mod.ff, is left out, so every file asked for is a ".txt" missing from the zip.
    counts = download(wanted, {1, 2, 3, 4});
    ASSERT_FALSE(counts.ok());
    EXPECT_TRUE(
        counts.error().message.ends_with(".txt is not in the release zip" + std::string(kFailEnd)))
        << counts.error().message;
    // The tail and the directory, 2 requests, and no request for any file.
    EXPECT_EQ(requests_for("/t6/kirv-0.1.0.zip") - before, 2u);
}

TEST_F(Downloader, RightFilesAreKeptOrCopiedAndLinksAreNeverTrusted) {
    const std::vector<ReleaseFile> files = {
        {"mod.ff", "the mod"}, {"a.txt", "file a"}, {"b.txt", "file b"}, {"c.txt", "file c"}};
    const Record record = zipped(files);
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    const fs::path outside = dir / "outside";
    // Already right in staging, so it is kept: the one resumed file.
    testing::write_file(staging / "mod.ff", "the mod");  // right already
    testing::write_file(first / "a.txt", "file A");      // wrong in the first folder
    testing::write_file(second / "a.txt", "file a");     // right in the second
    testing::write_file(outside / "b.txt", "file b");
    fs::create_directories(second);
    // The right bytes behind a link in the second folder still aren't copied, so b.txt is
    // downloaded.
    fs::create_symlink(outside / "b.txt", second / "b.txt");  // a link is no copy source
    testing::write_file(outside / "c.txt", "file c");
    // A link in staging to the right bytes doesn't count as resumed; it is replaced by a real
    // downloaded file.
    fs::create_symlink(outside / "c.txt", staging / "c.txt");  // nor a resumed file

    auto counts = download(record, all_of(record), {first, second});
    ASSERT_TRUE(counts.ok()) << counts.error().message;
    EXPECT_EQ(counts->resumed_files, 1u);
    EXPECT_EQ(counts->copied_files, 1u);
    EXPECT_EQ(counts->downloaded_files, 2u);
    // Only b.txt and c.txt are downloaded: 6 bytes each.
    EXPECT_EQ(counts->downloaded_bytes, 12u);
    for (const auto& file : files) {
        EXPECT_FALSE(fs::is_symlink(staging / file.rel)) << file.rel;
        EXPECT_EQ(testing::read_file(staging / file.rel), file.content);
    }
    EXPECT_EQ(testing::read_file(outside / "c.txt"), "file c");
    // The outside file behind the link and the wrong copy are left as they were.
    EXPECT_EQ(testing::read_file(first / "a.txt"), "file A");

    // Everything right: nothing is asked of the network and no progress is reported.
    reports.clear();
    const std::size_t before = server.requests().size();
    // No other folders this time; everything already in staging is kept as is.
    counts = download(record, all_of(record));
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->resumed_files, files.size());
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_TRUE(reports.empty());
}

// Links inside the version's download folder, at any depth, to a folder of the player's: each
// is taken away (the link only) and a real folder made, so nothing behind one is read, written
// or counted, whether it holds other bytes or a right copy.
TEST_F(Downloader, ALinkInsideTheDownloadFolderIsNeverWrittenOrReadThrough) {
    const std::vector<ReleaseFile> files = {{"mod.ff", "the mod"},
                                            {"zone/part_001.bin", "zone part"},
                                            {"maps/deep/down/a.gsc", "map a"},
                                            {"sounds/s.ff", "a sound"}};
    const Record record = zipped(files);
    // Behind the first link is a different part_001.bin; behind the second, a right a.gsc; behind
    // the third, nothing at all (a dangling link).
    const fs::path stuff = dir / "Stuff";
    testing::write_file(stuff / "part_001.bin", "the player's other bytes");
    testing::write_file(stuff / "down/a.gsc", "map a");  // a right copy stays where it is
    testing::write_file(stuff / "s.ff", "a sound");
    fs::create_directories(staging / "maps/deep");
    fs::create_directory_symlink(stuff, staging / "zone");
    fs::create_directory_symlink(stuff, staging / "maps/deep/down");
    fs::create_directory_symlink(dir / "nowhere", staging / "sounds");
    // A snapshot of the player's folder, compared after the run to show nothing behind the links
    // was changed.
    const auto before = testing::entries_below(stuff);

    auto counts = download(record, all_of(record));
    ASSERT_TRUE(counts.ok()) << counts.error().message;
    EXPECT_EQ(counts->resumed_files, 0u);
    // Even a.gsc, whose right copy sat behind a link, is downloaded instead of kept.
    EXPECT_EQ(counts->downloaded_files, files.size());
    EXPECT_EQ(testing::entries_below(stuff), before);
    // The dangling link's target is never created by writing through it.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    for (const auto& file : files) {
        EXPECT_EQ(testing::read_file(staging / file.rel), file.content) << file.rel;
        // Every folder on the way down from staging is checked, not just the file itself.
        for (fs::path step = staging / file.rel; step != staging; step = step.parent_path())
            EXPECT_FALSE(fs::is_symlink(step)) << step;
    }
}

TEST_F(Downloader, EmptyListsBadPathsAndAFolderThatCantBeMade) {
    const Record record = zipped({{"mod.ff", "x"}});
    // An empty list succeeds with zero counts, yet the staging folder is still made.
    auto counts = download(record, {});
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts->downloaded_files + counts->copied_files + counts->resumed_files, 0u);
    EXPECT_TRUE(fs::is_directory(staging));

    Record bad = record;
    // A path with ".." is refused with its own code before any download.
    bad.files[0].path = "mods/qm_transit_vorvin/../x";
    counts = download(bad, {0});
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().code, "record_bad_path");

    fs::remove_all(staging);
    // A file where the staging folder should go makes creating the folder fail.
    testing::write_file(staging, "a file where the folder goes");
    counts = download(record, {0});
    ASSERT_FALSE(counts.ok());
    EXPECT_EQ(counts.error().code, "staging");
    EXPECT_TRUE(counts.error().message.starts_with("Couldn't make the download folder ("))
        << counts.error().message;
}

TEST_F(Downloader, RightCopiesAndPresentBytes) {
    const std::vector<ReleaseFile> files = {{"mod.ff", "abc"}, {"x/y.txt", "hello"}, {"z", "zz"}};
    const Record record = record_of(files, "https://dl.vantrel.ai/z.zip", 1);
    const fs::path folder = dir / "folder";
    testing::write_file(folder / "mod.ff", "abd");  // the size only is compared
    testing::write_file(folder / "x/y.txt", "hello");
    fs::create_directories(folder / "z");
    // mod.ff has the listed size (3) and counts, even though its bytes differ; y.txt adds 5; the
    // folder z adds nothing. 100 + 3 + 5 = 108.
    EXPECT_EQ(present_bytes({0, 1, 2}, 100, record, folder), 108u);
    // Only z is asked for, and it is a folder, so the starting 7 comes back unchanged.
    EXPECT_EQ(present_bytes({2}, 7, record, folder), 7u);

    EXPECT_TRUE(has_right_copy(folder / "x/y.txt", 5, sha256_hex("hello")));
    // A right size is not enough: "abd" fails the fingerprint.
    EXPECT_FALSE(has_right_copy(folder / "mod.ff", 3, sha256_hex("abc")));
    EXPECT_FALSE(has_right_copy(folder / "x/y.txt", 4, sha256_hex("hello")));
    // A folder is never a right copy, even against an empty file's fingerprint.
    EXPECT_FALSE(has_right_copy(folder / "z", 0, sha256_hex("")));
    EXPECT_FALSE(has_right_copy(folder / "none", 0, sha256_hex("")));
    fs::create_symlink(folder / "x/y.txt", folder / "link");
    // has_right_copy follows a link to the right bytes; the download run itself refuses such
    // links, as the link tests above show.
    EXPECT_TRUE(has_right_copy(folder / "link", 5, sha256_hex("hello")));
}

TEST(DownloadProgress, NamesTheFileAndTheTimeLeft) {
    struct Case {
        DownloadTally tally;
        std::string text;
    };
    const Case cases[] = {
        {{1'000, 3, 10, 10'001'000, 1.0},
         "Downloading 4 of 10 files: 1 KB of 10 MB, about 167 min left"},
        {{1'000, 10, 10, 51'000, 1.0},
         "Downloading 10 of 10 files: 1 KB of 51 KB, about 50 s left"},
        {{1'000, 0, 2, 90'999, 1.0}, "Downloading 1 of 2 files: 1 KB of 91 KB, about 89 s left"},
        {{1'000, 0, 2, 91'000, 1.0}, "Downloading 1 of 2 files: 1 KB of 91 KB, about 2 min left"},
        {{1'000, 1, 2, 1'000, 1.0}, "Downloading 2 of 2 files: 1 KB of 1 KB"},
        {{0, 0, 1, 500, 0.1}, "Downloading 1 of 1 files: 0 bytes of 500 bytes"},
        {{1, 0, 1, 500'000, 3.0}, "Downloading 1 of 1 files: 1 bytes of 500 KB"},
        {{2'000, 0, 1, 1'000, 0.1}, "Downloading 1 of 1 files: 2 KB of 1 KB"},
    };
    for (const auto& c : cases) {
        Progress p = download_progress(c.tally);
        EXPECT_EQ(p.stage, "download");
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.done, c.tally.done_bytes);
        EXPECT_EQ(p.total, c.tally.total);
        EXPECT_FALSE(p.doing.has_value());
    }
}

}  // namespace
}  // namespace vantrel
