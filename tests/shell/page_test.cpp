// The window's page in a real web view under a private X server: the bridge's answers and
// rejections, events from several threads in order, the page's policy and navigation rules, the
// real page at several sizes (its layout, boxes and focus), and Home's first drawing.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "commands/dispatch.h"
#include "commands/progress.h"
#include "core/result_json.h"
#include "report/card.h"
#include "shell/app_window.h"
#include "shell/shell.h"
#include "shell/shell_context.h"
#include "support/processes.h"
#include "support/temp_dir.h"

// GTK, fontconfig and WebKit keep memory until the process ends.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
// WebKit's own objects, seen through the program's copy of shared_ptr, are no fault of ours.
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:suppressions=" VANTREL_SOURCE_DIR "/tests/shell/ubsan-webkit.supp";
}

namespace vantrel {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Every web-content process this program started (its descendants).
std::vector<pid_t> web_processes() {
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
    std::vector<pid_t> pages;
    for (const auto& [pid, comm] : name) {
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        pid_t up = pid;
        while (up > 1 && up != ::getpid()) up = parent.count(up) ? parent[up] : 0;
        if (up == ::getpid()) pages.push_back(pid);
    }
    return pages;
}

// The pid namespace of each of those.
std::vector<std::string> web_process_namespaces() {
    std::vector<std::string> spaces;
    for (pid_t pid : web_processes()) {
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

    // Serves `html` as /index.html and `script` as the module /test.js loads, runs the loop until
    // the page calls "report" (whose arguments are the answer) or the limit passes (null). A
    // script that throws, or whose wait gives up, ends the run at once with its error as the
    // test's failure: nothing else would report it. The limit only ends a page that never
    // reports: on a busy machine a whole real-page run takes minutes. It lies under CTest's limit
    // for the test, so that such a page fails with what it left rather than being killed.
    Json run_page(const std::string& html, const std::string& script, DispatchFn commands,
                  int limit_seconds = 480) {
        std::vector<Asset> assets = extra_assets_;
        assets.push_back(Asset{"/index.html", "text/html; charset=utf-8", html});
        assets.push_back(Asset{"/test.js", "text/javascript; charset=utf-8", kScriptGuard});
        assets.push_back(Asset{"/test-script.js", "text/javascript; charset=utf-8", script});
        context_ = make_shell_context(std::move(assets));
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        Json report;
        WindowSettings settings;
        settings.context = &context_;
        settings.data_folder = dir_ / "data/ai.vantrel.app";
        if (width_ > 0) settings.width = width_;
        settings.first_view = first_view_;
        settings.first_view_limit_ms = first_view_limit_ms_;
        settings.is_job = is_job_;
        settings.job_waits = job_waits_;
        if (height_ > 0) settings.height = height_;
        // The window outlives this run (it is never closed), and a page may go on calling (Home
        // looks at Plutonium every 3 s): calls after the run are refused, not sent to this
        // run's handlers.
        auto running = std::make_shared<bool>(true);
        settings.dispatch = [&, running](const std::string& name, const Json& args,
                                         Responder respond) {
            if (!*running) {
                respond(Answer{false, "The test is over."});
                return;
            }
            if (name == "report") {
                report = args;
                respond(Answer{true, nullptr});
                g_main_loop_quit(loop);
                return;
            }
            if (name == "script_failed") {
                ADD_FAILURE() << "the page's script failed: " << args.value("error", "");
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
                return G_SOURCE_CONTINUE;  // removed below, however the run ended
            },
            loop);
        if (window) g_main_loop_run(loop);
        *running = false;
        g_source_remove(timer);
        g_main_loop_unref(loop);
        return report;
    }

    // The module the page loads: it runs the test's script, and tells of its failure (WebKit
    // reports a module that fails after an await nowhere else).
    static constexpr const char* kScriptGuard = R"JS(
import("./test-script.js").catch((error) => {
    const text = error && error.stack ? `${error}\n${error.stack}` : String(error);
    return window.__vantrelBridge.invoke("script_failed", { error: text });
});
)JS";

    static constexpr const char* kPage =
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        "<script type=\"module\" src=\"test.js\"></script></head><body>page</body></html>";

    static inline testing::XServer* x_ = nullptr;
    TempDir dir_;
    ShellContext context_;
    std::vector<Asset> extra_assets_;  // served beside the page and its script
    int width_ = 0;                    // the window's width, when not the app's own
    int height_ = 0;                   // and its height
    std::function<bool(const std::string&, const Json&)> first_view_;  // none: shown at once
    unsigned first_view_limit_ms_ = kFirstViewLimitMs;  // and shown after this without one
    // The commands the page runs as jobs, and those whose wait stop_launch stops: none unless set.
    std::function<bool(const std::string&)> is_job_;
    std::function<bool(const std::string&)> job_waits_;

    // What the real page left after a run: the texts its window tour saved, and the front
    // script's own report.
    struct RealRun {
        std::map<std::string, std::string> texts;
        Json report;
    };

    // The real page as the program embeds it, its files served beside it, with the test's
    // script in place of the core's script tag (the script imports the core).
    std::string real_page() {
        const std::string core = "<script type=\"module\" src=\"app.js\"></script>";
        std::string page;
        for (const Asset& asset : build_shell_context().assets) {
            if (asset.path == "/index.html")
                page = asset.bytes;
            else
                extra_assets_.push_back(asset);
        }
        EXPECT_NE(page.find(core), std::string::npos);
        if (page.find(core) != std::string::npos) {
            page.replace(page.find(core), core.size(),
                         "<script type=\"module\" src=\"test.js\"></script>");
        }
        return page;
    }

    // The real page, as the program embeds it, over a backend of canned answers (a command
    // whose answer is missing fails with the shell's text). A front script stands in the page
    // for the core's own script tag: it imports the core, runs `act` once the core has started
    // (the core's window tour waits for it), then waits for the tour's end and runs `after`,
    // whose `out` object comes back as the report.
    RealRun run_real_page(const Json& answers, const std::string& act, const std::string& after) {
        const std::string page = real_page();
        const std::string script = R"JS(
import { started } from "./app.js";
const b = window.__vantrelBridge;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// Waits for what the page is to show; one that never comes fails the script, naming the wait.
const until = async (test) => {
    for (let i = 0; i < 4800 && !test(); i++) await pause(25);
    if (!test()) throw new Error(`the page never came to ${test}`);
};
const out = {};
await until(() => window.vantrel && document.querySelector("#lib-main .btn"));
)JS" + act + R"JS(
await b.invoke("tour_go");
await started;
)JS" + after + R"JS(
await b.invoke("report", out);
)JS";
        RealRun run;
        Responder tour;
        std::map<std::string, Responder> held;  // commands whose answer waits for "release"
        std::map<std::string, int> released;    // releases that came before their command
        run.report = run_page(
            page, script, [&](const std::string& name, const Json& args, Responder respond) {
                if (name == "window_tour") {
                    tour = std::move(respond);
                } else if (name == "tour_go") {
                    respond(Answer{true, nullptr});
                    if (tour) tour(Answer{true, true});
                } else if (name == "window_text") {
                    run.texts[args.value("id", "")] = args.value("text", "");
                    respond(Answer{true, nullptr});
                } else if (name == "press") {
                    // A real press of a mouse button at a point of the window, or of a key, through
                    // the X server: input the engine trusts as the player's.
                    std::vector<std::string> argv = {"xdotool"};
                    if (args.contains("key")) {
                        argv.insert(argv.end(), {"key", args.value("key", "")});
                    } else {
                        argv.insert(argv.end(), {"mousemove", std::to_string(args.value("x", 0)),
                                                 std::to_string(args.value("y", 0)), "click", "1"});
                    }
                    std::map<std::string, std::string> env = testing::current_environment();
                    int status = testing::run_program(argv, env, dir_ / "press");
                    respond(
                        Answer{status == 0, status == 0 ? Json(nullptr) : Json("xdotool failed")});
                } else if (name == "window_note" || name == "app_started") {
                    respond(Answer{true, nullptr});
                } else if (name == "progress") {
                    send_event_to_windows("kirv-progress", args);
                    respond(Answer{true, nullptr});
                } else if (name == "release") {
                    // Answers a held command now, or the next one as soon as it comes: the page
                    // may call it a little later than the script asks for its answer.
                    std::string which = args.value("name", "");
                    if (held.count(which)) {
                        held[which](Answer{true, answers["held:" + which]});
                        held.erase(which);
                    } else {
                        ++released[which];
                    }
                    respond(Answer{true, nullptr});
                } else if (answers.contains("held:" + name) && released[name] > 0) {
                    --released[name];
                    respond(Answer{true, answers["held:" + name]});
                } else if (answers.contains("held:" + name)) {
                    held[name] = std::move(respond);
                } else if (answers.contains(name)) {
                    respond(Answer{true, answers[name]});
                } else if (answers.contains("fail:" + name)) {
                    respond(Answer{false, answers["fail:" + name]});
                } else {
                    respond(Answer{false, "Command " + name + " not found"});
                }
            });
        extra_assets_.clear();
        return run;
    }
};

