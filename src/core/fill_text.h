// Texts in the system's words with places to fill: each "{}" takes the next value in turn.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantrel {

// "{}" places beyond the values given stay as they are.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace vantrel
