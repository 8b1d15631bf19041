// The window's page in a real web view under a private X server: the bridge's answers and
// rejections, events from several threads in order, the page's policy and navigation rules, its
// layout at several widths, and Home's first drawing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "commands/dispatch.h"
#include "commands/progress.h"
#include "core/result_json.h"
#include "report/card.h"
#include "shell/app_window.h"
#include "shell/shell.h"
#include "support/processes.h"
#include "support/temp_dir.h"

// GTK, fontconfig and WebKit keep memory until the process ends.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace vantrel {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The pid namespace of every web-content process this program started (its descendants).
std::vector<std::string> web_process_namespaces() {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        pid_t pid = std::stoi(id);
        name[pid] = line.substr(open + 1, close - open - 1);
        parent[pid] = std::stoi(line.substr(close + 4));  // after ") S "
    }
    std::vector<std::string> spaces;
    for (const auto& [pid, comm] : name) {
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        pid_t up = pid;
        while (up > 1 && up != ::getpid()) up = parent.count(up) ? parent[up] : 0;
        if (up != ::getpid()) continue;
        std::error_code ec;
        spaces.push_back(fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", ec).string());
    }
    return spaces;
}

class PageTest : public ::testing::Test {
  protected:
    // One X server for the whole program: GTK connects to a display once per process.
    static void SetUpTestSuite() {
        if (x_ == nullptr) x_ = new testing::XServer;
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(x_->ok()) << "Xvfb didn't start";
        setenv("DISPLAY", x_->display().c_str(), 1);
        setenv("HOME", (dir_ / "home").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        ASSERT_EQ(start_toolkit("page_test"), std::nullopt);
    }

    // Serves `html` as /index.html and `script` as /test.js, runs the loop until the page calls
    // "report" (whose arguments are the answer) or the limit passes (null).
    Json run_page(const std::string& html, const std::string& script, DispatchFn commands,
                  int limit_seconds = 90) {
        std::vector<Asset> assets = extra_assets_;
        assets.push_back(Asset{"/index.html", "text/html; charset=utf-8", html});
        assets.push_back(Asset{"/test.js", "text/javascript; charset=utf-8", script});
        context_ = make_shell_context(std::move(assets));
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        Json report;
        WindowSettings settings;
        settings.context = &context_;
        settings.data_folder = dir_ / "data/ai.vantrel.app";
        if (width_ > 0) settings.width = width_;
        settings.first_view = first_view_;
        settings.dispatch = [&](const std::string& name, const Json& args, Responder respond) {
            if (name == "report") {
                report = args;
                respond(Answer{true, nullptr});
                g_main_loop_quit(loop);
                return;
            }
            commands(name, args, std::move(respond));
        };
        Expected<AppWindow*, std::string> window = open_app_window(settings);
        EXPECT_TRUE(window) << (window ? "" : window.error());
        guint timer = g_timeout_add_seconds(
            static_cast<guint>(limit_seconds),
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
        if (window) g_main_loop_run(loop);
        g_source_remove(timer);
        g_main_loop_unref(loop);
        return report;
    }

    static constexpr const char* kPage =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<script type=\"module\" src=\"test.js\"></script></head><body>page</body></html>";

    static inline testing::XServer* x_ = nullptr;
    TempDir dir_;
    ShellContext context_;
    std::vector<Asset> extra_assets_;  // served beside the page and its script
    int width_ = 0;                    // the window's width, when not the app's own
    std::function<bool(const std::string&, const Json&)> first_view_;  // none: shown at once
};

TEST_F(PageTest, BridgeAnswersRejectsWithTheFailureValueAndAnswersEveryCallOnce) {
    const std::string script = R"JS(
const b = window.__vantrelBridge;
const out = {};
try { await b.invoke("fail_object"); out.object = "resolved"; } catch (e) { out.object = e; }
try { await b.invoke("fail_text"); out.text = "resolved"; } catch (e) { out.text = e; }
out.worker = await b.invoke("worker", { n: 41 });
out.echo = await b.invoke("echo", { a: [1, "\u00fc\u2028"], modId: null });
out.noArgs = await b.invoke("echo");
try { await b.invoke("lost"); } catch (e) { out.lost = e; }
out.twice = await b.invoke("twice");
out.frozen = Object.isFrozen(b) && typeof b.listen === "function";
await b.invoke("report", out);
)JS";
    Json report =
        run_page(kPage, script, [](const std::string& name, const Json& args, Responder respond) {
            if (name == "fail_object") {
                respond(Answer{false, Json::parse(R"({"code":"busy","message":"Another job runs.",)"
                                                  R"("fix":"Wait for it.","refused":true})")});
            } else if (name == "fail_text") {
                respond(Answer{false, "That link isn't one the app opens."});
            } else if (name == "worker") {
                std::thread([args, respond] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    respond(Answer{true, args["n"].get<int>() + 1});
                }).detach();
            } else if (name == "echo") {
                respond(Answer{true, args});
            } else if (name == "lost") {
                // Dropped without an answer: the shell answers it when the responder goes.
            } else if (name == "twice") {
                respond(Answer{true, "first"});
                respond(Answer{true, "second"});
            } else {
                respond(Answer{false, "Command " + name + " not found"});
            }
        });
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    EXPECT_EQ(
        report["object"].dump(),
        R"({"code":"busy","message":"Another job runs.","fix":"Wait for it.","refused":true})");
    EXPECT_EQ(report["text"], "That link isn't one the app opens.");
    EXPECT_EQ(report["worker"], 42);
    EXPECT_EQ(report["echo"].dump(), "{\"a\":[1,\"\xC3\xBC\xE2\x80\xA8\"],\"modId\":null}");
    EXPECT_EQ(report["noArgs"].dump(), "{}");
    EXPECT_EQ(report["lost"], std::string(kNoAnswer));
    EXPECT_EQ(report["twice"], "first");
    EXPECT_EQ(report["frozen"], true);
}

