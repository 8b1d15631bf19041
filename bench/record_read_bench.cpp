// Reading a release record from memory: throughput and peak memory for a record of 10,000
// files (about 2 MB) and one of about 64 MiB.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/record_read.h"

namespace vantrel {
namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t status_bytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t len = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':') {
            return std::stoull(line.substr(len + 1)) * 1024;
        }
    }
    return 0;
}

// Starts a new peak: the high-water mark drops to what is resident now.
void reset_peak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A pretty-printed release record, as the maker publishes it, of at least `min_bytes`
// (or exactly `files` files when min_bytes is 0).
std::string make_record(std::size_t files, std::size_t min_bytes) {
    std::string doc;
    doc.reserve(min_bytes ? min_bytes + (1 << 20) : files * 200 + 4096);
    doc +=
        "{\n  \"schema\": \"vantrel-release/1\",\n  \"id\": \"kirv-1.4.0\",\n"
        "  \"name\": \"Grelmoor 1.4.0\",\n  \"version\": \"1.4.0\",\n"
        "  \"slot\": \"qm_transit_vorvin\",\n  \"fs_game\": \"mods/qm_transit_vorvin\",\n"
        "  \"published\": \"2024-05-01T12:00:00Z\",\n  \"files\": [\n";
    static constexpr char kHex[] = "0123456789abcdef";
    char entry[512];
    for (std::size_t k = 0;; ++k) {
        if (min_bytes ? doc.size() >= min_bytes : k == files) break;
        char sha[65];
        std::uint64_t x = k * 0x9E3779B97F4A7C15ULL + 1;
        for (int c = 0; c < 64; ++c) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            sha[c] = kHex[x & 15];
        }
        sha[64] = 0;
        int n = std::snprintf(entry, sizeof entry,
                              "%s    {\n      \"path\": \"mods/qm_transit_vorvin/zone/part_%03zu/"
                              "asset_%07zu.iwd\",\n      \"size\": %llu,\n"
                              "      \"sha256\": \"%s\"\n    }",
                              k ? ",\n" : "", k % 997, k,
                              static_cast<unsigned long long>(x % 50000000), sha);
        doc.append(entry, static_cast<std::size_t>(n));
    }
    doc +=
        "\n  ],\n  \"total_size\": 123456789,\n  \"zip\": {\n"
        "    \"url\": \"https://dl.vantrel.ai/kirv/1.4.0/kirv-1.4.0.zip\",\n"
        "    \"size\": 98765432,\n    \"sha256\": \"00\"\n  },\n"
        "  \"changelog\": {\n    \"summary\": \"Fixes\",\n    \"added\": [],\n"
        "    \"changed\": [\"a\"],\n    \"fixed\": [],\n    \"known_issues\": []\n  }\n}\n";
    return doc;
}

// With `measure_peak`, every read starts from memory handed back to the system (as a single
// read in the application does) and the peak is taken; without, freed memory is reused.
void read_record(benchmark::State& state, std::size_t files, std::size_t min_bytes,
                 bool measure_peak) {
    malloc_trim(0);
    const std::size_t before_doc = status_bytes("VmRSS");
    const std::string doc = make_record(files, min_bytes);
    std::size_t peak_extra = 0;
    std::size_t read_files = 0;
    for (auto _ : state) {
        if (measure_peak) {
            state.PauseTiming();
            reset_peak();
            state.ResumeTiming();
        }
        auto record = read_record_bytes(doc);
        if (!record) {
            state.SkipWithError(record.error().text().c_str());
            return;
        }
        read_files = record->files.size();
        if (measure_peak) {
            state.PauseTiming();
            const std::size_t hwm = status_bytes("VmHWM");
            if (hwm > before_doc) peak_extra = std::max(peak_extra, hwm - before_doc);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    state.counters["doc_bytes"] = static_cast<double>(doc.size());
    state.counters["files"] = static_cast<double>(read_files);
    // Peak resident memory while reading, the document itself included, over the document.
    if (measure_peak) {
        state.counters["peak_bytes"] = static_cast<double>(peak_extra);
        state.counters["peak_per_doc"] =
            static_cast<double>(peak_extra) / static_cast<double>(doc.size());
    }
}

void BM_ReadRecord10kFiles(benchmark::State& state) {
    read_record(state, 10000, 0, true);
}
void BM_ReadRecord64MiB(benchmark::State& state) {
    read_record(state, 0, 64u << 20, true);
}
void BM_ReadRecord10kFilesWarm(benchmark::State& state) {
    read_record(state, 10000, 0, false);
}
void BM_ReadRecord64MiBWarm(benchmark::State& state) {
    read_record(state, 0, 64u << 20, false);
}

BENCHMARK(BM_ReadRecord10kFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecord64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadRecord10kFilesWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecord64MiBWarm)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
