// Reading a command's arguments from the page's JSON object, one key at a time.
// A failure is the shell's argument error text, ready to be answered as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

template <class T>
using ArgResult = Expected<T, std::string>;

class ArgReader {
  public:
    // `args` that isn't an object holds no keys.
    ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

    ArgResult<bool> required_bool(std::string_view key) const;
    ArgResult<std::string> required_text(std::string_view key) const;
    ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
    ArgResult<std::vector<std::string>> required_texts(std::string_view key) const;
    // Absent or null: null; anything else unchanged.
    Json optional_value(std::string_view key) const;

  private:
    const Json* find(std::string_view key) const;
    std::string missing(std::string_view key) const;
    std::string invalid(std::string_view key, const Json& found, std::string_view expected) const;

    std::string command_;
    const Json& args_;
};

// "invalid args `{key}` for command `{name}`: {detail}"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

}  // namespace vantrel
