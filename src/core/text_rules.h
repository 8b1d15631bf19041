#pragma once
#include <string_view>
namespace vantrel { bool is_version(std::string_view text); }
