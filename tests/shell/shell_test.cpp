// The shell's end when its X display goes away while a job runs: the command table on GTK's
// display, opened as the window opens it (vantrel-invoke-display), and an X server that ends as
// a logout ends it.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/busy_guard.h"
#include "core/json.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::ReleaseFile;
using testing::ReleaseSite;
using testing::TempDir;
namespace fs = std::filesystem;

const std::vector<ReleaseFile> kRelease = {
    {"mod.ff", std::string(20000, 'f')},
    {"mod.json", R"({"name":"Grelmoor","version":"0.2.0"})"},
    {"scripts/zm/main.gsc", "main()"},
};

// The Plutonium folder given, the maker's hosts on the loopback server, and an X server.
class DisplayGoes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok()) << "Xvfb didn't start";
        testing::make_plutonium(root());
        site.publish("0.2.0", kRelease);
        site.link_to("0.2.0");
        env = testing::current_environment();
        for (const char* name :
             {"WINEPREFIX", "XDG_DATA_HOME", "VANTREL_STANDIN", "VANTREL_WINDOW_TOUR",
              "VANTREL_FEED_URL", "WAYLAND_DISPLAY", "GDK_BACKEND"})
            env.erase(name);
        env["HOME"] = (dir / "home").string();
        env["KIRV_APP_HOME"] = app_home().string();
        env["KIRV_PLUTONIUM_ROOT"] = root().string();
        env["DISPLAY"] = x.display();
        // GTK keeps memory until the process ends.
        env["ASAN_OPTIONS"] = "detect_leaks=0";
        fs::create_directories(dir / "home");
    }

    fs::path app_home() const { return dir / "apphome"; }
    fs::path root() const { return dir / "plutonium"; }
    fs::path mod() const { return root() / "storage/t6/mods/qm_transit_vorvin"; }

    // The runner with the maker's hosts sent to the loopback server: `tool` is "vantrel-invoke"
    // or "vantrel-invoke-display", `mode` its options.
    std::unique_ptr<testing::Child> start(const std::string& tool,
                                          const std::vector<std::string>& mode,
                                          const std::string& name, const std::string& args) {
        std::vector<std::string> argv = {std::string(VANTREL_BINARY_DIR) + "/" + tool, "--cacert",
                                         site.server().ca_file()};
        for (const std::string& mapping : site.server().connect_to()) {
            argv.push_back("--connect-to");
            argv.push_back(mapping);
        }
        argv.insert(argv.end(), mode.begin(), mode.end());
        argv.push_back(name);
        argv.push_back(args);
        return std::make_unique<testing::Child>(argv, env, dir / "out" / testing::letters_name(8));
    }

    testing::XServer x;
    TempDir dir;
    ReleaseSite site{dir / "site"};
    std::map<std::string, std::string> env;
};

// The X server ends while an install downloads (the zip never comes): the process ends with 0
// within the bounded wait for its jobs, the busy lock goes with it, and the next install puts
// the release in place.
TEST_F(DisplayGoes, DuringAnInstallTheLockIsFreeAfterwardsAndTheNextInstallConverges) {
    const std::string zip = ReleaseSite::zip_target("0.2.0");
    site.server().stall(zip);
    auto app = start("vantrel-invoke-display", {"--on-display"}, "install", R"({"version":null})");
    ASSERT_TRUE(testing::eventually([&] { return site.requests_for(zip) > 0; }, 60s))
        << app->stderr_text();
    EXPECT_TRUE(busy_lock_held_elsewhere(app_home()));

    x.stop();
    EXPECT_EQ(app->wait_for(60s), 0) << app->stderr_text();
    EXPECT_EQ(app->stdout_text(), "");  // the install was cut short, not answered
    const std::vector<std::string> log = testing::app_log_lines(app_home() / "log.txt");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "window: the display went away; the app ends as when its window is closed"),
              log.end())
        << ::testing::PrintToString(log);
    ASSERT_TRUE(fs::exists(app_home() / "busy.lock"));
    EXPECT_FALSE(busy_lock_held_elsewhere(app_home()));

    site.server().release_stalls();
    site.publish("0.2.0", kRelease);
    auto again = start("vantrel-invoke", {}, "install", R"({"version":null})");
    ASSERT_EQ(again->wait_for(120s), 0) << again->stderr_text();
    auto answer = parse_json_text(again->stdout_text());
    ASSERT_TRUE(answer && answer->contains("ok")) << again->stdout_text();
    EXPECT_EQ((*answer)["ok"]["message"], "Installed Grelmoor 0.2.0.");
    for (const ReleaseFile& file : kRelease)
        EXPECT_EQ(read_file(mod() / file.rel), file.content) << file.rel;
    EXPECT_FALSE(fs::exists(app_home() / "busy.json"));
}

}  // namespace
}  // namespace vantrel
