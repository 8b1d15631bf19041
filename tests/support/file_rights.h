// Files a test's user can't read or write although the tests run as root: the calling thread
// gives up root's rights over files while a `WithoutFileRights` lives (the capabilities that
// pass over permission bits leave its effective set; the thread's own, other threads keep
// theirs), so the permission bits hold for it as for any user. A file or folder handed to
// "nobody" with no rights for others is then one the player's own user can't read or change,
// as a folder left to root by a `sudo wine` is for the player.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace vantrel::testing {

namespace fs = std::filesystem;

class WithoutFileRights {
  public:
    WithoutFileRights();
    ~WithoutFileRights();
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;
    // False when the rights couldn't be given up (the test doesn't run as root, say).
    bool held() const { return held_; }

  private:
    bool held_ = false;
    std::uint32_t effective_[2] = {0, 0};
};

// Gives the entry (not followed when a link) to the user and group "nobody" with the mode.
bool give_to_nobody(const fs::path& path, mode_t mode);

}  // namespace vantrel::testing
