// Temporary Plutonium folders laid out as an install leaves them.
#pragma once

#include <filesystem>

namespace vantrel::testing {

// Plutonium's launcher in bin, and its storage/t6 folder.
void make_plutonium(const std::filesystem::path& folder);

}  // namespace vantrel::testing
