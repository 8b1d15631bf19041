// Reading a command's arguments from the page's JSON object, one key at a time.
// The first key that fails is kept as the shell's argument error text, ready to be answered
// as it is; every read after it gives an empty value and changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

class ArgReader {
  public:
    // `args` that isn't an object holds no keys.
    ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

    // Read the keys in the command's reading order: one statement each, or one braced
    // initializer `Args{in.a(...), in.b(...)}`, whose items run left to right (the items of a
    // function call's argument list do not).
    bool required_bool(std::string_view key);
    std::string required_text(std::string_view key);
    std::optional<std::string> optional_text(std::string_view key);
    std::vector<std::string> required_texts(std::string_view key);
    // Absent or null: null; anything else unchanged.
    Json optional_value(std::string_view key);

    // The argument error of the first key that failed, or none.
    const std::optional<std::string>& error() const { return error_; }

  private:
    // The key's value; null when the key is absent or an earlier key already failed.
    const Json* find(std::string_view key) const;
    void missing(std::string_view key);
    void invalid(std::string_view key, const Json& found, std::string_view expected);

    std::string command_;
    const Json& args_;
    std::optional<std::string> error_;
};

// "invalid args `{key}` for command `{name}`: {detail}"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

}  // namespace vantrel
