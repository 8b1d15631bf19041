// Shared by the fuzz targets (tests/fuzz/<name>_fuzz.cpp). A target is one file that defines
// LLVMFuzzerTestOneInput; a broken property ends the run through `require`, and so does any
// exception that escapes a reader (exceptions never cross a module's public function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/result_json.h"

namespace vantrel::fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Ends the run, naming the property, when it doesn't hold.
inline void require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "fuzz: property broken: %s\n", property);
    std::abort();
}

// The JSON writer throws on text that isn't UTF-8: every value a reader gives must write.
inline std::string written(const Json& value) {
    return value.dump();
}

// An error on its way to the page: its JSON must write.
inline void error_writes(const AppError& error) {
    (void)written(app_error_to_json(error));
}

}  // namespace vantrel::fuzz
