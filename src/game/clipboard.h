// The desktop clipboard.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Puts the text on the clipboard with wl-copy (Wayland) or xclip (X); true when a tool took it.
bool copy_to_clipboard(std::string_view text);

// What the player is told after trying to copy the game folder.
std::string clipboard_message(bool copied, std::string_view folder);

}  // namespace vantrel