// One element's box and its content's box, as the window tour saves them.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};
struct Boxed {
    Box box, text;
};

// Reads the tour's boxes text: "{name} {l} {t} {w} {h} text {l} {t} {w} {h}" per line, and the
// first line "window {w} {h}" (under the name "window").
std::map<std::string, Boxed> read_boxes(const std::string& text) {
    std::map<std::string, Boxed> boxes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string name, word;
        Boxed b;
        if (!(in >> name)) continue;
        if (name == "window") {
            in >> b.box.width >> b.box.height;
        } else {
            in >> b.box.left >> b.box.top >> b.box.width >> b.box.height >> word >> b.text.left >>
                b.text.top >> b.text.width >> b.text.height;
        }
        boxes[name] = b;
    }
    return boxes;
}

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

// A job whose page's process ended goes on. The page loaded in its place hears that it runs, with
// the arguments that stop its wait, and then where it is: the last progress the job sent before
// the page ended, as a Play sends none more until the game is seen. A progress sent before the
// job began is not the job's. When the job ends, the page hears that too.
TEST_F(PageTest, APageInThePlaceOfOneThatEndedHearsOfTheJobItLeftAndWhereItIs) {
    set_event_sink(
        [](std::string_view event, const Json& payload) { send_event_to_windows(event, payload); });
    is_job_ = [](const std::string& name) { return name == "launch"; };
    job_waits_ = is_job_;
    const std::string script = R"JS(
const b = window.__vantrelBridge;
const heard = [];
b.listen("earlier-job", (e) => heard.push(["earlier-job", e.payload]));
b.listen("kirv-progress", (e) => heard.push(["kirv-progress", e.payload]));
const until = async (test) => {
    for (let i = 0; i < 4800 && !test(); i++) await new Promise((r) => setTimeout(r, 25));
    if (!test()) throw new Error(`the page never came to ${test}`);
};
if ((await b.invoke("round")) === 1) {
    await b.invoke("progress", { stage: "check", text: "Before the job", done: 0, total: 0 });
    b.invoke("launch", { modId: "kirv" });
    await b.invoke("progress", { stage: "launch", text: "Starting Plutonium.", done: 0, total: 0 });
    await b.invoke("end_page");
} else {
    await until(() => heard.length >= 2);
    await b.invoke("end_job");
    await until(() => heard.length >= 3);
    await b.invoke("report", { heard });
}
)JS";
    int rounds = 0;
    Responder job;
    Json report =
        run_page(kPage, script, [&](const std::string& name, const Json& args, Responder respond) {
            if (name == "round") {
                respond(Answer{true, ++rounds});
            } else if (name == "progress") {
                emit_event(kProgressEvent, args);
                respond(Answer{true, nullptr});
            } else if (name == "launch") {
                job = std::move(respond);
            } else if (name == "end_page") {
                respond(Answer{true, nullptr});
                for (pid_t pid : web_processes()) ::kill(pid, SIGKILL);
            } else if (name == "end_job") {
                respond(Answer{true, nullptr});
                if (job) job(Answer{true, Json::object()});
                job = nullptr;
            } else {
                respond(Answer{false, "Command " + name + " not found"});
            }
        });
    set_event_sink(nullptr);
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    EXPECT_EQ(rounds, 2);
    EXPECT_EQ(
        report["heard"].dump(),
        R"([["earlier-job",{"running":true,"stop":{"modId":"kirv"}}],)"
        R"(["kirv-progress",{"stage":"launch","text":"Starting Plutonium.","done":0,"total":0}],)"
        R"(["earlier-job",{"running":false}]])");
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

