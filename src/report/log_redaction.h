// The text work on every log the bundle packs: the tail of a log file, the hiding of what
// follows a password, token or the like on a line (core/secret_lines.h), and the last lines
// that fit a budget.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/secret_lines.h"

namespace vantrel {

// The most of a log that is read: its last 8 MiB.
inline constexpr std::uint64_t kLogTailLimit = 8'388'608;

// The text of the file's last kLogTailLimit bytes (bytes that aren't UTF-8 become U+FFFD). A
// cut file loses its first, partial line and starts with a note line that says so. The error
// of opening, sizing, seeking or reading the file is given back unchanged; a file that isn't
// a regular file (a pipe or a device in its place) is refused without waiting on it. A link in
// its place is followed, or with `Follow::no_links` refused (ELOOP).
enum class Follow { links, no_links };
Expected<std::string, IoError> read_log_tail(const std::filesystem::path& path,
                                             Follow links = Follow::links);

// The last whole lines of the text whose lengths, plus one each, fit in `budget`, joined with
// LF and without a final LF. A CR right before an LF belongs to the line end.
std::string tail_lines(std::string_view text, std::uint64_t budget);

}  // namespace vantrel
