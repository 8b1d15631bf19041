// The commands that answer at once on the calling (window) thread. A failure is the text the
// page shows; none of them answers an AppError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

using TextFailure = std::string;
using Immediate = Expected<void, TextFailure>;

inline constexpr const char* kWindowTourVariable = "VANTREL_WINDOW_TOUR";
inline constexpr std::size_t kWindowTextLimit = 65536;  // Unicode characters kept
inline constexpr std::size_t kWindowNoteLimit = 40;     // valid ids logged

Immediate open_link(const std::string& url);
Immediate show_file_command(const std::string& path);
Immediate open_folder(const std::optional<std::string>& mod_id);
Immediate open_your_files(const std::optional<std::string>& mod_id);
Immediate show_app_folder();
Expected<std::string, TextFailure> open_plutonium();
void window_note(const std::string& what, const std::vector<std::string>& ids);
void window_text(const std::string& id, const std::string& text);
bool window_tour();
// True for the page's note that a view has been drawn into its panel (mounted, or its failure
// text shown): from then on the page has something to show.
bool notes_a_drawn_view(const std::string& command, const Json& args);

// 1 to 32 characters, each an ASCII letter, a digit, "-" or "_".
bool is_window_id(const std::string& id);

}  // namespace vantrel
