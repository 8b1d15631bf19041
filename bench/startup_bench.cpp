// Start-up: the time from starting the app to its first view (Home with the mod's card), beside
// a bare WebKitGTK window of ours loading an empty page with its web process confined as the
// app's is, in the same run on the same private X server. Each program is started fresh several
// times, alternating; the figures are the medians. Beside the times, the peak memory of each
// program's processes (the program and what WebKit started for it: the web process, the network
// process and the sandbox's helpers), read once the first view has settled.
// Usage: startup_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files/file_io.h"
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

// How long after its first view a program's memory is read: the answers it waits for and the
// pictures it decodes have come in by then.
constexpr auto kSettle = 3s;
constexpr std::size_t kProcFileCap = 64 * 1024;

// What a process of the tree is called in the figures: the program itself is the UI process.
std::string process_kind(pid_t pid, pid_t root, const std::string& name) {
    if (pid == root) return "UI process";
    if (name.rfind("WebKitWebProces", 0) == 0) return "web process";
    if (name.rfind("WebKitNetworkPr", 0) == 0) return "network process";
    return name;
}

// The peak resident memory (VmHWM) of every process in the tree under `root`, root included,
// in MiB by kind of process.
std::map<std::string, double> tree_peaks(pid_t root) {
    std::map<pid_t, pid_t> parent_of;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator("/proc", ec)) {
        const std::string name = item.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::optional<std::string> stat =
            vantrel::read_text_file(item.path() / "stat", kProcFileCap);
        if (!stat) continue;
        const std::size_t close = stat->rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        parent_of[std::stoi(name)] = ppid;
    }
    std::map<std::string, double> peaks;
    for (const auto& [pid, ppid] : parent_of) {
        pid_t up = pid;
        while (up > 1 && up != root) {
            auto it = parent_of.find(up);
            up = it == parent_of.end() ? 0 : it->second;
        }
        if (up != root) continue;
        std::optional<std::string> status =
            vantrel::read_text_file("/proc/" + std::to_string(pid) + "/status", kProcFileCap);
        if (!status) continue;
        std::string process_name;
        long kib = 0;
        std::istringstream lines(*status);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Name:", 0) == 0)
                process_name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("VmHWM:", 0) == 0) kib = std::atol(line.c_str() + 6);
        }
        peaks[process_kind(pid, root, process_name)] += static_cast<double>(kib) / 1024.0;
    }
    return peaks;
}

double total_of(const std::map<std::string, double>& peaks) {
    double total = 0;
    for (const auto& [name, mib] : peaks) total += mib;
    return total;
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
    std::vector<double> app_ms, bare_ms, app_mib, bare_mib;
    std::map<std::string, std::vector<double>> app_parts, bare_parts;
    // Waits for the first view to settle, then notes the tree's memory.
    auto note_memory = [](Child& child, std::vector<double>& totals,
                          std::map<std::string, std::vector<double>>& parts) {
        if (child.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kSettle))) return;
        std::map<std::string, double> peaks = tree_peaks(child.pid());
        totals.push_back(total_of(peaks));
        for (const auto& [name, mib] : peaks) parts[name].push_back(mib);
    };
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
            if (bare_ms.back() >= 0) note_memory(child, bare_mib, bare_parts);
        }
        {
            Clock::time_point started = Clock::now();
            Child child({app}, env, dir / "app-out");
            app_ms.push_back(time_until(child, started, [&] {
                return file_holds(dir / "app/log.txt", " window mounted: library\n");
            }));
            if (app_ms.back() >= 0) note_memory(child, app_mib, app_parts);
        }
        std::printf("round %d: app %.0f ms, bare window %.0f ms\n", round + 1, app_ms.back(),
                    bare_ms.back());
    }
    const double a = median(app_ms), b = median(bare_ms);
    std::printf(
        "start to first view: app %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f "
        "(medians of %d)\n",
        a, b, b > 0 ? a / b : 0.0, rounds);
    auto print_parts = [](const char* what, double total,
                          const std::map<std::string, std::vector<double>>& parts) {
        std::printf("peak memory, %s: %.0f MiB (", what, total);
        const char* gap = "";
        for (const auto& [name, values] : parts) {
            std::printf("%s%s %.0f", gap, name.c_str(), median(values));
            gap = ", ";
        }
        std::printf(")\n");
    };
    print_parts("app's processes", median(app_mib), app_parts);
    print_parts("bare window's processes", median(bare_mib), bare_parts);
    return a < 0 || b < 0 ? 1 : 0;
}
