#include "app/update_state.h"

#include <string>

#include "core/app_log.h"
#include "core/file_io.h"
#include "core/fingerprint.h"
#include "core/json.h"
#include "core/path_keys.h"
#include "core/record_read.h"

namespace vantrel {

namespace {

constexpr const char* kStateFile = "self-update.json";
constexpr std::string_view kLogPrefix = "self-update: ";
constexpr std::string_view kDefaultStem = "vantrel";
constexpr std::string_view kOldMark = ".old";
constexpr std::size_t kStateFileCap = 1 << 20;

}  // namespace

std::optional<State> read_update_state(const AppPaths& paths) {
    std::optional<std::string> bytes = read_text_file(paths.app_home / kStateFile, kStateFileCap);
    if (!bytes) return std::nullopt;
    ReadResult<State> state = read_state_text(*bytes);
    if (!state) return std::nullopt;
    return std::move(state).value();
}

void log_update(const AppPaths& paths, std::string_view text) {
    std::string line(kLogPrefix);
    line.append(text);
    append_app_log(paths, line);
}

AppFileName app_file_name_parts(const fs::path& app_file) {
    const std::string name = app_file.filename().native();
    if (name.empty()) return AppFileName{std::string(kDefaultStem), {}};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return AppFileName{name, {}};
    return AppFileName{name.substr(0, dot), name.substr(dot)};
}

fs::path old_copy_name(const fs::path& app_file) {
    const AppFileName parts = app_file_name_parts(app_file);
    return app_file.parent_path() / (parts.stem + std::string(kOldMark) + parts.ext);
}

Expected<std::string, IoError> file_sha256(const fs::path& path) {
    return sha256_file(path);
}

bool file_has_sha256(const fs::path& path, std::string_view expected) {
    if (expected.empty()) return false;
    auto digest = file_sha256(path);
    return digest.ok() && *digest == expected;
}

bool same_file(const fs::path& a, const fs::path& b) {
    return a.native() == b.native() || same_path(a, b);
}

std::string display_path(const fs::path& path) {
    return component_text(path.native());
}

}  // namespace vantrel
