/*
 * Tells whether Black Ops II or Plutonium's bootstrapper runs from a given folder by reading a
 * /proc-like tree. game_pids_in picks the numeric entries whose comm starts with a game prefix.
 * read_game_process_in turns one pid's stat, cmdline, maps and cwd into a GameProcess.
 * any_from_folder_in then tests that process's working folder and program path against the folder.
 * The functions without "_in" pass the real /proc.
 */
#include "game/game_process.h"

#include <sys/stat.h>

#include <cctype>
#include <string>
#include <system_error>

#include "core/files/file_io.h"
#include "core/files/walk_files.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/windows_paths.h"

namespace vantrel {

namespace {

// Caps for what /proc shows of a process: comm and stat are short; the command line and
// the memory map of a Wine process can run to megabytes.
constexpr std::size_t kProcSmallCap = 64 * 1024;
constexpr std::size_t kProcListCap = 64 * 1024 * 1024;

const fs::path kProc = "/proc";
constexpr std::string_view kGamePrefix = "t6zm";
constexpr std::string_view kBootstrapperPrefix = "plutonium-boot";
constexpr std::string_view kDedicated = "-dedicated";
constexpr std::string_view kWindowsFolder = "/drive_c/windows/";
constexpr std::string_view kDriveC = "/drive_c/";

fs::path process_file(const fs::path& proc, std::uint32_t pid, std::string_view name) {
    return proc / std::to_string(pid) / name;
}

// Alive unless the state after the name (which may itself hold ")") says dead or zombie.
bool stat_says_alive(std::string_view stat) {
    // rfind finds the last ")" because the name may hold one: in "42 (a) b) S 1" close is 8 and
    // the state at close + 2 is 'S'. A stat that ends right at ")" counts as not alive.
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 1 == stat.size()) return false;
    if (close + 2 >= stat.size()) return true;  // nothing after ") ": no state given
    char state = stat[close + 2];
    return state != 'X' && state != 'x' && state != 'Z';
}

std::vector<std::string> arguments_of(std::string_view cmdline) {
    std::vector<std::string> args;
    std::size_t start = 0;
    // Empty pieces are dropped, whether from the trailing NUL or from doubled NULs: "a\0\0b\0"
    // gives {"a", "b"}.
    while (start <= cmdline.size()) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string_view::npos) end = cmdline.size();
        if (end > start) args.push_back(component_text(cmdline.substr(start, end - start)));
        start = end + 1;
    }
    return args;
}

// The sixth white-space-separated field of a maps line: the mapped file's path.
std::string_view mapped_path(std::string_view line) {
    std::size_t pos = 0;
    // Each pass skips white space and then one field, so on a line with fewer than six fields the
    // sixth is empty and the line yields no path.
    for (int field = 0; field < 6; ++field) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        std::size_t end = pos;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        if (field == 5) return line.substr(pos, end - pos);
        pos = end;
    }
    return {};
}

// The Wine prefix the process's mapped files come from. Wine's own libraries show it through
// "drive_c/windows"; a Wine that maps them from the system's library folder still maps the
// program itself from inside its prefix, so the first path under a "drive_c" serves then.
std::optional<fs::path> prefix_from_maps(std::string_view maps) {
    std::optional<fs::path> first_in_drive_c;
    std::size_t start = 0;
    while (start < maps.size()) {
        std::size_t end = maps.find('\n', start);
        if (end == std::string_view::npos) end = maps.size();
        std::string_view path = mapped_path(maps.substr(start, end - start));
        // The match includes the slash before "drive_c", so
        // "/home/u/.wine/drive_c/windows/system32/x.dll" gives the prefix "/home/u/.wine". A
        // "windows" path wins at once, even over an earlier drive_c path.
        if (std::size_t at = path.find(kWindowsFolder); at != std::string_view::npos)
            return fs::path(std::string(path.substr(0, at)));
        if (!first_in_drive_c) {
            if (std::size_t at = path.find(kDriveC); at != std::string_view::npos)
                first_in_drive_c = fs::path(std::string(path.substr(0, at)));
        }
        start = end + 1;
    }
    return first_in_drive_c;
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<fs::path> program_path(const fs::path& proc, std::uint32_t pid,
                                     const std::vector<std::string>& args,
                                     const std::optional<fs::path>& prefix) {
    if (args.empty()) return std::nullopt;
    const std::string& first = args.front();
    std::optional<fs::path> program;
    // Only "<letter>:" followed by at least one more character is taken as a Windows path. Without
    // a known prefix, only a Z: path is mapped.
    if (first.size() > 2 && first[1] == ':' && is_ascii_letter(first[0])) {
        if (prefix) {
            program = linux_path_from_windows(*prefix / "drive_c" / "x", first);
        } else if (first[0] == 'z' || first[0] == 'Z') {
            program = linux_path_from_windows("/x", first);
        }
    } else if (first.front() == '/') {
        program = fs::path(first);
    }
    if (!program) return std::nullopt;
    struct stat st {};
    if (::stat(program->c_str(), &st) != 0) {
        // Seen through the process's own root: it may run in a container or sandbox.
        std::string rest = program->native();
        while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
        // The leading slashes are stripped first, because appending an absolute path with "/"
        // would replace the root path instead of extending it.
        program = process_file(proc, pid, "root") / rest;
    }
    return program;
}

}  // namespace

