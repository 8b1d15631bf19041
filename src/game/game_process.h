// Whether Black Ops II runs from a Plutonium folder, read from /proc.
//
// The game and Plutonium's bootstrapper run under Wine: a process's first argument is then a
// Windows path, mapped back through the process's own Wine prefix. Nothing is cached; every
// question reads /proc anew and never fails (what can't be read makes a process drop out or
// leaves a fact unknown).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

// One process as the running-game test sees it.
struct GameProcess {
    std::uint32_t pid = 0;
    std::optional<fs::path> program;  // the program it runs, as a Linux path
    std::optional<fs::path> cwd;      // its working folder
    bool dedicated = false;           // started with "-dedicated" (any case)
};

// True when the game runs from `plutonium_root` now.
bool is_game_running(const fs::path& plutonium_root);
// The ids of the processes named like the game or Plutonium's bootstrapper, in listing order.
std::vector<std::uint32_t> game_pids();
// "t6zm…" or "plutonium-boot…", in any ASCII case.
bool is_game_process_name(std::string_view name);
// None when the process is gone, dead or a zombie, or its stat or name can't be read.
std::optional<GameProcess> read_game_process(std::uint32_t pid);
// True when one of the processes, not a dedicated server, works in or runs a program from the
// folder.
bool any_from_folder(const std::vector<std::uint32_t>& pids, const fs::path& folder);

// The same questions asked of a /proc-like tree at `proc`.
bool is_game_running_in(const fs::path& proc, const fs::path& plutonium_root);
std::vector<std::uint32_t> game_pids_in(const fs::path& proc);
std::optional<GameProcess> read_game_process_in(const fs::path& proc, std::uint32_t pid);
bool any_from_folder_in(const fs::path& proc, const std::vector<std::uint32_t>& pids,
                        const fs::path& folder);

}  // namespace vantrel
