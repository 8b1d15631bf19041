// The full file check over a page-cached release of 2 GB in 500 files, beside OpenSSL's
// single-core SHA-256 speed and `sha256sum` over the same files. Aim: at least 90 % of
// OpenSSL's single-core speed times the check's workers, and the workers times sha256sum's.
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "core/fingerprint.h"
#include "core/workers.h"
#include "mods/file_checks.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

constexpr std::size_t kFiles = 500;
constexpr std::size_t kFileSize = 4'000'000;  // 500 x 4 MB = 2 GB

struct Release {
    testing::TempDir dir;
    fs::path mod = dir / "qm";
    Record record;
    std::vector<std::string> paths;

    Release() {
        std::mt19937_64 rng(7);
        std::string content(kFileSize, '\0');
        for (std::size_t i = 0; i < kFiles; ++i) {
            for (std::size_t k = 0; k + 8 <= content.size(); k += 8) {
                const std::uint64_t v = rng();
                std::memcpy(content.data() + k, &v, 8);
            }
            const std::string rel = "zone/f" + testing::letters_name(8) + ".ff";
            testing::write_file(mod / rel, content);
            record.files.push_back(
                FileEntry{"mods/qm/" + rel, content.size(), sha256_hex(content), {}});
            paths.push_back((mod / rel).string());
        }
        record.name = "Grelmoor";
        record.version = "1.0.0";
        record.slot = "qm";
    }
};

Release& release() {
    // Made once for every benchmark, and its 2 GB taken away again when the program ends.
    static Release r;
    return r;
}

void BM_FullCheck(benchmark::State& state) {
    Release& r = release();
    state.counters["workers"] =
        static_cast<double>(check_worker_count(allowed_processor_count(), kFiles));
    for (auto _ : state) {
        auto result = check_files(r.mod, r.record, true, {});
        if (!result || result->good.size() != kFiles) state.SkipWithError("the check failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

// The same check by sizes only: what is left is walking the folder and sorting its entries
// against the release, where the names are compared.
void BM_SizesCheck(benchmark::State& state) {
    Release& r = release();
    for (auto _ : state) {
        auto result = check_files(r.mod, r.record, false, {});
        if (!result || result->good.size() != kFiles) state.SkipWithError("the check failed");
    }
}

void BM_OpenSslOneCore(benchmark::State& state) {
    std::string block(64u << 20, 'x');
    for (auto _ : state) {
        Sha256 digest;
        digest.update(block);
        benchmark::DoNotOptimize(digest.finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void BM_Sha256sum(benchmark::State& state) {
    Release& r = release();
    std::vector<std::string> argv = {"sha256sum"};
    argv.insert(argv.end(), r.paths.begin(), r.paths.end());
    testing::TempDir out;
    for (auto _ : state) {
        if (testing::run_program(argv, {{"PATH", "/usr/bin:/bin"}}, out.path(),
                                 std::chrono::minutes(10)) != 0)
            state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileSize));
}

BENCHMARK(BM_OpenSslOneCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_FullCheck)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SizesCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
