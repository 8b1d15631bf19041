/*
 * Tests the file-hashing helpers. sha256_file must return the expected hex digest and report each
 * chunk size it reads through its callback. The streaming Sha256 must give the same digest as
 * hashing the joined input at once. Failures must carry the OS error code or a refusal text.
 */
#include "core/fingerprint.h"

#include <sys/stat.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;

TEST(Sha256File, KnownDigestsAndChunkCallbacks) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::string digest;
        std::vector<std::size_t> chunks;
    };
    // The big case holds mib + 5 bytes, so the expected reads are 1048576 bytes and then 5. The
    // empty file expects no callback at all.
    const std::size_t mib = 1024 * 1024;
    std::vector<Case> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", {}},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", {3}},
        {std::string(mib + 5, 'a'), sha256_hex(std::string(mib + 5, 'a')), {mib, 5}},
    };
    for (const Case& c : cases) {
        auto path = dir / "f.bin";
        testing::write_file(path, c.bytes);
        std::vector<std::size_t> seen;
        // The callback only records sizes, so the chunking is checked apart from the digest.
        auto got = sha256_file(path, [&](std::size_t n) { seen.push_back(n); });
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, c.digest);
        EXPECT_EQ(seen, c.chunks);
    }
}

TEST(Sha256File, StreamingDigestMatchesWholeDigest) {
    Sha256 d;
    d.update("ab");
    d.update("c");
    EXPECT_EQ(d.finish(), sha256_hex("abc"));
}

TEST(Sha256File, FailuresGiveTheSystemError) {
    TempDir dir;
    auto missing = sha256_file(dir / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().os_code, ENOENT);

    auto folder = sha256_file(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().os_code, EISDIR);

    // A pipe planted where a file should be is refused at once, never read.
    auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto piped = sha256_file(fifo);
    ASSERT_FALSE(piped.ok());
    EXPECT_EQ(piped.error().text(), "not a regular file");

    // Only failure is required for the device; neither its error code nor its text is fixed here.
    auto device = sha256_file("/dev/zero");
    EXPECT_FALSE(device.ok());
}

}  // namespace
}  // namespace vantrel