// A window width and what the stylesheet makes of it.
struct WidthCase {
    const char* name;
    int width;
    const char* rail;
    const char* rail_left;
    const char* panel;
};

void PrintTo(const WidthCase& c, std::ostream* out) {
    *out << c.name;
}

// One page per width, each a test of its own.
class StylesheetLayout : public PageTest, public ::testing::WithParamInterface<WidthCase> {};

// The page's own skeleton and stylesheet in the real engine: the rail narrows at 1040 px, the
// panels' padding shrinks when the main area is 700 px or less, `hidden` beats the modal's
// grid, and text can't be selected.
TEST_P(StylesheetLayout, FollowsTheWindowWidth) {
    const WidthCase& c = GetParam();
    const fs::path ui = fs::path(VANTREL_SOURCE_DIR) / "ui";
    std::string page = testing::read_file(ui / "index.html");
    const std::string core = "<script type=\"module\" src=\"app.js\"></script>";
    ASSERT_NE(page.find(core), std::string::npos);
    page.replace(page.find(core), core.size(), "<script type=\"module\" src=\"test.js\"></script>");
    extra_assets_ = {
        Asset{"/style.css", "text/css; charset=utf-8", testing::read_file(ui / "style.css")}};
    // On a busy machine the window may take its size, and the stylesheet its place, after the
    // script starts: it measures once the page has loaded at the width asked for (or after a
    // generous while, so that a page that never gets there still reports what it has).
    const std::string script = "const width = " + std::to_string(c.width) + ";\n" + R"JS(
await new Promise((settled) => {
    const until = Date.now() + 60000;
    const look = () => {
        if ((document.readyState === "complete" && innerWidth === width) || Date.now() > until)
            settled();
        else
            setTimeout(look, 20);
    };
    look();
});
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
    width_ = c.width;
    Json report =
        run_page(page, script, [](const std::string& name, const Json&, Responder respond) {
            respond(Answer{false, "Command " + name + " not found"});
        });
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    EXPECT_EQ(report["inner"], c.width);
    EXPECT_EQ(report["rail"], c.rail);
    EXPECT_EQ(report["railLeft"], c.rail_left);
    EXPECT_EQ(report["panel"], c.panel);
    EXPECT_EQ(report["hiddenModal"], "none");
    EXPECT_EQ(report["shownModal"], "grid");
    EXPECT_EQ(report["select"], "none");
    EXPECT_EQ(report["background"], "rgb(12, 8, 7)");
}