bool is_game_process_name(std::string_view name) {
    std::string lower = ascii_lower(name);
    return lower.starts_with(kGamePrefix) || lower.starts_with(kBootstrapperPrefix);
}

std::vector<std::uint32_t> game_pids_in(const fs::path& proc) {
    std::vector<std::uint32_t> pids;
    // A tree that can't be listed gives no pids, and entries that don't parse as numbers, such as
    // "self", are skipped. comm ends in a newline, hence the trim. The kernel cuts comm to 15
    // characters, which still holds the 14 of "plutonium-boot".
    for (const std::string& name : list_folder_sorted(proc).value_or(std::vector<std::string>{})) {
        std::optional<std::uint32_t> pid = parse_decimal_u32(name);
        if (!pid) continue;
        std::optional<std::string> comm =
            read_text_file(process_file(proc, *pid, "comm"), kProcSmallCap);
        if (comm && is_game_process_name(trim_white_space(*comm))) pids.push_back(*pid);
    }
    return pids;
}

std::optional<GameProcess> read_game_process_in(const fs::path& proc, std::uint32_t pid) {
    std::optional<std::string> stat =
        read_text_file(process_file(proc, pid, "stat"), kProcSmallCap);
    // A process that has ended or can't be read drops out here. comm is read only to confirm the
    // process is still there.
    if (!stat || !stat_says_alive(*stat)) return std::nullopt;
    if (!read_text_file(process_file(proc, pid, "comm"), kProcSmallCap)) return std::nullopt;

    GameProcess out;
    out.pid = pid;
    std::vector<std::string> args;
    // When cmdline can't be read, args stays empty, so the program is unknown and dedicated stays
    // false.
    if (auto cmdline = read_file_bytes(process_file(proc, pid, "cmdline"), kProcListCap))
        args = arguments_of(*cmdline);
    for (const std::string& arg : args) {
        if (equal_ignoring_ascii_case(arg, kDedicated)) out.dedicated = true;
    }
    std::optional<fs::path> prefix;
    if (auto maps = read_text_file(process_file(proc, pid, "maps"), kProcListCap))
        prefix = prefix_from_maps(*maps);
    out.program = program_path(proc, pid, args, prefix);
    std::error_code ec;
    // Reading the cwd link can be refused for another user's process. The working folder then
    // stays unknown, and only the program path can match.
    fs::path cwd = fs::read_symlink(process_file(proc, pid, "cwd"), ec);
    if (!ec) out.cwd = std::move(cwd);
    return out;
}

bool any_from_folder_in(const fs::path& proc, const std::vector<std::uint32_t>& pids,
                        const fs::path& folder) {
    for (std::uint32_t pid : pids) {
        std::optional<GameProcess> process = read_game_process_in(proc, pid);
        // A match on either the working folder or the program path is enough for the whole answer
        // to be true.
        if (!process || process->dedicated) continue;
        if (process->cwd && is_inside(*process->cwd, folder)) return true;
        if (process->program && is_inside(*process->program, folder)) return true;
    }
    return false;
}

bool is_game_running_in(const fs::path& proc, const fs::path& plutonium_root) {
    return any_from_folder_in(proc, game_pids_in(proc), plutonium_root);
}

bool is_game_running(const fs::path& plutonium_root) {
    return is_game_running_in(kProc, plutonium_root);
}

std::vector<std::uint32_t> game_pids() {
    return game_pids_in(kProc);
}

std::optional<GameProcess> read_game_process(std::uint32_t pid) {
    return read_game_process_in(kProc, pid);
}

bool any_from_folder(const std::vector<std::uint32_t>& pids, const fs::path& folder) {
    return any_from_folder_in(kProc, pids, folder);
}

}  // namespace vantrel
