// Start-up: the time from starting the app to its first view (Home) mounted, beside a bare
// WebKitGTK window of ours loading an empty page, in the same run on the same private X server.
// Each program is started fresh several times, alternating; the figures are the medians.
// Usage: startup_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using vantrel::testing::Child;
using vantrel::testing::TempDir;

bool file_holds(const fs::path& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

// Milliseconds from the start of the program until `ready` holds, or -1 after 60 s.
template <typename Ready>
double time_until(Child& child, Clock::time_point started, Ready ready) {
    while (Clock::now() - started < 60s) {
        if (ready())
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        if (child.wait_for(0ms)) return -1;
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string app = std::string(VANTREL_BINARY_DIR) + "/vantrel";
    const std::string bare = std::string(VANTREL_BINARY_DIR) + "/vantrel_bare_window";
    vantrel::testing::XServer x;
    if (!x.ok()) {
        std::fprintf(stderr, "Xvfb didn't start\n");
        return 1;
    }
    std::vector<double> app_ms, bare_ms;
    for (int round = 0; round < rounds; ++round) {
        TempDir dir;
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        const std::map<std::string, std::string> env = {
            {"DISPLAY", x.display()},
            {"HOME", (dir / "home").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_CACHE_HOME", (dir / "cache").string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_RUNTIME_DIR", (dir / "run").string()},
            {"KIRV_APP_HOME", (dir / "app").string()},
            {"KIRV_PLUTONIUM_ROOT", (dir / "plutonium").string()},
            {"PATH", "/usr/bin:/bin"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
        {
            Clock::time_point started = Clock::now();
            Child child({bare}, env, dir / "bare");
            bare_ms.push_back(time_until(
                child, started, [&] { return file_holds(dir / "bare/stdout.txt", "drawn\n"); }));
        }
        {
            Clock::time_point started = Clock::now();
            Child child({app}, env, dir / "app-out");
            app_ms.push_back(time_until(child, started, [&] {
                return file_holds(dir / "app/log.txt", " window mounted: library\n");
            }));
        }
        std::printf("round %d: app %.0f ms, bare window %.0f ms\n", round + 1, app_ms.back(),
                    bare_ms.back());
    }
    const double a = median(app_ms), b = median(bare_ms);
    std::printf(
        "start to first view: app %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f "
        "(medians of %d)\n",
        a, b, b > 0 ? a / b : 0.0, rounds);
    return a < 0 || b < 0 ? 1 : 0;
}