INSTANTIATE_TEST_SUITE_P(
    Widths, StylesheetLayout,
    ::testing::Values(WidthCase{"Wide", 1180, "216px", "16px", "32px 32px 48px"},
                      WidthCase{"AtTheRailsStep", 1040, "196px", "12px", "32px 32px 48px"},
                      WidthCase{"WithANarrowMainArea", 880, "196px", "12px", "24px 24px 32px"}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

// A player's real Your files path, 200 characters long, with a run of 106 characters that has
// no space in it.
const std::string kLongPath =
    "/home/playerwithalongname/.local/share/ai.vantrel.app/Your files/Grelmoor/2026-05-01 "
    "10.21.33 UTC/storage/t6/mods/qm_transit_vorvin/scripts/zm/"
    "zm_transit_extra_weapons_and_perks_override_build_two.gsc";

// The real page's backend for the layout tests: Grelmoor (and, with `two`, a stand-in mod
// beside it) waiting for its game folder to be set, with a long primary label; Repair answers
// with the Your files path, What's new offers an update, and Your setup's check keeps a file in
// Your files.
Json layout_answers(bool two) {
    Json kirv = Json::parse(R"({"id":"kirv","name":"Grelmoor","summary":"","kind":"release",)"
                            R"("owner":"core","modes":["online"],"installed":"1.2.0",)"
                            R"("releases_page":"https://vantrel.ai/kirv/releases"})");
    Json standin = Json::parse(R"({"id":"standin","name":"Stand-in","summary":"",)"
                               R"("kind":"release","owner":"standin","modes":["online"],)"
                               R"("installed":"2.0.0"})");
    Json answers;
    answers["library_list"] = two ? Json::array({kirv, standin}) : Json::array({kirv});
    answers["status"] = Json::parse(R"({
        "installed": "1.2.0", "latest": "1.3.0", "update_available": true,
        "developer_copy": false, "game_running": false,
        "state_line": "Version 1.2.0 is installed; 1.3.0 is out.",
        "note": "Set your Black Ops II folder opens Plutonium: click Black Ops II Zombies.",
        "mod_folder": "/p/storage/t6/mods/qm_transit_vorvin",
        "plutonium": {"installed": true, "config_found": true, "signed_in": true,
                      "bo2_folder_set": false, "bo2_folder_ok": false},
        "latest_changelog": {"summary": "Faster rounds.", "added": ["A"], "fixed": ["B"],
                             "changed": [], "known_issues": []},
        "actions": [
            {"id": "open_plutonium", "label": "Set your Black Ops II folder", "can": true,
             "primary": true},
            {"id": "play", "label": "Play 1.2.0 anyway", "can": true},
            {"id": "open_your_files", "label": "Open Your files", "can": true},
            {"id": "check", "label": "Repair", "can": true, "doing": "Repairing"},
            {"id": "open_folder", "label": "Open its folder", "can": true},
            {"id": "remove", "label": "Remove", "can": true,
             "confirm": {"title": "Remove Grelmoor?", "text": "Its files go; yours stay.",
                         "yes": "Yes, remove"}}
        ]})");
    answers["held:install"] = {
        {"message", "Repaired. One file that isn't the release's own is now in " + kLongPath}};
    answers["fail:launch"] = Json::parse(
        R"({"code":"deep_in_online","refused":true,)"
        R"("message":"Offline-only files are in your Plutonium folder, so Play is off.",)"
        R"("fix":"Your setup moves them out."})");
    answers["releases"] = Json::parse(R"({
        "feed": true, "mod": {"name": "Grelmoor"}, "installed": "1.2.0", "newest": "1.3.0",
        "newest_from": "page", "update_available": true, "problems": {}, "sources": {},
        "releases": [{"version": "1.3.0", "newest": true, "state": "newest", "summary": "Faster."},
                     {"version": "1.2.0", "installed": true, "state": "installed"}]})");
    answers["release_notes"] = Json::parse(R"({"notes_state":"missing"})");
    answers["held:run_doctor"] = Json::parse(R"({
        "checked": true, "summary": "Your setup is right.", "set_aside": 0, "aside": [],
        "your_files_kept": true, "fixed": [], "exact": {}, "mod_id": "kirv",
        "findings": [{"id": "plutonium", "state": "ok", "title": "Plutonium", "detail": "",
                      "action": "none"}]})");
    answers["app_version"] = Json::parse(R"({"have":"0.1.0","newer":false,"newest":null})");
    answers["app_info"] = Json::parse(
        R"({"version":"0.1.0","os":"linux","plutonium":{"using":"/p","looks_right":true,)"
        R"("how":"found","chosen":null,"chosen_missing":false,"found":["/p"]},)"
        R"("app_home":"/a","log":"/a/log.txt","window_data":"/a"})");
    answers["save_logs"] = {{"path", "/home/p/Downloads/KirV-log-1.zip"},
                            {"included", Json::array({"console_zm.log"})},
                            {"no_game_log", false},
                            {"tail", "the end"},
                            {"message", "Saved in " + kLongPath}};
    return answers;
}

