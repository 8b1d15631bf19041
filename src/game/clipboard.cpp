#include "game/clipboard.h"

namespace vantrel {

namespace {

constexpr std::string_view kCopied = "Copied. Paste it in Plutonium's setup.";
constexpr std::string_view kNotCopied =
    "Couldn't copy your game folder, so type it in Plutonium's setup: ";

}  // namespace

// Until the clipboard tools are driven, nothing is copied.
bool copy_to_clipboard(std::string_view) {
    return false;
}

std::string clipboard_message(bool copied, std::string_view folder) {
    if (copied) return std::string(kCopied);
    std::string text(kNotCopied);
    text += folder;
    return text;
}

}  // namespace vantrel
