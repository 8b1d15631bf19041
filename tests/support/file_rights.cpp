/*
 * Drops and restores the calling thread's file-permission capabilities through raw capget and
 * capset system calls, which act on one thread only. It also hands entries to the nobody user and
 * group, so tests can have files that the current user cannot read or change.
 */
#include "support/file_rights.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel::testing {

namespace {

constexpr uid_t kNobody = 65534;
constexpr std::uint32_t kFileRights =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// The calling thread's capabilities, straight from the kernel: the C library's wrappers, where
// there are any, may change every thread of the process.
bool get_caps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool set_caps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

// Acts only under effective uid 0; otherwise held_ stays false and the destructor does nothing.
// Both effective words are saved, but only the first is cleared, where these three capability bits
// lie.
WithoutFileRights::WithoutFileRights() {
    if (::geteuid() != 0) return;
    __user_cap_data_struct data[2]{};
    if (!get_caps(data)) return;
    effective_[0] = data[0].effective;
    effective_[1] = data[1].effective;
    data[0].effective &= ~kFileRights;
    held_ = set_caps(data);
}

// Reads the current sets first, so capset keeps the permitted and inheritable sets while the saved
// effective sets come back.
WithoutFileRights::~WithoutFileRights() {
    if (!held_) return;
    __user_cap_data_struct data[2]{};
    if (!get_caps(data)) return;
    data[0].effective = effective_[0];
    data[1].effective = effective_[1];
    (void)set_caps(data);
}

bool give_to_nobody(const fs::path& path, mode_t mode) {
    // lchown changes a link itself, not its target.
    if (::lchown(path.c_str(), kNobody, kNobody) != 0) return false;
    struct stat st {};
    // chmod follows links, so for a link it is skipped and the ownership change alone counts as
    // success.
    return ::lstat(path.c_str(), &st) == 0 &&
           (S_ISLNK(st.st_mode) || ::chmod(path.c_str(), mode) == 0);
}

}  // namespace vantrel::testing
