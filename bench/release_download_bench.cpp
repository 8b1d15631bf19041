// The download of a whole release from loopback TLS, beside curl + unzip of the same zip, and
// the repair of one file. The zip is served from a file on the disk. Each download runs in a
// process of its own, so its time and peak memory are its own.
//
//   release_download_bench [--mb N] [--work DIR]     (default: 1000 MB of release files)
//
// Prints, for each: the time, the bytes that crossed the wire and the peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/spawn.h"
#include "core/fingerprint.h"
#include "core/http.h"
#include "core/json_write.h"
#include "core/record_read.h"
#include "mods/downloader.h"
#include "mods/remote_zip.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

// The slot names both the mod folder under build/kirv-1.0.0/files/mods and the "mods/<slot>/"
// prefix of every path in the record.
constexpr const char* kSlot = "qm_transit_vorvin";
// The path the test server serves the zip under. The record's zip URL, curl's URL and the index
// read are all built from it.
constexpr const char* kZipPath = "/t6/kirv-1.0.0.zip";

// One measured child: wall time, peak resident memory in KiB as wait4 reports it, and exit status.
// A Run left at its defaults (status -1, zero time) means the program couldn't be started.
struct Run {
    double seconds = 0;
    long peak_kb = 0;
    int status = -1;
};

