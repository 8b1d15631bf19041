// Checking the application feed's minisign signature (Ed25519 over the BLAKE2b-512 digest of
// the data; the legacy form, a signature over the data itself, is refused).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// None when `signature` (the text of a minisign signature file) signs `data` with `key` (the
// base64 line of a minisign public key, or a public key file of a comment line and that line;
// white space around it is ignored) and its trusted comment checks too; otherwise the reason:
// "the built-in key can't be read (...)", "the signature can't be read (...)" or
// "the signature doesn't check (...)".
std::optional<std::string> verify_feed_signature(std::string_view key, std::string_view data,
                                                 std::string_view signature);

}  // namespace vantrel
