// The Online Play rules document compiled into the program (gate/deep-files.json).
#pragma once

#include <string_view>

namespace vantrel::embedded {
extern const std::string_view deep_files_json;
}
