// Hiding what follows a password, a token or the like on a line of text, wherever a text the
// app didn't write itself goes into a log or the log bundle.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// What stands in place of the rest of a line that names a secret.
inline constexpr std::string_view kHiddenMarker = " [hidden by the app]";

// Every line that holds "password", "token", "bearer", "authorization", "secret" or "rcon"
// (in any case) is cut after the first such word that ends and the word characters after it,
// and gets the marker; the line keeps its LF but loses any CR. Other lines stay unchanged.
std::string hide_secret_lines(std::string_view text);

}  // namespace vantrel