TEST_F(PageTest, ProgressFromFourThreadsArrivesInOrderWhileCallsRun) {
    set_event_sink(
        [](std::string_view event, const Json& payload) { send_event_to_windows(event, payload); });
    const std::string script = R"JS(
const b = window.__vantrelBridge;
const last = [-1, -1, -1, -1];
let count = 0, bad = 0, others = 0;
b.listen("kirv-progress", (e) => {
    const [t, i] = e.payload.doing.split(":").map(Number);
    if (i !== last[t] + 1 || e.payload.done !== i || e.payload.total !== 500) bad++;
    last[t] = i;
    count++;
});
b.listen("other-event", () => { others++; });
let pings = 0, stop = false;
const pinger = (async () => { while (!stop) { await b.invoke("ping"); pings++; } })();
await b.invoke("start_events");
const started = Date.now();
while (count < 2000 && Date.now() - started < 60000) await new Promise((r) => setTimeout(r, 20));
stop = true;
await pinger;
await b.invoke("report", { count, bad, last, pings, others });
)JS";
    Json report =
        run_page(kPage, script, [](const std::string& name, const Json&, Responder respond) {
            if (name == "start_events") {
                for (int t = 0; t < 4; ++t) {
                    std::thread([t] {
                        for (int i = 0; i < 500; ++i) {
                            Progress p = make_progress("download", "Getting files", i, 500);
                            p.doing = std::to_string(t) + ":" + std::to_string(i);
                            emit_progress(p);
                        }
                    }).detach();
                }
                respond(Answer{true, nullptr});
            } else if (name == "ping") {
                std::thread([respond] { respond(Answer{true, "pong"}); }).detach();
            } else {
                respond(Answer{false, "Command " + name + " not found"});
            }
        });
    set_event_sink(nullptr);
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    EXPECT_EQ(report["count"], 2000);
    EXPECT_EQ(report["bad"], 0);
    EXPECT_EQ(report["last"].dump(), "[499,499,499,499]");
    EXPECT_GT(report["pings"].get<int>(), 0);
    EXPECT_EQ(report["others"], 0);
}

