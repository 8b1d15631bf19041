/*
 * Checks verify_feed_signature, which takes a minisign public key, some data and a signature text.
 * It returns nothing when the signature checks, and otherwise a sentence saying why it doesn't.
 * One key, a second key and one signature of kData are made once for the whole suite, because
 * making them runs minisign. The tests then vary the key text, the data or single lines of the
 * signature. The last test runs the vantrel-verify-feed-signature helper on files and reads the
 * outcome from its standard output.
 */
#include "app/feed_signature.h"

#include <gtest/gtest.h>

#include "support/minisign_keys.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::MinisignKey;
using testing::TempDir;

// The trailing newline is part of the signed data, so even one added byte breaks the check.
constexpr std::string_view kData = "{\"schema\":\"vantrel-app/1\"}\n";

// One key and one made signature for every test of the file: minisign runs only a few times.
class FeedSignatureTest : public ::testing::Test {
  protected:
    // The suite-level hooks are static, so the shared objects are made on the heap, held by static
    // pointers, and live until TearDownTestSuite.
    static void SetUpTestSuite() {
        tmp = new TempDir();
        key = new MinisignKey(tmp->path());
        other_key = new MinisignKey(tmp->path());
        signature = new std::string(key->sign(kData));
    }
    // They are deleted in the reverse order of creation, and the temporary folder goes last
    // because the keys were made in it.
    static void TearDownTestSuite() {
        delete signature;
        delete other_key;
        delete key;
        delete tmp;
    }

    static TempDir* tmp;
    static MinisignKey* key;
    static MinisignKey* other_key;
    static std::string* signature;
};

TempDir* FeedSignatureTest::tmp = nullptr;
MinisignKey* FeedSignatureTest::key = nullptr;
MinisignKey* FeedSignatureTest::other_key = nullptr;
std::string* FeedSignatureTest::signature = nullptr;

std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.at(index) = line;
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TEST_F(FeedSignatureTest, ASignatureMadeByMinisignChecks) {
    EXPECT_EQ(verify_feed_signature(key->public_line(), kData, *signature), std::nullopt);
    // Spaces and a newline around the key line are accepted.
    EXPECT_EQ(verify_feed_signature("  " + key->public_line() + "\n", kData, *signature),
              std::nullopt);
    // The whole public key file, with its comment line, is accepted as well as the bare key line.
    EXPECT_EQ(verify_feed_signature(key->public_file_text(), kData, *signature), std::nullopt);
    // A carriage return goes before each newline, so the signature arrives with Windows line
    // endings.
    std::string crlf;
    for (char c : *signature) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(verify_feed_signature(key->public_line(), kData, crlf), std::nullopt);
}

TEST_F(FeedSignatureTest, WhatDoesntCheckIsRefusedWithItsReason) {
    // This trusted comment differs from the signed one; the global signature covers the trusted
    // comment, so swapping it in must fail the check.
    std::string comment_line = "trusted comment: timestamp:2 file:v1.json";
    struct Case {
        const char* what;
        std::string key;
        std::string data;
        std::string signature;
        std::string reason;
    };
    // Each case changes one thing from the good key, data and signature, and its reason must match
    // exactly, byte counts included.
    const Case cases[] = {
        {"another key", other_key->public_line(), std::string(kData), *signature,
         "the signature doesn't check (it was made with another key)"},
        {"legacy", key->public_line(), std::string(kData), key->sign(kData, true),
         "the signature doesn't check (it is in the legacy form, which the app doesn't take)"},
        {"tampered data", key->public_line(), std::string(kData) + " ", *signature,
         "the signature doesn't check (the data doesn't match it)"},
        {"tampered trusted comment", key->public_line(), std::string(kData),
         replace_line(*signature, 2, comment_line),
         "the signature doesn't check (its trusted comment doesn't match it)"},
        {"key not base64", "RWS*", std::string(kData), *signature,
         "the built-in key can't be read (it isn't base64)"},
        {"key too short", "RWRhYmNk", std::string(kData), *signature,
         "the built-in key can't be read (it isn't 42 bytes long)"},
        {"no key", "", std::string(kData), *signature,
         "the built-in key can't be read (it isn't base64)"},
        {"three lines", key->public_line(), std::string(kData),
         signature->substr(0, signature->rfind('\n', signature->size() - 2)),
         "the signature can't be read (it has fewer than four lines)"},
        {"no untrusted comment", key->public_line(), std::string(kData),
         replace_line(*signature, 0, "comment: x"),
         "the signature can't be read (its first line isn't an untrusted comment)"},
        {"no trusted comment", key->public_line(), std::string(kData),
         replace_line(*signature, 2, "timestamp:1"),
         "the signature can't be read (its third line isn't a trusted comment)"},
        {"short signature", key->public_line(), std::string(kData),
         replace_line(*signature, 1, "RUSRosOkww8zvA=="),
         "the signature can't be read (its signature isn't 74 bytes long)"},
        {"global signature not base64", key->public_line(), std::string(kData),
         replace_line(*signature, 3, "not base64!"),
         "the signature can't be read (its global signature isn't base64)"},
    };
    // For the three-lines case, rfind starts at size - 2 to skip the final newline, so it finds
    // the newline before the fourth line and the cut keeps three lines. An empty key is reported
    // as not base64, the same as a malformed one.
    for (const Case& c : cases) {
        EXPECT_EQ(verify_feed_signature(c.key, c.data, c.signature), c.reason) << c.what;
    }
}

TEST_F(FeedSignatureTest, TheTestToolPrintsTheOutcome) {
    const std::filesystem::path folder = tmp->path() / "tool";
    testing::write_file(folder / "key", key->public_line());
    testing::write_file(folder / "data", kData);
    testing::write_file(folder / "sig", *signature);
    testing::write_file(folder / "legacy", key->sign(kData, true));
    const std::string tool = std::string(VANTREL_BINARY_DIR) + "/vantrel-verify-feed-signature";
    // Runs the helper in the folder on the three files and waits up to 30 seconds. The helper must
    // exit 0 even when the check fails, because the outcome is carried only on standard output.
    auto run = [&](const std::string& sig) {
        testing::Child child(
            {tool, (folder / "key").string(), (folder / "data").string(), (folder / sig).string()},
            testing::current_environment(), folder);
        EXPECT_EQ(child.wait_for(std::chrono::seconds(30)), 0);
        return child.stdout_text();
    };
    EXPECT_EQ(run("sig"), "ok\n");
    // A refused signature prints the same sentence that verify_feed_signature returns, followed by
    // a newline.
    EXPECT_EQ(run("legacy"),
              "the signature doesn't check (it is in the legacy form, which the app doesn't "
              "take)\n");
}

}  // namespace
}  // namespace vantrel
