// Things that aren't regular files, planted where the app expects one of its files: a reader
// of the app's folder or Plutonium's must neither block on them nor read without end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::testing {

enum class Planted {
    pipe,         // a named pipe: opening it for reading or writing blocks without a peer
    device_link,  // a link to /dev/zero: endless bytes
    folder,       // a folder holding one file
    oversized,    // a sparse regular file of kOversizedBytes
};

inline constexpr std::uint64_t kOversizedBytes = 1ull << 30;

// Every kind, for tables of cases.
const std::vector<Planted>& all_planted();
std::string planted_name(Planted kind);

// Puts the thing at `path` (its parent folders are made).
void plant(const std::filesystem::path& path, Planted kind);

// Runs `body` on a thread of its own and answers whether it ended within `limit`. A body
// still blocked on one of the `pipes` is released (they are opened from this side), so a test
// that finds the fault can still end; a body that still doesn't end stops the test program.
bool ends_in_time(const std::function<void()>& body,
                  const std::vector<std::filesystem::path>& pipes = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vantrel::testing
