#include "support/wine_prefix.h"

#include <unistd.h>

#include <cstdlib>

namespace vantrel::testing {

namespace fs = std::filesystem;

namespace {

// Splits PATH at each colon and tests each folder for an executable named program. For
// "/usr/bin:/bin" it tries /usr/bin/wine and then /bin/wine. An empty entry, as in "a::b", gives
// just "wine", which access() looks up from the current folder.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string rest(path);
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t colon = rest.find(':', start);
        if (colon == std::string::npos) colon = rest.size();
        fs::path candidate = fs::path(rest.substr(start, colon - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

}  // namespace

std::optional<fs::path> wine_programs_folder() {
    const fs::path folder = VANTREL_WINE_PROGRAMS_DIR;
    std::error_code ec;
    if (fs::is_regular_file(folder / "t6zm.exe", ec) &&
        fs::is_regular_file(folder / "plutonium-launcher-win32.exe", ec))
        return folder;
    return std::nullopt;
}

WinePrefix::WinePrefix(const fs::path& folder) : folder_(folder), prefix_(folder / "wine") {
    if (!wine_programs_folder()) {
        missing_ = "the Windows stand-ins weren't built (x86_64-w64-mingw32-gcc is missing)";
        return;
    }
    if (!on_path("wine") || !on_path("wineserver")) {
        missing_ = "wine isn't installed";
        return;
    }
    // HOME points at this folder in environment(), so it has to exist before wineboot runs.
    fs::create_directories(folder_ / "home");
    // Booting the prefix is given up to 180 seconds. A failed status, or a prefix with no drive_c,
    // leaves missing_ set.
    int booted = run_program({"wineboot", "-i"}, environment(), folder_ / "wine-out/boot",
                             std::chrono::seconds(180));
    if (booted != 0 || !fs::is_directory(drive_c())) {
        missing_ = "wineboot -i failed with status " + std::to_string(booted);
        return;
    }
    // A persistent server stays up between the test's wine runs. Its status is not checked.
    run_program({"wineserver", "-p"}, environment(), folder_ / "wine-out/server",
                std::chrono::seconds(30));
}

WinePrefix::~WinePrefix() {
    // Skips the teardown when no prefix was made, for example when wine was missing.
    if (!fs::exists(prefix_)) return;
    stop_all();
    std::error_code ec;
    fs::remove_all(prefix_, ec);
}

std::map<std::string, std::string> WinePrefix::environment() const {
    std::map<std::string, std::string> env = current_environment();
    env["HOME"] = (folder_ / "home").native();
    env["WINEPREFIX"] = prefix_.native();
    env["WINEDEBUG"] = "-all";
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml,winemenubuilder.exe=";
    // With no display in its environment, Wine opens no windows.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    return env;
}

std::string WinePrefix::windows_path(const fs::path& under_drive_c) const {
    std::string rest = under_drive_c.lexically_relative(drive_c()).native();
    std::string out = "C:";
    out += '\\';
    for (char c : rest) out += c == '/' ? '\\' : c;
    return out;
}

std::unique_ptr<Child> WinePrefix::start(const std::vector<std::string>& args,
                                         const fs::path& cwd) const {
    std::vector<std::string> argv = {"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Output folders named by letters: a digit run in a path could look like a game's id.
    fs::path out = folder_ / "wine-out" / ("run" + std::string(1, static_cast<char>('a' + runs_)));
    // After 26 starts the letter wraps around, so a later run writes into the same output folder
    // as an earlier one.
    runs_ = (runs_ + 1) % 26;
    return std::make_unique<Child>(argv, environment(), out, cwd);
}

void WinePrefix::stop_all() {
    // The -k call ends every program in the prefix. The -w call then waits until the server has
    // exited, so the files are no longer in use when the prefix is removed.
    run_program({"wineserver", "-k"}, environment(), folder_ / "wine-out/kill",
                std::chrono::seconds(30));
    run_program({"wineserver", "-w"}, environment(), folder_ / "wine-out/wait",
                std::chrono::seconds(60));
}

}  // namespace vantrel::testing