// Home with a result box holding the 200-character path, and its More menu open.
const char* const kRepairAndOpenTheMenu = R"JS(
vantrel.emit("library:act", { id: "check", mod: "kirv" });
await until(() => document.querySelector("#lib-main .mod-working"));
await b.invoke("release", { name: "install" });
await until(() => !document.getElementById("lib-result").hidden);
document.querySelector("#lib-quiet .mod-more-btn").click();
await until(() => !document.querySelector("#lib-quiet .mod-menu").hidden);
)JS";

// After the tour: Home's bar, the buttons beside it and the card while Repair runs; Play's
// refusal with its "Open Your setup" button; What's new's result box and the first release card
// below it; "Get my game log" through a check, and the "Open Your files" link alone under the
// report; and This app's path box with its placeholder.
const char* const kMeasureTheViews = R"JS(
const box = (el) => el.getBoundingClientRect();
const ticks = [[0, "Working…"], [1, "Downloading 1 of 9 files: 1 MB of 140 MB, about 2 min left"],
               [37, "Downloading 4 of 9 files: 52 MB of 140 MB, about 45 s left"], [100, "Checking every file"]];
vantrel.show("library");
await pause(200);
vantrel.emit("library:act", { id: "check", mod: "kirv" });
await until(() => document.querySelector("#lib-main .mod-working"));
const places = new Set();
for (const [done, text] of ticks) {
    await b.invoke("progress", { stage: "download", text, done, total: 100 });
    await until(() => document.querySelector("#lib-main .mod-detail")?.textContent === text);
    // To a tenth of a pixel: the engine's layout units leave noise far below what shows.
    const tenth = (v) => Math.round(v * 10) / 10;
    places.add(JSON.stringify([tenth(box(document.querySelector("#lib-main .mod-working")).width),
                               tenth(box(document.getElementById("lib-quiet")).left),
                               tenth(box(document.getElementById("lib-panel")).height)]));
}
out.homePlaces = [...places];
await b.invoke("release", { name: "install" });
await until(() => !document.querySelector("#lib-main .mod-working"));
vantrel.emit("library:act", { id: "play", mod: "kirv" });
await until(() => document.querySelector("#lib-result .result-more button"));
out.setupButton = [box(document.querySelector("#lib-result .result-more button")).width,
                   box(document.querySelector("#lib-result .result-more")).width];
