/*
 * Checks download_new_version, which fetches the new app file into a working file beside the
 * target. It checks that file against the size and SHA-256 fingerprint in the AppFile, makes it
 * executable, renames it into place, and reports progress through a callback. The fixture serves
 * bodies from a local TestServer and takes the allowed host from that server's own address. It
 * keeps every Progress report, and log() reads the app's log. The failure tests check each error's
 * code, message, fix and refused flag, and that neither the working file nor the target remains.
 * One test fills a small drive mounted where only this program sees it.
 */
#include "app/new_version_download.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/fingerprint.h"
#include "support/command_env.h"
#include "support/small_drive.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::app_log_lines;
using testing::read_file;
using testing::TempDir;
using testing::TestReply;
using testing::TestServer;
using testing::write_file;

// Before any thread: the drives of this program are mounted where nobody else sees them.
const bool kPrivateMounts = testing::enter_private_mounts();

// Bytes that differ along the way, so a shifted or repeated piece changes the fingerprint.
std::string body_of(std::size_t size) {
    std::string body(size, '\0');
    // The term i * 131 changes from byte to byte and the i / 7 term makes the pattern drift, so a
    // body shifted by one byte differs throughout. For example, i = 7 gives 917 + 1 = 918, whose
    // low byte is 150.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return body;
}

class NewVersionDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        // The app home, and with it the log, is inside the temporary folder, so each test reads
        // only its own log.
        paths.app_home = tmp / "apphome";
        paths.mod_info = &builtin_mod();
        new_version = tmp / "games/vantrel-0.2.0.new";
        fs::create_directories(new_version.parent_path());
        // The allowed host is the origin of this server's address, so files the server serves
        // under /app pass the host check.
        host = file_host_origin(server.url("/app/v1.json"));
    }

    // Gives the address, size and fingerprint of body as served at path, which are the values the
    // download is checked against.
    AppFile file_for(const std::string& body, std::string_view path = "/app/new/vantrel") {
        return AppFile{server.url(path), body.size(), sha256_hex(body)};
    }

    Status download(const AppFile& file) {
        return download_new_version(paths, file, host, new_version,
                                    [this](Progress p) { reports.push_back(std::move(p)); });
    }

    std::vector<std::string> log() const { return app_log_lines(paths.app_home / "log.txt"); }
    fs::path partial() const { return partial_download_name(new_version); }

    TempDir tmp;
    AppPaths paths;
    fs::path new_version;
    TestServer server;
    FileOrigin host;
    std::vector<Progress> reports;
};

TEST_F(NewVersionDownload, AWholeBodyIsCheckedMadeRunnableAndRenamed) {
    const std::string body = body_of(3 * 1048576 + 5);
    server.serve("/app/new/vantrel", body);
    // A working file left by an earlier run is replaced, not appended to.
    write_file(partial(), "left over from before");

    Status done = download(file_for(body));
    ASSERT_TRUE(done.ok()) << done.error().debug_text();
    EXPECT_EQ(read_file(new_version), body);
    EXPECT_FALSE(fs::exists(partial()));
    struct stat st {};
    ASSERT_EQ(::stat(new_version.c_str(), &st), 0);
    // The file's mode must be 0755 less the process's umask. The lambda reads the umask by setting
    // it to 0 and then straight back, because umask returns the old value only when a new one is
    // set.
    EXPECT_EQ(
        st.st_mode & 07777, 0755u & ~[] {
            mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    EXPECT_TRUE(log().empty());

    // Reports come a mebibyte or more apart, and once more at the end.
    ASSERT_GE(reports.size(), 3u);
    // The body is 3 MiB and 5 bytes, so one report for each mebibyte passed, plus the final one,
    // gives three or four reports depending on where the reads fall.
    ASSERT_LE(reports.size(), 4u);
    EXPECT_EQ(reports[0].stage, "download");
    // Sizes in the progress text are whole MB, so 3 MiB and 5 bytes reads as 3 MB.
    EXPECT_EQ(reports[0].text, "Downloading the new version: 1 MB of 3 MB");
    EXPECT_EQ(reports[0].total, body.size());
    EXPECT_GE(reports[0].done, 1048576u);
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports[i].done - reports[i - 1].done, 1048576u);
    }
    EXPECT_EQ(reports.back().done, body.size());
    EXPECT_EQ(reports.back().text, "Downloading the new version: 3 MB of 3 MB");
}

