// Plutonium's and the game's files as the player's disk holds them: Plutonium's config.json
// (read through the one JSON object reader, then the setup facts and the game folder it names),
// a profile's plutonium_zm.cfg (the settings fix's reading and editing), and Steam's
// libraryfolders.vdf. The first byte picks the file; the rest is its content.
// Dictionary: json.dict
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "game/bo2_folder.h"
#include "game/game_settings.h"
#include "game/plutonium_setup.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// A Plutonium folder of this process's own, inside a Wine prefix.
const AppPaths& fuzz_paths() {
    static const AppPaths paths = [] {
        AppPaths p;
        fs::path base = fs::temp_directory_path() / ("vantrelfuzz" + std::to_string(::getpid()));
        p.plutonium_root = base / "wine/drive_c/users/player/AppData/Local/Plutonium";
        p.app_home = base / "apphome";
        p.mod_info = &builtin_mod();
        fs::create_directories(p.plutonium_root);
        return p;
    }();
    return paths;
}

void plutonium_config(std::string_view bytes) {
    const AppPaths& paths = fuzz_paths();
    const fs::path config = paths.plutonium_root / "config.json";
    {
        std::ofstream out(config, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::optional<Json> object = read_json_object(config);
    fuzz::require(!object || object->is_object(), "read_json_object gives only objects");
    if (object) (void)fuzz::written(*object);
    PlutoniumSetup setup = check_plutonium_setup(paths);
    fuzz::require(setup.config_found == object.has_value(), "config_found is the object read");
    fuzz::require(!setup.bo2_folder_ok || setup.bo2_folder_set, "a folder ok is a folder set");
    (void)bo2_folder_from_config(paths);
}

void profile_settings(std::string_view bytes) {
    std::string fixed = set_cfg_value(bytes, "r_skinnedCacheScale", "10");
    fuzz::require(cfg_value(fixed, "r_skinnedCacheScale") == std::optional<std::string>("10"),
                  "the fixed text sets the value");
}

void steam_libraries(std::string_view bytes) {
    for (const fs::path& library : library_folders(bytes)) (void)to_wine_path(library);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view file = fuzz::bytes_of(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            plutonium_config(file);
            break;
        case 1:
            profile_settings(file);
            break;
        default:
            steam_libraries(file);
            break;
    }
    return 0;
}