vantrel.show("releases");
await until(() => [...document.querySelectorAll("#tab-releases button")].some((b) => b.textContent === "Update to 1.3.0" && !b.disabled));
[...document.querySelectorAll("#tab-releases button")].find((b) => b.textContent === "Update to 1.3.0").click();
await b.invoke("release", { name: "install" });
// The end of the job reads What's new's list again, which shows no card until its answer comes.
const releaseGap = () => {
    const card = document.querySelector("#tab-releases .wn-card");
    const result = document.querySelector("#tab-releases .result");
    return card && !result.hidden ? box(card).top - box(result).bottom : null;
};
// Taken once two looks in a row agree, so a list still settling into place isn't measured.
let lastGap = null;
await until(() => {
    const gap = releaseGap();
    const steady = gap !== null && gap === lastGap;
    lastGap = gap;
    return steady;
});
out.releaseGap = lastGap;
vantrel.show("doctor");
await pause(200);
const log = () => box([...document.querySelectorAll("#tab-doctor button")].find((b) => b.textContent === "Get my game log")).left;
const logPlaces = new Set([log()]);
vantrel.emit("doctor:run", false);
await until(() => document.querySelector("#tab-doctor .su-working"));
for (const [done, text] of ticks) {
    await b.invoke("progress", { stage: "check", text, done, total: 100 });
    await until(() => document.querySelector("#tab-doctor .su-detail")?.textContent === text);
    logPlaces.add(log());
}
await b.invoke("release", { name: "run_doctor" });
const yours = () => [...document.querySelectorAll("#tab-doctor .su-back button")].find((b) => b.textContent === "Open Your files");
await until(() => yours() && !yours().hidden);
logPlaces.add(log());
out.logPlaces = [...logPlaces];
out.yoursIndent = box(yours()).left - box(yours().parentElement).left;
vantrel.show("about");
await pause(300);
const input = document.querySelector(".ab-input");
const style = getComputedStyle(input);
const context = document.createElement("canvas").getContext("2d");
context.font = `${style.fontSize} ${style.fontFamily}`;
out.placeholder = [Math.ceil(context.measureText(input.placeholder).width),
                   input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)];
)JS";

// A size of the window and whether the library holds a second mod.
struct BoxesCase {
    const char* name;
    int width, height;
    bool two;
};

void PrintTo(const BoxesCase& c, std::ostream* out) {
    *out << c.name;
}

// One real page per size and library, each a test of its own: a real page takes a while to
// start, more so on a busy machine.
class RealPageBoxes : public PageTest, public ::testing::WithParamInterface<BoxesCase> {};

