/*
 * Mounts sized tmpfs drives for tests inside a mount namespace that the process enters once, with
 * the outcome cached. SmallDrive mounts on construction, remounts to change its size or read-only
 * state, and unmounts on destruction. least_free_room resizes a drive repeatedly to find the least
 * room at which a check passes.
 */
#include "support/small_drive.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace vantrel::testing {

namespace {

struct Namespace {
    bool entered = false;
    std::string why;
};

Namespace enter_once() {
    // Each step that fails returns its reason, which why_no_mounts and SmallDrive::failure later
    // hand to tests.
    if (::geteuid() != 0)
        return {false, "mounting a small drive needs root, and this test doesn't run as root"};
    if (::unshare(CLONE_NEWNS) != 0)
        return {false,
                std::string("a mount namespace couldn't be made (") + std::strerror(errno) + ")"};
    // Making / recursively private keeps mounts made here from propagating to the namespace the
    // process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return {false,
                std::string("the mounts couldn't be made private (") + std::strerror(errno) + ")"};
    return {true, {}};
}

const Namespace& private_namespace() {
    // A function-local static runs enter_once only once, so later calls give the first answer.
    static const Namespace state = enter_once();
    return state;
}

std::string size_option(std::uint64_t bytes) {
    return "size=" + std::to_string(bytes);
}

}  // namespace

bool enter_private_mounts() {
    return private_namespace().entered;
}

std::optional<std::string> why_no_mounts() {
    const Namespace& state = private_namespace();
    if (state.entered) return std::nullopt;
    return state.why;
}

SmallDrive::SmallDrive(fs::path at, std::uint64_t bytes, bool read_only)
    : at_(std::move(at)), read_only_(read_only), bytes_(bytes) {
    if (auto why = why_no_mounts()) {
        failure_ = *why;
        return;
    }
    std::error_code ec;
    fs::create_directories(at_, ec);
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", at_.c_str(), "tmpfs", flags, size_option(bytes).c_str()) != 0) {
        failure_ = std::string("a tmpfs couldn't be mounted (") + std::strerror(errno) + ")";
        return;
    }
    mounted_ = true;
}

SmallDrive::~SmallDrive() {
    // If the plain unmount fails, for instance while the drive is busy, a lazy detach still
    // removes it from the tree.
    if (mounted_ && ::umount(at_.c_str()) != 0) ::umount2(at_.c_str(), MNT_DETACH);
}

bool SmallDrive::resize(std::uint64_t bytes) {
    if (!mounted_) return false;
    // The read-only flag is repeated because a remount without MS_RDONLY would make the drive
    // writable.
    const unsigned long flags = MS_REMOUNT | (read_only_ ? MS_RDONLY : 0);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", flags, size_option(bytes).c_str()) != 0)
        return false;
    bytes_ = bytes;
    return true;
}

bool SmallDrive::set_read_only(bool read_only) {
    if (!mounted_) return false;
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", flags, size_option(bytes_).c_str()) != 0)
        return false;
    read_only_ = read_only;
    return true;
}

bool SmallDrive::fill() {
    const std::uint64_t now = used();
    return now > 0 && resize(now);  // a tmpfs of size 0 has no limit at all
}

std::uint64_t SmallDrive::used() const {
    struct statvfs st {};
    if (::statvfs(at_.c_str(), &st) != 0) return 0;
    // Used bytes are the blocks not free times the fragment size; 3 used blocks of 4096 give
    // 12288.
    return static_cast<std::uint64_t>(st.f_blocks - st.f_bfree) * st.f_frsize;
}

std::uint64_t least_free_room(SmallDrive& drive, std::uint64_t least,
                              const std::function<bool()>& passes) {
    constexpr std::uint64_t kPage = 4096;
    const std::uint64_t used = drive.used();
    auto room = [&](std::uint64_t pages) {
        EXPECT_TRUE(drive.resize(used + pages * kPage));
        return passes();
    };
    // low is the most whole pages below least bytes: least 10000 gives 2 pages, and least 8192
    // gives 1. high is then low + 32.
    std::uint64_t low = least / kPage - (least % kPage == 0 ? 1 : 0);
    std::uint64_t high = low + 32;
    if (room(low) || !room(high)) {
        ADD_FAILURE() << "the look passes with less room than " << least
                      << " bytes, or fails with 32 pages more";
        return 0;
    }
    // The search keeps low failing and high passing; a gap of 32 pages settles in 5 tries.
    while (high - low > 1) {
        const std::uint64_t mid = low + (high - low) / 2;
        (room(mid) ? high : low) = mid;
    }
    return high * kPage;
}

}  // namespace vantrel::testing