TEST_F(NewVersionDownload, FailuresLeaveNoFileAndSayWhy) {
    const std::string body = body_of(2 * 1048576 + 17);
    // The bodies are one byte too long, three bytes too short, cut after 1000 bytes while
    // announcing the full size, the right size with other bytes, and a redirect to the good file.
    server.serve("/app/new/long", body + "x");
    server.serve("/app/new/short", body.substr(0, body.size() - 3));
    server.cut_short("/app/new/cut", body.substr(0, 1000), body.size());
    server.serve("/app/new/other", body_of(body.size() + 1).substr(1));
    server.redirect("/app/new/moved", server.url("/app/new/vantrel"));
    server.serve("/app/new/vantrel", body);
    const std::string url = server.url("/app/new/");
    const std::string size = std::to_string(body.size());

    struct Case {
        std::string path;
        std::string code;
        std::string message;
        std::string fix;
        bool refused;
        std::vector<std::string> log;
    };
    // Three bytes short of 2 MiB + 17 shows as 2,097,166 of 2,097,169 bytes, because close sizes
    // need full digits, while 1000 bytes of the same body shows as 1 KB of 2 MB. Only the
    // fingerprint mismatch sets refused.
    const Case cases[] = {
        {"long",
         "too_big",
         "The download is bigger than Vantrel says the new version is, so it was thrown away. "
         "Nothing was changed.",
         "",
         false,
         {}},
        {"short",
         "download_cut",
         "The download stopped before the end (2,097,166 of 2,097,169 bytes). Nothing was "
         "changed; try again.",
         "",
         false,
         {"self-update: downloading " + url + "short ended at 2097166 of " + size + " bytes"}},
        {"cut",
         "download_cut",
         "The download stopped before the end (1 KB of 2 MB). Nothing was changed; try again.",
         "",
         false,
         {}},
        {"other",
         "fingerprint_mismatch",
         "The downloaded app doesn't match Vantrel's fingerprint for it, so it was thrown away "
         "and never run. Nothing was changed.",
         "Try again later; if it keeps happening, tell us (Report a bug).",
         true,
         {"self-update: " + url + "other has sha256 " +
          sha256_hex(body_of(body.size() + 1).substr(1)) + ", the data file says " +
          sha256_hex(body)}},
        {"moved",
         "not_found",
         "The new version's address leads elsewhere (" + url +
             "vantrel), and the update doesn't follow redirects. Nothing was changed.",
         "",
         false,
         {"self-update: " + url + "moved answered 302"}},
        {"gone",
         "not_found",
         "The new version's file isn't on Vantrel. Nothing was changed.",
         "",
         false,
         {"self-update: downloading " + url + "gone failed: the server answered with status 404"}},
    };
    for (const Case& c : cases) {
        // The log is cleared before each case, so log() shows that case's lines only.
        fs::remove(paths.app_home / "log.txt");
        // Every case announces the good body's size and fingerprint, so only what the server sends
        // differs from case to case.
        AppFile file{url + c.path, body.size(), sha256_hex(body)};
        Status done = download(file);
        ASSERT_FALSE(done.ok()) << c.path;
        EXPECT_EQ(done.error().code, c.code) << c.path;
        EXPECT_EQ(done.error().message, c.message) << c.path;
        EXPECT_EQ(done.error().fix, c.fix) << c.path;
        EXPECT_EQ(done.error().refused, c.refused) << c.path;
        // The cut case's log line ends with the transport's own error text, which isn't fixed, so
        // only the start of the line is compared.
        if (c.path == "cut") {
            // The transport's own words end the line.
            ASSERT_EQ(log().size(), 1u);
            EXPECT_EQ(log()[0].rfind(
                          "self-update: downloading " + url + "cut stopped at 1000 bytes: ", 0),
                      0u)
                << log()[0];
        } else {
            EXPECT_EQ(log(), c.log) << c.path;
        }
        EXPECT_FALSE(fs::exists(partial())) << c.path;
        EXPECT_FALSE(fs::exists(new_version)) << c.path;
    }
}