TEST_F(PageTest, PolicyBlocksInlineAndForeignScriptsAndNavigationAwayIsRefused) {
    const std::string html =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<script>window.inlineRan = true;</script>"
        "<script type=\"module\" src=\"test.js\"></script></head>"
        "<body><p id=\"probe\">probe</p></body></html>";
    const std::string script = R"JS(
const b = window.__vantrelBridge;
const seen = [];
document.addEventListener("securitypolicyviolation", (e) => seen.push(e.effectiveDirective));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const out = { inline: window.inlineRan === true };
const foreign = document.createElement("script");
foreign.src = "http://127.0.0.1:9/x.js";
out.foreign = await new Promise((resolve) => {
    foreign.onload = () => resolve("loaded");
    foreign.onerror = () => resolve("blocked");
    document.head.append(foreign);
});
const frame = document.createElement("iframe");
frame.src = "vantrel://app/index.html";
document.body.append(frame);
try { eval("1"); out.eval = "ran"; } catch (e) { out.eval = "blocked"; }
const style = document.createElement("style");
style.textContent = "#probe { color: rgb(1, 2, 3); }";
document.head.append(style);
out.style = getComputedStyle(document.getElementById("probe")).color;
out.opened = window.open("vantrel://app/index.html") === null;
const link = document.createElement("a");
link.href = "test.js";
link.download = "saved-by-page.js";
document.body.append(link);
link.click();
await pause(300);
location.href = "https://example.invalid/";
await pause(1000);
out.href = location.href;
out.seen = [...new Set(seen)].sort();
await b.invoke("report", out);
)JS";
    Json report =
        run_page(html, script, [](const std::string& name, const Json&, Responder respond) {
            respond(Answer{false, "Command " + name + " not found"});
        });
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    EXPECT_EQ(report["inline"], false);
    EXPECT_EQ(report["foreign"], "blocked");
    EXPECT_EQ(report["eval"], "blocked");
    EXPECT_EQ(report["style"], "rgb(1, 2, 3)");
    EXPECT_EQ(report["opened"], true);
    EXPECT_EQ(report["href"], "vantrel://app/index.html");
    EXPECT_EQ(report["seen"].dump(), R"(["frame-src","script-src","script-src-elem"])");
    // The download the page started was refused: nothing was written anywhere.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find("saved-by-page"), std::string::npos)
            << entry.path();
    }
}

TEST_F(PageTest, ThePageRunsInWebKitsSandbox) {
    Json report = run_page(kPage, "await window.__vantrelBridge.invoke(\"report\", {});",
                           [](const std::string&, const Json&, Responder respond) {
                               respond(Answer{false, "unexpected"});
                           });
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    std::vector<std::string> spaces = web_process_namespaces();
    ASSERT_FALSE(spaces.empty()) << "no web process found";
    const std::string ours = fs::read_symlink("/proc/self/ns/pid").string();
    for (const std::string& space : spaces) EXPECT_NE(space, ours);
}