// Runs a program to its end and measures it (wait4 gives the child's peak resident memory).
Run measure(const std::vector<std::string>& argv) {
    Run run;
    // Taken before the spawn, so process creation counts toward the child's time.
    const auto start = std::chrono::steady_clock::now();
    SpawnOptions options;
    options.quiet = false;
    auto pid = spawn_program(argv, options);
    if (!pid) return run;
    int status = 0;
    rusage usage{};
    ::wait4(*pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kb = usage.ru_maxrss;
    // A child killed by a signal reports 128 plus the signal number, as a shell does: SIGKILL (9)
    // gives 137. Any non-zero status makes report mark the run as failed.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Release data that compresses about as well as game files do: runs of noise and repeats.
void write_release_file(const fs::path& path, std::uint64_t size, std::uint32_t seed, Json& files,
                        const std::string& rel) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    Sha256 digest;
    std::vector<char> block(1 << 20);
    std::uint32_t x = seed * 2654435761u + 7;
    std::uint64_t left = size;
    while (left > 0) {
        for (std::size_t i = 0; i < block.size(); i += 64) {
            x = x * 1103515245u + 12345u;
            // Each 64-byte chunk is noise when the top 4 bits are below 6, about 6 chunks in 16.
            // The other chunks repeat one printable byte, (i >> 6) & 0x3f plus 32, so chunk 1 is
            // all '!'.
            const bool noise = (x >> 28) < 6;
            for (std::size_t j = 0; j < 64; ++j) {
                // Noise advances the generator once per byte, so `x` carries over into the next
                // chunk and the next block, and blocks are never copies of each other.
                if (noise) x = x * 1103515245u + 12345u;
                block[i + j] = static_cast<char>(noise ? (x >> 24) : ((i >> 6) & 0x3f) + 32);
            }
        }
        // Only the needed part of the last block is written. A 20,000-byte script still generates
        // a full 1 MiB block but writes and hashes just 20,000 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        // Hashing exactly the bytes written keeps the record's sha256 equal to the file on disk.
        digest.update(block.data(), n);
        left -= n;
    }
    files.push_back(Json{{"path", std::string("mods/") + kSlot + "/" + rel},
                         {"size", size},
                         {"sha256", digest.finish()}});
}

// The child side of every app run: main starts this binary again with --download, so measure's
// wait4 sees only the download. It returns 3 for an unreadable record, 1 for a failed download and
// 0 on success.
int download_mode(const std::string& record_path, const std::string& staging, const std::string& ca,
                  const std::string& connect_to) {
    // Points the HTTP layer at the test server's CA file and its connect-to address. Without this,
    // the record's URL for dl.vantrel.ai would not reach the loopback server.
    set_http_test_transport(HttpTestTransport{ca, {connect_to}, std::nullopt});
    std::ifstream in(record_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto record = read_record_bytes(bytes);
    if (!record) return 3;
    // Every file index is asked for, both in the first download and in the repair run that
    // follows.
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < record->files.size(); ++i) all.push_back(i);
    auto counts = download_files(staging, *record, all, {}, [](Progress) {});
    if (!counts) {
        std::fprintf(stderr, "%s\n", counts.error().message.c_str());
        return 1;
    }
    std::printf("downloaded %llu files, %llu bytes, resumed %llu\n",
                static_cast<unsigned long long>(counts->downloaded_files),
                static_cast<unsigned long long>(counts->downloaded_bytes),
                static_cast<unsigned long long>(counts->resumed_files));
    return 0;
}

void report(const char* what, const Run& run, std::uint64_t wire) {
    std::printf("%-26s %8.2f s %14llu bytes on the wire %8.1f MB peak memory%s\n", what,
                run.seconds, static_cast<unsigned long long>(wire), run.peak_kb / 1024.0,
                run.status == 0 ? "" : "  (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly six arguments (program, flag and four values, in download_mode's order) select the
    // child mode; anything else is a benchmark run.
    if (argc == 6 && std::string(argv[1]) == "--download")
        return download_mode(argv[2], argv[3], argv[4], argv[5]);

    std::uint64_t megabytes = 1000;
    std::optional<fs::path> work_given;
    // Options are read in pairs, so a trailing option with no value is dropped and unknown names
    // are skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--mb") megabytes = std::stoull(argv[i + 1]);
        if (std::string(argv[i]) == "--work") work_given = argv[i + 1];
    }
    testing::TempDir temp;
    const fs::path work = work_given.value_or(temp.path());
    // The executable's own path, so the measured download runs this same binary.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    // The release: one large mod.ff, a few medium files and some small ones.
    const fs::path build = work / "build";
    const fs::path mod = build / "kirv-1.0.0" / "files" / "mods" / kSlot;
    // Decimal megabytes. For the default 1000: mod.ff gets 600,000,000 bytes, each of the ten
    // parts 40,000,000, and the 20 scripts 20,000 to 39,000 bytes, 590,000 together. The files
    // therefore add up to a little over `total`.
    const std::uint64_t total = megabytes * 1'000'000;
    Json files = Json::array();
    write_release_file(mod / "mod.ff", total * 6 / 10, 1, files, "mod.ff");
    for (int i = 0; i < 10; ++i) {
        const std::string rel = "zone/part" + std::to_string(i) + ".pak";
        write_release_file(mod / rel, total * 4 / 100, 10 + i, files, rel);
    }
    for (int i = 0; i < 20; ++i) {
        const std::string rel = "scripts/s" + std::to_string(i) + ".gsc";
        write_release_file(mod / rel, 20'000 + i * 1'000, 100 + i, files, rel);
    }
    std::printf("zipping %llu MB of release files...\n",
                static_cast<unsigned long long>(megabytes));
    SpawnOptions zip_options;
    zip_options.cwd = build.string();
    // Run inside build, so every zip entry starts with "kirv-1.0.0/". -X leaves extra file
    // attributes out of the entries.
    auto zip_pid =
        spawn_program({"zip", "-q", "-r", "-X", "release.zip", "kirv-1.0.0"}, zip_options);
    if (!zip_pid || wait_child(*zip_pid) != 0) return 2;
    const fs::path zip = build / "release.zip";
    const std::uint64_t zip_size = fs::file_size(zip);

    testing::TestServer server(testing::TestServer::Scheme::https, {"dl.vantrel.ai"});
    server.serve_file(kZipPath, zip);
    const std::string url = server.url(kZipPath);
    const Json record{{"schema", "vantrel-release/1"},
                      {"id", "kirv"},
                      {"version", "1.0.0"},
                      {"slot", kSlot},
                      {"fs_game", std::string("mods/") + kSlot},
                      {"files", files},
                      {"zip", Json{{"url", url}, {"size", zip_size}, {"sha256", ""}}}};
    const fs::path record_path = work / "release.json";
    {
        std::ofstream out(record_path, std::ios::binary);
        out << to_compact(record);
    }
    // The same connect-to value serves curl's --connect-to and the child's transport, so both
    // reach the same server.
    const std::string connect_to = server.connect_to().front();
    std::printf("release: %zu files, %llu bytes; zip %llu bytes\n", files.size(),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(zip_size));

    // curl + unzip of the same zip.
    std::uint64_t before = server.file_bytes_sent();
    const Run curl = measure({"curl", "-s", "-f", "--cacert", server.ca_file(), "--connect-to",
                              connect_to, "-o", (work / "curl.zip").string(), url});
    const std::uint64_t curl_wire = server.file_bytes_sent() - before;
    const Run unzip = measure(
        {"unzip", "-q", "-o", (work / "curl.zip").string(), "-d", (work / "unzipped").string()});
    // curl and unzip run one after the other, so their times add up while their peaks don't: the
    // larger one stands for both.
    Run both{curl.seconds + unzip.seconds, std::max(curl.peak_kb, unzip.peak_kb),
             curl.status == 0 && unzip.status == 0 ? 0 : 1};
    // Removed before the app runs, so the two runs don't share disk space or files.
    fs::remove(work / "curl.zip");
    fs::remove_all(work / "unzipped");

    // The app's download of every file, then the repair of one medium file.
    const fs::path staging = work / "staging";
    before = server.file_bytes_sent();
    const Run ours = measure(
        {self, "--download", record_path.string(), staging.string(), server.ca_file(), connect_to});
    const std::uint64_t our_wire = server.file_bytes_sent() - before;

    // Deleting one medium file (4 % of total) and running the same download again measures the
    // repair.
    fs::remove(staging / "zone" / "part3.pak");
    before = server.file_bytes_sent();
    const Run repair = measure(
        {self, "--download", record_path.string(), staging.string(), server.ca_file(), connect_to});
    const std::uint64_t repair_wire = server.file_bytes_sent() - before;

    // What a repair may move: the file's stored bytes with its local header and slack, the
    // tail and the directory (the download link's answer and the record aren't fetched here).
    before = server.file_bytes_sent();
    // The parent sets the test transport here as well, because until now only the children had it.
    set_http_test_transport(server.transport());
    auto index = read_zip_index(http_agent(5), url, zip_size);
    const std::uint64_t index_wire = server.file_bytes_sent() - before;
    std::uint64_t stored = 0;
    // Only when the index could be read is the stored (compressed) size of part3.pak taken.
    // Otherwise the bound printed below counts zero stored bytes.
    if (index)
        stored =
            index->entries.at(std::string("mods/") + kSlot + "/zone/part3.pak").compressed_size;

    std::printf("\n");
    report("curl + unzip", both, curl_wire);
    report("  curl", curl, curl_wire);
    report("  unzip", unzip, 0);
    report("app download (4 workers)", ours, our_wire);
    report("app repair of one file", repair, repair_wire);
    // A ratio below 1 means the app's download finished faster than curl and unzip together.
    std::printf("time ratio app / (curl + unzip): %.2f\n", ours.seconds / both.seconds);
    std::printf(
        "repair bound: %llu stored + 1566 header and slack + %llu tail and directory = "
        "%llu bytes\n",
        static_cast<unsigned long long>(stored), static_cast<unsigned long long>(index_wire),
        static_cast<unsigned long long>(stored + 1566 + index_wire));
    return 0;
}
