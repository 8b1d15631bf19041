// Addresses from outside: the links the page asks to open and the addresses a feed gives
// for the application's and the mod's files.
#include "core/address_rules.h"
#include "core/release_format.h"
#include "fuzz_support.h"

using namespace vantrel;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address = fuzz::bytes_of(data, size);
    if (is_allowed_link(address)) {
        require(address.starts_with("https://"), "a link the app opens is HTTPS");
    }
    auto parts = split_url(address);
    if (parts) {
        std::string joined(parts->scheme);
        joined += "://";
        joined += parts->host;
        joined += parts->path;
        require(joined == address, "the pieces of an address make the address");
    }
    auto loopback = loopback_origin(address);
    if (loopback) require(loopback->starts_with("127.0.0.1:"), "a loopback origin is 127.0.0.1");
    FileOrigin origin = file_host_origin(address);
    (void)check_file_url(address, origin);
    (void)check_file_url(address, FileOrigin{"https", "dl.example"});
    (void)is_file_host(address);
    return 0;
}
