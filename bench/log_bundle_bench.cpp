// The log bundle's text and zip work on a full 8 MiB game log: reading its tail, hiding the
// secret lines, and compressing it into the zip.
#include <fcntl.h>

#include <string>

#include <benchmark/benchmark.h>

#include "report/bundle_zip.h"
#include "report/log_redaction.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

// A console log of about `bytes`: ordinary game lines with a secret line every 50 lines.
std::string game_log(std::size_t bytes) {
    std::string log;
    log.reserve(bytes + 200);
    for (std::size_t i = 0; log.size() < bytes; ++i) {
        if (i % 50 == 0)
            log += "set rcon_password value" + std::to_string(i) + "\r\n";
        else
            log += "   " + std::to_string(i) + " ScriptWarning: entity " + std::to_string(i * 7) +
                   " has no targetname in maps/mp/zombies/_zm_weapons.gsc\n";
    }
    return log;
}

void BM_ReadLogTail(benchmark::State& state) {
    testing::TempDir dir;
    testing::write_file(dir / "console_zm.log", game_log(24 << 20));
    for (auto _ : state) {
        auto text = read_log_tail(dir / "console_zm.log");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogTailLimit));
}
BENCHMARK(BM_ReadLogTail)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_HideSecretLines(benchmark::State& state) {
    const std::string log = game_log(kLogTailLimit);
    for (auto _ : state) benchmark::DoNotOptimize(hide_secret_lines(log));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_HideSecretLines)->Unit(benchmark::kMillisecond);

void BM_ZipAddFile(benchmark::State& state) {
    testing::TempDir dir;
    const std::string log = hide_secret_lines(game_log(kLogTailLimit));
    for (auto _ : state) {
        ZipWriter zip = zip_writer(UniqueFd(::open((dir / "bench.zip").c_str(),
                                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
                                   0);
        benchmark::DoNotOptimize(zip_add_file(zip, "game-console-main.log", log).ok());
        benchmark::DoNotOptimize(zip_finish(std::move(zip)).ok());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(BM_ZipAddFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
