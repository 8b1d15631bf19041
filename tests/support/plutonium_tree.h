// Temporary Plutonium folders laid out as an install leaves them.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel::testing {

// Plutonium's launcher in bin, and its storage/t6 folder.
void make_plutonium(const std::filesystem::path& folder);
// The same with a launcher that carries Plutonium's mark (its site's host name) inside it, as
// the start rules want before they let the launcher start.
void make_marked_plutonium(const std::filesystem::path& folder);
// Plutonium's mark amid other bytes, as a launcher file holds it.
std::string marked_launcher_bytes();

}  // namespace vantrel::testing
