// Minisign key pairs and signatures made at test time by Debian's minisign tool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::testing {

namespace fs = std::filesystem;

// A fresh key pair without a password, its files in `folder`.
class MinisignKey {
  public:
    explicit MinisignKey(const fs::path& folder);

    // The public key file's base64 line, as a build would carry it.
    const std::string& public_line() const { return public_line_; }
    // The whole public key file: its comment line and the key's line.
    std::string public_file_text() const;

    // The text of a signature file for `data` (prehashed, or the legacy form).
    std::string sign(std::string_view data, bool legacy = false,
                     std::string_view trusted_comment = "timestamp:1 file:v1.json") const;

  private:
    fs::path folder_;
    fs::path public_file_;
    fs::path secret_file_;
    std::string public_line_;
};

}  // namespace vantrel::testing
