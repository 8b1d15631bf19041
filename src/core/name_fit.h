// Names the app makes for its own use out of someone else's name (a working copy beside a
// player's file, a numbered free name, a download's ".part") must fit the file system's limit
// on one name, however long the name they are made from. The one rule for that lives here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// The most bytes one name may have in the folder (pathconf _PC_NAME_MAX); 255 when unknown.
std::size_t name_limit(const std::filesystem::path& folder);

// The longest start of the name of at most `bytes` bytes that doesn't end inside a character
// (a sequence that isn't UTF-8 counts as one character of its bytes).
std::string_view cut_name(std::string_view name, std::size_t bytes);

// head + name + tail when that fits in `limit` bytes. Otherwise the name is cut so that
// head + cut + "~" + 16 hexadecimal digits of the whole name's SHA-256 + tail fits: the head
// and tail stay as they are (a hidden name stays hidden, a suffix still ends it), and two long
// names that start alike never share the shortened form.
std::string fitted_name(std::string_view head, std::string_view name, std::string_view tail,
                        std::size_t limit);

}  // namespace vantrel