TEST_F(NewVersionDownload, AnotherHostIsRefusedBeforeAnyRequest) {
    const std::string body = body_of(100);
    // The three addresses are another origin, the same server outside /app, and a path that leaves
    // /app through "..".
    for (const std::string& url :
         std::vector<std::string>{"https://elsewhere.example/app/new/vantrel",
                                  server.url("/mods/vantrel"), server.url("/app/../vantrel")}) {
        fs::remove(paths.app_home / "log.txt");
        Status done = download(AppFile{url, body.size(), sha256_hex(body)});
        ASSERT_FALSE(done.ok()) << url;
        EXPECT_EQ(done.error().code, "wrong_host");
        EXPECT_EQ(done.error().message,
                  "That file isn't on Vantrel's own file host, so the app won't take it.");
        EXPECT_EQ(done.error().fix,
                  "Nothing to do: the app takes its own files only from Vantrel.");
        EXPECT_TRUE(done.error().refused);
        ASSERT_EQ(log().size(), 1u);
        EXPECT_EQ(log()[0].rfind("self-update: refused " + url + ": ", 0), 0u) << log()[0];
    }
    // No request reached the server, which shows the host was checked before anything was fetched.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NewVersionDownload, AFolderThatTakesNoFileIsAWriteError) {
    const std::string body = body_of(100);
    server.serve("/app/new/vantrel", body);
    // The target's folder doesn't exist, so the working file can't be made, and the download
    // doesn't create that folder.
    new_version = tmp / "gone/vantrel-0.2.0.new";
    Status done = download(file_for(body));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code, "write");
    EXPECT_EQ(done.error().message,
              "Couldn't save the new version's download (No such file or directory (os error "
              "2)).");
    EXPECT_FALSE(done.error().refused);
    EXPECT_FALSE(fs::exists(tmp / "gone"));
}

// The folder of the app's file on a drive a little too small for the new version: the answer
// is a sentence that names the drive, the room the file needs beside the room the drive has once
// the working file is gone, in digits enough to tell them apart; nothing of it stays.
TEST_F(NewVersionDownload, ADriveTooSmallIsNamedWithTheRoomItHasWithoutTheWorkingFile) {
    if (auto why = testing::why_no_mounts()) GTEST_SKIP() << "No small drives: " << *why << ".";
    // The drive holds 13 MiB and is mounted on the target's folder; the body is 100,000 bytes
    // larger than the drive.
    testing::SmallDrive drive(new_version.parent_path(), 13 * 1'048'576);
    if (!drive.mounted()) GTEST_SKIP() << "No small drive: " << drive.failure() << ".";
    const std::string body = body_of(13 * 1'048'576 + 100'000);
    server.serve("/app/new/vantrel", body);

    Status done = download(file_for(body));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code, "write");
    // 13,731,488 is the body's size, 13 MiB plus 100,000 bytes; 13,631,488 is 13 MiB, the room the
    // drive must report once the working file is deleted.
    EXPECT_EQ(done.error().message,
              "Couldn't save the new version's download (the drive that holds " +
                  drive.path().string() +
                  " is full: this needs about 13,731,488 bytes free there and it has 13,631,488 "
                  "bytes).");
    EXPECT_EQ(done.error().fix, "Free some space on that drive, then try again.");
    // Nothing stays on the drive, not even the working file.
    EXPECT_EQ(testing::entries_below(drive.path()), (std::map<std::string, std::string>{}));
}

TEST_F(NewVersionDownload, NoServerIsOffline) {
    std::string url;
    {
        TestServer gone;
        url = gone.url("/app/new/vantrel");
        host = file_host_origin(url);
    }
    // The size and fingerprint don't matter here, because no byte ever arrives.
    Status done = download(AppFile{url, 10, std::string(64, 'a')});
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code, "offline");
    EXPECT_EQ(done.error().message,
              "Couldn't reach Vantrel to download the new version. Nothing was changed.");
    EXPECT_FALSE(done.error().refused);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].rfind("self-update: downloading " + url + " failed: ", 0), 0u) << log()[0];
}

TEST_F(NewVersionDownload, ALinkPlantedAtTheWorkingNameIsNeverWrittenThrough) {
    const std::string body = body_of(4096);
    server.serve("/app/new/vantrel", body);
    write_file(tmp / "player/save.txt", "the player's");
    // A link at the working name points at a player's file, so the download must replace the link
    // rather than write through it.
    fs::create_symlink(tmp / "player/save.txt", partial());

    Status done = download(file_for(body));
    ASSERT_TRUE(done.ok()) << done.error().debug_text();
    EXPECT_EQ(read_file(tmp / "player/save.txt"), "the player's");
    EXPECT_EQ(read_file(new_version), body);
    // The target is a regular file holding the body, not the renamed link.
    EXPECT_FALSE(fs::is_symlink(new_version));
}

}  // namespace
}  // namespace vantrel
