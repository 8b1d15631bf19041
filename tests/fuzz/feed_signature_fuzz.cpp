// The application feed's minisign signature and the key it is checked with: the readers of the
// key line or key file and of the signature file, then the check itself. The input holds the
// key text, a zero byte, the signature text, a zero byte and the signed data.
#include <string>
#include <string_view>

#include "app/feed_signature.h"
#include "core/path_keys.h"
#include "fuzz_support.h"

using namespace vantrel;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes_of(data, size);
    const std::size_t first = input.find('\0');
    if (first == std::string_view::npos) return 0;
    const std::size_t second = input.find('\0', first + 1);
    if (second == std::string_view::npos) return 0;
    // The key and the signature reach the check as text, as the app hands them over.
    const std::string key = component_text(input.substr(0, first));
    const std::string signature = component_text(input.substr(first + 1, second - first - 1));
    const std::string_view signed_data = input.substr(second + 1);

    const auto reason = verify_feed_signature(key, signed_data, signature);
    if (reason) {
        require(!reason->empty(), "a refusal has a reason");
        (void)fuzz::written(Json(*reason));
    }
    return 0;
}
