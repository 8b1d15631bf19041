// File fingerprints: SHA-256 as 64 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace vantrel {

// Told the length of every chunk after it has been hashed.
using ByteCountFn = std::function<void(std::size_t)>;

// A streaming SHA-256 for callers that hash bytes as they arrive (a download, say).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    // The fingerprint of everything fed so far; the digest can't be fed after this.
    std::string finish();

  private:
    void* ctx_;
};

// The fingerprint of a byte string.
std::string sha256_hex(std::string_view bytes);

// Reads the file in 1 MiB chunks through one buffer and gives its fingerprint, or the error of
// opening or reading it. Something that isn't a regular file (a pipe, a device) is refused
// rather than read, so it can neither block nor run on for ever.
Expected<std::string, IoError> sha256_file(const std::filesystem::path& path,
                                           const ByteCountFn& on_bytes = {});

}  // namespace vantrel