// At the window's first and smallest size, with one mod and with two: Home shows the mod's name,
// its state line and the whole primary button, whose long label stays on one line; a result with
// a 200-character path stays inside its box; the open More menu stays inside the card. The other
// views keep their small layout promises at both sizes.
TEST_P(RealPageBoxes, TheRealPageKeepsItsBoxes) {
    ASSERT_EQ(kLongPath.size(), 200u);
    const BoxesCase& c = GetParam();
    width_ = c.width;
    height_ = c.height;
    RealRun run = run_real_page(layout_answers(c.two), kRepairAndOpenTheMenu, kMeasureTheViews);
    ASSERT_FALSE(run.report.is_null()) << "the page didn't report";
    const std::string& text = run.texts["library-boxes"];
    std::map<std::string, Boxed> boxes = read_boxes(text);
    ASSERT_EQ(boxes["window"].box.width, c.width) << text;
    ASSERT_EQ(boxes["window"].box.height, c.height) << text;
    for (const char* name :
         {"#lib-result", "#lib-name", "#lib-state", ".btn-big", ".mod-menu", "#lib-panel"}) {
        ASSERT_TRUE(boxes.count(name)) << name << "\n" << text;
    }
    const Boxed result = boxes["#lib-result"];
    EXPECT_GE(result.text.left, result.box.left) << text;
    EXPECT_LE(result.text.right(), result.box.right()) << text;
    EXPECT_LE(result.text.bottom(), result.box.bottom()) << text;
    for (const char* name : {"#lib-name", "#lib-state", ".btn-big"}) {
        EXPECT_GE(boxes[name].box.top, 0) << name << "\n" << text;
        EXPECT_LE(boxes[name].box.bottom(), c.height) << name << "\n" << text;
        EXPECT_LE(boxes[name].box.right(), boxes["#lib-panel"].box.right()) << name << "\n" << text;
    }
    // One line of the big button's face: 36 px at 24 px, 30 px at the narrow 20 px.
    EXPECT_LT(boxes[".btn-big"].text.height, 40) << text;
    EXPECT_LE(boxes[".mod-menu"].box.right(), boxes["#lib-panel"].box.right()) << text;
    EXPECT_GE(boxes[".mod-menu"].box.left, boxes["#lib-panel"].box.left) << text;

    const Json& out = run.report;
    EXPECT_EQ(out["homePlaces"].size(), 1u) << out.dump();
    EXPECT_EQ(out["logPlaces"].size(), 1u) << out.dump();
    EXPECT_LT(out["setupButton"][0].get<double>(), out["setupButton"][1].get<double>() / 2)
        << out.dump();
    // 12 px apart, give or take the rounding of a box laid out at a fraction of a pixel.
    EXPECT_GE(out["releaseGap"].get<double>(), 11.5) << out.dump();
    EXPECT_EQ(out["yoursIndent"].get<double>(), 0) << out.dump();
    EXPECT_LE(out["placeholder"][0].get<double>(), out["placeholder"][1].get<double>())
        << out.dump();
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealPageBoxes,
                         ::testing::Values(BoxesCase{"WideWithTwoMods", 1180, 780, true},
                                           BoxesCase{"WideWithOneMod", 1180, 780, false},
                                           BoxesCase{"SmallestWithTwoMods", 860, 600, true}),
                         [](const ::testing::TestParamInfo<BoxesCase>& info) {
                             return std::string(info.param.name);
                         });