// The page's own skeleton and stylesheet in the real engine: the rail narrows at 1040 px, the
// panels' padding shrinks when the main area is 700 px or less, `hidden` beats the modal's
// grid, and text can't be selected.
TEST_F(PageTest, StylesheetLayoutFollowsTheWindowWidth) {
    const fs::path ui = fs::path(VANTREL_SOURCE_DIR) / "ui";
    std::string page = testing::read_file(ui / "index.html");
    const std::string core = "<script type=\"module\" src=\"app.js\"></script>";
    ASSERT_NE(page.find(core), std::string::npos);
    page.replace(page.find(core), core.size(), "<script type=\"module\" src=\"test.js\"></script>");
    extra_assets_ = {
        Asset{"/style.css", "text/css; charset=utf-8", testing::read_file(ui / "style.css")}};
    const std::string script = R"JS(
const css = (el, name) => getComputedStyle(el).getPropertyValue(name);
const panel = document.createElement("section");
panel.className = "panel active";
document.getElementById("views").append(panel);
const modal = document.getElementById("modal");
const out = {
    inner: innerWidth,
    rail: css(document.querySelector(".rail"), "width"),
    railLeft: css(document.querySelector(".rail"), "padding-left"),
    panel: [css(panel, "padding-top"), css(panel, "padding-right"), css(panel, "padding-bottom")].join(" "),
    hiddenModal: css(modal, "display"),
    select: css(document.body, "-webkit-user-select") || css(document.body, "user-select"),
    background: css(document.body, "background-color"),
};
modal.hidden = false;
out.shownModal = css(modal, "display");
await window.__vantrelBridge.invoke("report", out);
)JS";
    struct Case {
        int width;
        std::string rail;
        std::string rail_left;
        std::string panel;
    };
    for (const Case& c : {Case{1180, "216px", "16px", "32px 32px 48px"},
                          Case{1040, "196px", "12px", "32px 32px 48px"},
                          Case{880, "196px", "12px", "24px 24px 32px"}}) {
        width_ = c.width;
        Json report =
            run_page(page, script, [](const std::string& name, const Json&, Responder respond) {
                respond(Answer{false, "Command " + name + " not found"});
            });
        ASSERT_FALSE(report.is_null()) << "the page didn't report at " << c.width;
        EXPECT_EQ(report["inner"], c.width);
        EXPECT_EQ(report["rail"], c.rail) << c.width;
        EXPECT_EQ(report["railLeft"], c.rail_left) << c.width;
        EXPECT_EQ(report["panel"], c.panel) << c.width;
        EXPECT_EQ(report["hiddenModal"], "none");
        EXPECT_EQ(report["shownModal"], "grid");
        EXPECT_EQ(report["select"], "none");
        EXPECT_EQ(report["background"], "rgb(12, 8, 7)");
    }
}

// A window that waits for the page's first view keeps the page out of sight (the page knows it
// is hidden, so nothing is drawn) until the page tells of it, and then shows it; a page that
// never tells is shown after a while anyway.
TEST_F(PageTest, APageIsShownOnceItTellsOfItsFirstView) {
    first_view_ = [](const std::string& name, const Json&) { return name == "first_view"; };
    const std::string script = R"JS(
const b = window.__vantrelBridge;
const shown = () => new Promise((resolve) => {
    if (document.visibilityState === "visible") resolve();
    else document.addEventListener("visibilitychange", resolve, { once: true });
});
const before = document.visibilityState;
await new Promise((r) => setTimeout(r, 300));
const later = document.visibilityState;
if (await b.invoke("tells")) await b.invoke("first_view");
await shown();
await b.invoke("report", { before, later, after: document.visibilityState, focused: document.hasFocus() });
)JS";
    for (bool tells : {true, false}) {
        SCOPED_TRACE(tells ? "the page tells" : "the page never tells");
        Json report =
            run_page(kPage, script, [&](const std::string& name, const Json&, Responder respond) {
                respond(Answer{true, name == "tells" ? Json(tells) : Json()});
            });
        ASSERT_FALSE(report.is_null()) << "the page didn't report";
        EXPECT_EQ(report["before"], "hidden");
        EXPECT_EQ(report["later"], "hidden");
        EXPECT_EQ(report["after"], "visible");
        EXPECT_EQ(report["focused"], true);
    }
}

// The mod's status as the status command answers it, its card made by the card's own rules.
Json status_answer(ModStatus status) {
    status.mod_id = "kirv";
    status.mod_name = "Grelmoor";
    status.os = "linux";
    status.mod_folder = "/home/player/Games/plutonium/storage/t6/mods/qm_transit_vorvin";
    Card card = build_card(status);
    status.actions = card.actions;
    status.state_line = card.state_line;
    status.note = card.note;
    WriteResult<Json> json = mod_status_to_json(status);
    return json ? *json : Json();
}

