#include "app/update_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/file_io.h"
#include "core/json.h"
#include "core/record_read.h"

namespace vantrel {

namespace {

constexpr const char* kStateFile = "self-update.json";
constexpr std::size_t kStateFileCap = 1 << 20;

}  // namespace

std::optional<State> read_update_state(const AppPaths& paths) {
    std::optional<std::string> bytes = read_text_file(paths.app_home / kStateFile, kStateFileCap);
    if (!bytes) return std::nullopt;
    ReadResult<State> state = read_state_text(*bytes);
    if (!state) return std::nullopt;
    return std::move(state).value();
}

}  // namespace vantrel