// The focus in the real engine, under real presses of the mouse and the keyboard: a dialog
// opened by a click shows the ring on its cancel button, Tab moves it (with the ring) to the yes
// button, Escape gives it back with the ring to More, which opened it; the log box takes the
// focus, keeps Tab inside and closes on Escape, giving the focus back to the button that asked
// for the log.
TEST_F(PageTest, TheRealPageShowsTheFocusInItsDialogs) {
    const std::string after = R"JS(
const ring = (el) => { const s = getComputedStyle(el); return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`; };
const where = () => [document.activeElement.id || document.activeElement.textContent, ring(document.activeElement)];
const click = async (el) => {
    const r = el.getBoundingClientRect();
    await b.invoke("press", { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) });
    await pause(300);
};
const key = async (name) => {
    await b.invoke("press", { key: name });
    await pause(200);
};
const modal = document.getElementById("modal");
const logbox = document.getElementById("logbox");
const moved = async (press) => {
    const before = document.activeElement;
    await press();
    await until(() => document.activeElement !== before);
};
vantrel.show("library");
await pause(300);
await click(document.querySelector("#lib-quiet .mod-more-btn"));
await until(() => !document.querySelector("#lib-quiet .mod-menu").hidden);
await click([...document.querySelectorAll("#lib-quiet .mod-menu button")].find((b) => b.textContent === "Remove"));
await until(() => !modal.hidden);
out.opened = where();
await moved(() => key("Tab"));
out.tabbed = where();
await key("Escape");
await until(() => modal.hidden);
await until(() => document.activeElement.textContent === "More");
out.back = where();
vantrel.show("doctor");
await pause(300);
await click([...document.querySelectorAll("#tab-doctor button")].find((b) => b.textContent === "Get my game log"));
await until(() => !logbox.hidden);
await until(() => document.activeElement.id === "logbox-done");
out.logbox = [logbox.getAttribute("role"), ...where()];
for (let i = 0; i < 3; i++) await moved(() => key("Tab"));
out.logTabbed = where();
await key("Escape");
await until(() => logbox.hidden);
await until(() => document.activeElement.textContent === "Get my game log");
out.logClosed = [document.getElementById("logbox").hidden, ...where()];
)JS";
    RealRun run = run_real_page(layout_answers(false), "", after);
    ASSERT_FALSE(run.report.is_null()) << "the page didn't report";
    const std::string ring = "solid 2px rgb(255, 177, 92)";
    EXPECT_EQ(run.report["opened"].dump(), Json::array({"modal-no", ring}).dump());
    EXPECT_EQ(run.report["tabbed"].dump(), Json::array({"modal-yes", ring}).dump());
    EXPECT_EQ(run.report["back"].dump(), Json::array({"More", ring}).dump());
    EXPECT_EQ(run.report["logbox"].dump(), Json::array({"dialog", "logbox-done", ring}).dump());
    EXPECT_EQ(run.report["logTabbed"].dump(), Json::array({"logbox-done", ring}).dump());
    EXPECT_EQ(run.report["logClosed"].dump(), Json::array({true, "Get my game log", ring}).dump());
}

// Whether the page tells of its first view; one page each, each a test of its own.
class FirstView : public PageTest, public ::testing::WithParamInterface<bool> {};

// A window that waits for the page's first view keeps the page out of sight (the page knows it
// is hidden, so nothing is drawn) until the page tells of it, and then shows it; a page that
// never tells is shown after a while anyway. While the page tells, the window's limit is longer
// than the run, so however long the web process takes to start, only the page's word shows it.
TEST_P(FirstView, APageIsShownOnceItTellsOfItsFirstView) {
    const bool tells = GetParam();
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
    first_view_limit_ms_ = tells ? 3'600'000 : kFirstViewLimitMs;
    Json report =
        run_page(kPage, script, [&](const std::string& name, const Json&, Responder respond) {
            respond(Answer{true, name == "tells" ? Json(tells) : Json()});
        });
    ASSERT_FALSE(report.is_null()) << "the page didn't report";
    if (tells) {
        EXPECT_EQ(report["before"], "hidden");
        EXPECT_EQ(report["later"], "hidden");
    }
    EXPECT_EQ(report["after"], "visible");
    EXPECT_EQ(report["focused"], true);
}

INSTANTIATE_TEST_SUITE_P(Pages, FirstView, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ThatTells" : "ThatNeverTells");
                         });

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

// A mod not installed yet or one ready to play, in a window of that width.
struct FirstDrawingCase {
    const char* name;
    bool ready;
    int width;
};

void PrintTo(const FirstDrawingCase& c, std::ostream* out) {
    *out << c.name;
}

// One real page per mod and width, each a test of its own.
class FirstDrawing : public PageTest, public ::testing::WithParamInterface<FirstDrawingCase> {};

// Home is drawn at once with the mod the page starts with: its name over "Checking…", with
// stand-ins where the status's lines will go. When the status comes the card fills in place:
// the mod's name stays where it was, for a mod not installed yet and for one ready to play, in
// the wide window and the narrow one.
TEST_P(FirstDrawing, HomeIsDrawnAtOnceAndStaysInPlaceWhenItsStatusComes) {
    const FirstDrawingCase& c = GetParam();
    const std::string page = real_page();
    const std::string script = R"JS(
import "./app.js";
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
    width_ = c.width;
    const Json status = status_answer(c.ready ? ready : fresh);
    Json entry = {{"id", "kirv"},
                  {"name", "Grelmoor"},
                  {"summary", ""},
                  {"kind", "release"},
                  {"owner", "core"},
                  {"game", "t6zm"},
                  {"slot", "qm_transit_vorvin"},
                  {"modes", {"online", "lan"}},
                  {"installed", c.ready ? Json("1.2.0") : Json(nullptr)}};
    // The status is answered when the script asks, or as soon as the page asks for it after that.
    std::shared_ptr<Responder> held;
    bool answer_now = false;
    Json report =
        run_page(page, script, [&](const std::string& name, const Json&, Responder respond) {
            if (name == "library_list") {
                respond(Answer{true, Json::array({entry})});
            } else if (name == "status" && answer_now) {
                respond(Answer{true, status});
            } else if (name == "status") {
                held = std::make_shared<Responder>(std::move(respond));
            } else if (name == "answer_status") {
                if (held) (*held)(Answer{true, status});
                answer_now = true;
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
    EXPECT_EQ(report["then"]["state"],
              c.ready ? "Version 1.2.0, the newest." : "Plutonium isn't on this PC yet.");
    EXPECT_EQ(report["then"]["top"], report["first"]["top"]) << report.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Mods, FirstDrawing,
                         ::testing::Values(FirstDrawingCase{"NotInstalledWide", false, 1180},
                                           FirstDrawingCase{"NotInstalledNarrow", false, 860},
                                           FirstDrawingCase{"ReadyToPlayWide", true, 1180},
                                           FirstDrawingCase{"ReadyToPlayNarrow", true, 860}),
                         [](const ::testing::TestParamInfo<FirstDrawingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vantrel
