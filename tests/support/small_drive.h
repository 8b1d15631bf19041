// Small real drives for tests: a tmpfs of a chosen size mounted on a folder, inside a mount
// namespace of the test program's own, so no mount is ever seen outside it and every mount
// goes with the process even when a test fails. The namespace must be entered before any
// thread starts: a test program does it from a static initializer
// (`const bool kPrivate = enter_private_mounts();`), and its drive tests skip with the reason
// when that failed (not root, or no mount namespaces here).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::testing {

namespace fs = std::filesystem;

// Moves the process into a mount namespace of its own whose mounts don't propagate. True when
// that worked; later calls give the first call's answer.
bool enter_private_mounts();
// Why mounting isn't possible here, or none when it is.
std::optional<std::string> why_no_mounts();

// A tmpfs on `at` (made when missing) while it lives; unmounted again when it goes.
class SmallDrive {
  public:
    SmallDrive(fs::path at, std::uint64_t bytes, bool read_only = false);
    ~SmallDrive();
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;

    bool mounted() const { return mounted_; }
    // Why it couldn't be mounted.
    const std::string& failure() const { return failure_; }
    const fs::path& path() const { return at_; }

    // Gives the drive a new size (a remount: nothing on it is written); false when that failed,
    // for instance a size below what it holds.
    bool resize(std::uint64_t bytes);
    // Remounts it read-only, or writable again, keeping what it holds and its size; false when
    // that failed.
    bool set_read_only(bool read_only);
    // Shrinks it to what it holds now, so that the next write that needs a new block fails
    // with ENOSPC. False when it holds nothing yet (a tmpfs can't be made that small).
    bool fill();
    // The bytes its files take up now.
    std::uint64_t used() const;

  private:
    fs::path at_;
    bool mounted_ = false;
    bool read_only_ = false;
    std::uint64_t bytes_ = 0;
    std::string failure_;
};

// The least free room, in whole pages of 4 KB, at which the look `passes` on the drive, where it
// fails with a page less than `least` (what the room can't be less than): halved between that and
// 32 pages more, the drive resized for each try. A failure is added, and 0 given, when the look
// passes below `least` or fails at the top. The drive must hold something already: a tmpfs of
// size 0 has no limit.
std::uint64_t least_free_room(SmallDrive& drive, std::uint64_t least,
                              const std::function<bool()>& passes);

}  // namespace vantrel::testing