// Home is drawn at once with the mod the page starts with: its name over "Checking…", with
// stand-ins where the status's lines will go. When the status comes the card fills in place:
// the mod's name stays where it was, for a mod not installed yet and for one ready to play, in
// the wide window and the narrow one.
TEST_F(PageTest, HomeIsDrawnAtOnceAndStaysInPlaceWhenItsStatusComes) {
    const std::string core = "<script type=\"module\" src=\"app.js\"></script>";
    std::string page;
    for (const Asset& asset : build_shell_context().assets) {
        if (asset.path == "/index.html") {
            page = asset.bytes;
        } else {
            extra_assets_.push_back(asset);
        }
    }
    ASSERT_NE(page.find(core), std::string::npos);
    page.replace(page.find(core), core.size(),
                 core + "<script type=\"module\" src=\"test.js\"></script>");
    const std::string script = R"JS(
const $ = (id) => document.getElementById(id);
const b = window.__vantrelBridge;
const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = async (ok) => { while (!ok()) await new Promise((r) => setTimeout(r, 10)); };
const drawn = async () => {
    await document.fonts.ready;
    await frame();
    return {
        name: $("lib-name").textContent,
        state: $("lib-state").textContent,
        top: Math.round($("lib-name").getBoundingClientRect().top),
    };
};
await until(() => $("lib-name"));
const first = await drawn();
await b.invoke("answer_status");
await until(() => $("lib-state").textContent !== "Checking…");
await b.invoke("report", { first, then: await drawn() });
)JS";

    ModStatus fresh;
    fresh.latest = "1.2.0";
    fresh.latest_size = 48'000'000;
    fresh.app_starts_plutonium = true;
    ModStatus ready;
    ready.plutonium = {true, true, true, true, true, true};
    ready.installed = "1.2.0";
    ready.latest = "1.2.0";
    ready.app_starts_plutonium = true;
    ready.files_check = FilesCheck{};
    ready.files_check->version = "1.2.0";
    struct Case {
        const char* what;
        int width;
        Json installed;
        Json status;
        const char* state;
    };
    const Case cases[] = {
        {"not installed", 1180, nullptr, status_answer(fresh), "Plutonium isn't on this PC yet."},
        {"not installed", 860, nullptr, status_answer(fresh), "Plutonium isn't on this PC yet."},
        {"ready to play", 1180, "1.2.0", status_answer(ready), "Version 1.2.0, the newest."},
        {"ready to play", 860, "1.2.0", status_answer(ready), "Version 1.2.0, the newest."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.width));
        width_ = c.width;
        Json entry = {{"id", "kirv"},
                      {"name", "Grelmoor"},
                      {"summary", ""},
                      {"kind", "release"},
                      {"owner", "core"},
                      {"game", "t6zm"},
                      {"slot", "qm_transit_vorvin"},
                      {"modes", {"online", "lan"}},
                      {"installed", c.installed}};
        std::shared_ptr<Responder> held;
        Json report =
            run_page(page, script, [&](const std::string& name, const Json&, Responder respond) {
                if (name == "library_list") {
                    respond(Answer{true, Json::array({entry})});
                } else if (name == "status") {
                    held = std::make_shared<Responder>(std::move(respond));
                } else if (name == "answer_status") {
                    if (held) (*held)(Answer{true, c.status});
                    respond(Answer{true, nullptr});
                } else if (name == "window_tour") {
                    respond(Answer{true, false});
                } else {
                    respond(Answer{true, nullptr});
                }
            });
        ASSERT_FALSE(report.is_null()) << "the page didn't report";
        EXPECT_EQ(report["first"]["name"], "Grelmoor");
        EXPECT_EQ(report["first"]["state"], "Checking…");
        EXPECT_EQ(report["then"]["state"], c.state);
        EXPECT_EQ(report["then"]["top"], report["first"]["top"]) << report.dump(1);
    }
}

}  // namespace
}  // namespace vantrel
