// The real program under a private X server: the window tour saves every view's text, the
// window has its size, minimum size, title, icon and the desktop entry's class, and closing it (or
// a closing signal, or the end of its X server) ends the program with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "mods/install_record.h"
#include "support/command_env.h"
#include "support/plutonium_tree.h"
#include "support/processes.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/release_zip.h"
#include "support/temp_dir.h"
#include "support/test_server.h"
#include "vantrel/config.h"

// Xlib's macros (None, Bool, Status...) come after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

const std::string kProgram = std::string(VANTREL_BINARY_DIR) + "/vantrel";
// The longest a test waits for the program, its page or a tool to get somewhere. A wait ends as
// soon as what it waits for comes; on a busy machine that may take minutes (the page's web
// process starts slowly), so this only bounds a test whose program is stuck.
constexpr auto kWait = 240s;
const std::vector<std::string> kViews = {"library", "releases", "doctor", "about"};
// What each view's saved text holds (its heading, and Home the built-in mod's name).
const std::map<std::string, std::vector<std::string>> kViewTexts = {
    {"library", {"Home", "Grelmoor", "Black Ops II Zombies"}},
    {"releases", {"What's new"}},
    {"doctor", {"Your setup"}},
    {"about", {"This app"}},
};

struct Display_ {
    explicit Display_(const std::string& name) : dpy(XOpenDisplay(name.c_str())) {}
    ~Display_() {
        if (dpy) XCloseDisplay(dpy);
    }
    ::Display* dpy;
};

std::string window_name(::Display* dpy, Window w) {
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

// The mapped top-level window titled "Vantrel" that carries size hints.
Window find_app_window(::Display* dpy) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) {
            continue;
        }
        if (window_name(dpy, children[i]) == "Vantrel") found = children[i];
    }
    if (children) XFree(children);
    return found;
}

bool has_icon_of_size(::Display* dpy, Window w, long side) {
    Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, icon, 0, 1L << 22, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data) {
        return false;
    }
    const long* values = reinterpret_cast<const long*>(data);
    bool found = false;
    for (unsigned long at = 0; at + 2 <= count;) {
        long width = values[at], height = values[at + 1];
        if (width == side && height == side) found = true;
        at += 2 + static_cast<unsigned long>(width * height);
    }
    XFree(data);
    return found;
}

// The window's WM_CLASS as "name class".
std::string window_class(::Display* dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return {};
    std::string both = std::string(hint.res_name ? hint.res_name : "") + " " +
                       (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return both;
}

// The value of a key of the desktop entry that the package installs.
std::string desktop_entry_value(const std::string& key) {
    std::istringstream in(read_file(VANTREL_SOURCE_DIR "/packaging/ai.vantrel.app.desktop"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// The lines of the program's standard error that a normal run doesn't print: anything but
// the web process's note that the machine has no accessibility bus (Xvfb has none) and empty
// lines. A crash report, a sanitizer report or an X error is one.
std::vector<std::string> unexpected_lines(const std::string& err) {
    static const std::regex no_a11y_bus(
        R"(\*\* \(WebKitWebProcess:\d+\): WARNING \*\*: [0-9:.]+: Can't connect to a11y bus: .*)");
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && !std::regex_match(line, no_a11y_bus)) out.push_back(line);
    }
    return out;
}

// The web-content processes that the program `app` started (its descendants), by pid.
std::set<pid_t> web_processes_of(pid_t app) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(id));
        name[pid] = line.substr(open + 1, close - open - 1);
        parent[pid] = static_cast<pid_t>(std::atol(line.c_str() + close + 4));  // after ") S "
    }
    std::set<pid_t> found;
    for (const auto& [pid, comm] : name) {
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        pid_t up = pid;
        while (up > 1 && up != app) up = parent.count(up) ? parent[up] : 0;
        if (up == app) found.insert(pid);
    }
    return found;
}

// How many lines of the app's log are exactly `line` (without their time).
long log_count(const fs::path& dir, const std::string& line) {
    const std::vector<std::string> log = testing::app_log_lines(dir / "app/log.txt");
    return std::count(log.begin(), log.end(), line);
}

// The log's lines when the page's process ends: loaded again, or (the third time within a
// minute) the message in its place.
const char* const kPageCrashedLog =
    "window: the page's process ended (it crashed); the page is loaded again";
const char* const kPageStoppedLog =
    "window: the page's process ended (it crashed), 3 times within a minute; the window shows a "
    "message in its place and loads it no more";

// Kills every web-content process of the program; the pids killed.
std::set<pid_t> kill_pages(pid_t app) {
    const std::set<pid_t> pages = web_processes_of(app);
    for (pid_t pid : pages) ::kill(pid, SIGKILL);
    return pages;
}

// Closes the window the way a window manager does: WM_DELETE_WINDOW.
void close_like_a_window_manager(::Display* dpy, Window w) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &event);
    XFlush(dpy);
}

// The tabs' places in the rail, in window pixels, Home last, in a window of that height (This
// app's tab sits at the rail's foot, so it moves with the window's height).
std::vector<std::tuple<std::string, int, int>> tabs_at(int height) {
    const int foot = height - (780 - 677);
    return {{"releases", 60, 150}, {"doctor", 60, 189}, {"about", 55, foot}, {"library", 45, 111}};
}

// The colour of a pixel of the window as the X server has it now, as 0xRRGGBB.
unsigned long pixel_at(::Display* dpy, Window w, int left, int top) {
    XImage* image = XGetImage(dpy, w, left, top, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// Whether a pixel has that colour, give or take a little in each channel.
bool near_colour(unsigned long pixel, unsigned long colour) {
    for (int shift : {0, 8, 16}) {
        const long a = static_cast<long>((pixel >> shift) & 0xff);
        const long b = static_cast<long>((colour >> shift) & 0xff);
        if (std::labs(a - b) > 12) return false;
    }
    return true;
}

// The page's action colour, the background of its fire buttons.
constexpr unsigned long kActionColour = 0xff6a33;

// Whether the window shows a running action's bar at that box, whose fill slides across its dark
// track: along a line near the bar's top, where no words are, some pixels are dark and some red.
// Neither the fire button that the bar replaces (all of it the action colour) nor a box waiting
// without a fill (all of it dark) shows both.
bool bar_painted(::Display* dpy, Window w, double left, double top, double width) {
    bool dark = false, red = false;
    const int y = static_cast<int>(top) + 4;
    for (int i = 0; i <= 24; ++i) {
        const int x = static_cast<int>(left + 16 + (width - 32) * i / 24);
        const unsigned long p = pixel_at(dpy, w, x, y);
        const unsigned long r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        dark = dark || (r < 90 && g < 90 && b < 90);
        red = red || (r > 100 && r > 2 * g);
    }
    return dark && red;
}

// A left click at a place of the window, in window pixels.
void click(Window w, int left, int top, const std::map<std::string, std::string>& env,
           const fs::path& out) {
    EXPECT_EQ(testing::run_program({"xdotool", "mousemove", "--window", std::to_string(w),
                                    std::to_string(left), std::to_string(top), "click", "1"},
                                   env, out, kWait),
              0);
}

// Resizes the window as a player would and waits until the X server has it at that size.
void resize_window(::Display* dpy, Window w, int width, int height,
                   const std::map<std::string, std::string>& env, const fs::path& out) {
    EXPECT_EQ(testing::run_program({"xdotool", "windowsize", std::to_string(w),
                                    std::to_string(width), std::to_string(height)},
                                   env, out, kWait),
              0);
    XWindowAttributes attrs{};
    testing::eventually(
        [&] {
            return XGetWindowAttributes(dpy, w, &attrs) && attrs.width == width &&
                   attrs.height == height;
        },
        kWait);
    EXPECT_EQ(attrs.width, width);
    EXPECT_EQ(attrs.height, height);
}

std::string read_or_empty(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) ? testing::read_file(path) : std::string();
}

// An element's box as the page measures it after its tour, to a tenth of a pixel.
struct Place {
    double left = 0, top = 0, width = 0, height = 0;
    // The box of what the element holds (its text, laid out whole, even where it is cut off).
    double text_left = 0, text_top = 0, text_width = 0, text_height = 0;
    // The height it shows of what it holds and the height that needs, in whole pixels; whether
    // it cuts off what stands out of it.
    int shows = 0, needs = 0;
    bool cuts = false;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    double text_bottom() const { return text_top + text_height; }
};

// A measurement the page saved after its tour: "window {w} {h}", then per element
// "{name} {left} {top} {width} {height} text … shows {h} needs {h} cuts {0|1}", then "end".
// Empty until the whole text is there.
std::map<std::string, Place> read_places(const fs::path& file) {
    std::map<std::string, Place> places;
    std::istringstream lines(read_or_empty(file));
    bool ended = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string name;
        Place place;
        if (!(in >> name)) continue;
        if (name == "end") {
            ended = true;
        } else if (name == "window") {
            in >> place.width >> place.height;
        } else {
            std::string word;
            in >> place.left >> place.top >> place.width >> place.height >> word >>
                place.text_left >> place.text_top >> place.text_width >> place.text_height;
            int cuts = 0;
            in >> word >> place.shows >> word >> place.needs >> word >> cuts;
            place.cuts = cuts != 0;
        }
        places[name] = place;
    }
    return ended ? places : std::map<std::string, Place>{};
}

// No element measured cuts off a part of what it holds: a text shows every line it has.
void expect_nothing_cut(const std::map<std::string, Place>& places, const std::string& which) {
    for (const auto& [name, p] : places) {
        if (p.cuts) {
            EXPECT_LE(p.needs, p.shows + 1) << which << ": " << name << " cut short";
        }
    }
}

std::string place_text(const Place& p) {
    std::ostringstream out;
    out << p.left << " " << p.top << " " << p.width << " " << p.height;
    return out.str();
}

// The program's environment for a tour: everything inside the test's folder, the stand-in
// entry from "standin.json" there, and the given Plutonium folder.
std::map<std::string, std::string> program_env(const testing::XServer& x, const fs::path& dir,
                                               const fs::path& plutonium) {
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    return {
        {"DISPLAY", x.display()},
        {"HOME", (dir / "home").string()},
        {"XDG_DATA_HOME", (dir / "data").string()},
        {"XDG_CACHE_HOME", (dir / "cache").string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_RUNTIME_DIR", (dir / "run").string()},
        {"KIRV_APP_HOME", (dir / "app").string()},
        {"KIRV_PLUTONIUM_ROOT", plutonium.string()},
        {"VANTREL_WINDOW_TOUR", "1"},
        {"VANTREL_STANDIN", (dir / "standin.json").string()},
        {"PATH", "/usr/bin:/bin"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"UBSAN_OPTIONS",
         "print_stacktrace=1:suppressions=" VANTREL_SOURCE_DIR "/tests/shell/ubsan-webkit.supp"},
    };
}

TEST(WindowTour, ShowsEveryViewAndClosesLikeAWindowManagerAsks) {
    testing::XServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb didn't start";
    TempDir dir;
    testing::write_file(dir / "standin.json",
                        R"({"entry":{"id":"standin","name":"Stand-in","kind":"release",)"
                        R"("owner":"standin","game":"t6zm","slot":"standin","modes":["online"]},)"
                        R"("answers":{}})");
    std::map<std::string, std::string> env = program_env(x, dir.path(), dir / "plutonium");
    testing::Child app({kProgram}, env, dir / "out");

    // The tour: every view's text saved, and the views and mounts logged.
    auto until = std::chrono::steady_clock::now() + kWait;
    auto tour_done = [&] {
        for (const auto& id : kViews) {
            if (!fs::exists(dir / "app/window-text" / (id + ".txt"))) return false;
        }
        return fs::exists(dir / "app/window-text/page.txt");
    };
    while (!tour_done() && std::chrono::steady_clock::now() < until) {
        ASSERT_FALSE(app.wait_for(0ms)) << app.stderr_text();
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(tour_done()) << read_or_empty(dir / "app/log.txt") << app.stderr_text();
    std::string log = read_or_empty(dir / "app/log.txt");
    EXPECT_NE(log.find(" window views: library releases doctor about\n"), std::string::npos) << log;
    for (const auto& id : kViews) {
        EXPECT_NE(log.find(" window mounted: " + id + "\n"), std::string::npos) << log;
    }
    for (const auto& [id, texts] : kViewTexts) {
        std::string text = testing::read_file(dir / "app/window-text" / (id + ".txt"));
        // The rail is on every view.
        EXPECT_NE(text.find("Mods for Black Ops II Zombies, on Plutonium"), std::string::npos)
            << id;
        for (const auto& part : texts) EXPECT_NE(text.find(part), std::string::npos) << id << text;
    }
    // Beside each view's text, the boxes of its elements at the window's size.
    for (const auto& id : kViews) {
        std::string boxes = read_or_empty(dir / "app/window-text" / (id + "-boxes.txt"));
        EXPECT_EQ(boxes.rfind("window 1180 780", 0), 0u) << id << boxes;
    }
    EXPECT_NE(read_or_empty(dir / "app/window-text/library-boxes.txt").find("\n#lib-name "),
              std::string::npos);
    // The page is styled by its own sheet, in its own faces, and every face loads.
    std::string facts = testing::read_file(dir / "app/window-text/page.txt");
    EXPECT_NE(facts.find("body: rgb(12, 8, 7); \"Plex Sans\""), std::string::npos) << facts;
#if VANTREL_FONTS_EMBEDDED
    for (const char* face : {"font Plex Condensed 700: loaded", "font Plex Condensed 600: loaded",
                             "font Plex Sans 100 700: loaded", "font Plex Mono 400: loaded"}) {
        EXPECT_NE(facts.find(face), std::string::npos) << facts;
    }
#endif
    // The web view keeps its data under XDG_DATA_HOME, never in the real home.
    EXPECT_TRUE(fs::is_directory(dir / "data/ai.vantrel.app"));

    Display_ display(x.display());
    ASSERT_NE(display.dpy, nullptr);
    Window w = find_app_window(display.dpy);
    ASSERT_NE(w, 0u);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(display.dpy, w, &attrs));
    EXPECT_EQ(attrs.width, 1180);
    EXPECT_EQ(attrs.height, 780);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display.dpy, w, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 860);
    EXPECT_EQ(hints.min_height, 600);
    EXPECT_TRUE(has_icon_of_size(display.dpy, w, 256));
    // The desktop matches the window to its entry by the class; GTK makes the name, and the
    // Wayland app id, from the same program name.
    const std::string entry_class = desktop_entry_value("StartupWMClass");
    EXPECT_EQ(entry_class, "ai.vantrel.app");
    EXPECT_EQ(window_class(display.dpy, w), entry_class + " " + entry_class);

    std::string shot = std::string(VANTREL_BINARY_DIR) + "/window-tour.png";
    EXPECT_EQ(testing::run_program({"import", "-window", "root", shot}, env, dir / "shot", kWait), 0);

    close_like_a_window_manager(display.dpy, w);
    EXPECT_EQ(app.wait_for(kWait), 0) << app.stderr_text();
    EXPECT_EQ(unexpected_lines(app.stderr_text()), std::vector<std::string>{});
}

// The views with a stand-in entry beside the built-in mod, over Plutonium folders in three
// states: every view's saved text and a screenshot of each while it is shown.
enum class Tree { missing, right, wrong };

struct ViewsCase {
    const char* name;
    Tree tree;
    // Per view: texts that must show, and texts that must not.
    std::map<std::string, std::vector<std::string>> shown;
    std::map<std::string, std::vector<std::string>> absent;
};

// Names the case in test output by its tree alone.
void PrintTo(const ViewsCase& c, std::ostream* out) {
    *out << c.name;
}

const char* const kStandin =
    R"({"entry":{"id":"standin","name":"Stand-in","kind":"release","owner":"standin",)"
    R"("game":"t6zm","slot":"standin","modes":["online"],"installed":"2.0.0"},)"
    R"("answers":{"status":{"installed":"2.0.0","state_line":"Stand-in is ready.",)"
    R"("actions":[{"id":"play","label":"Play","can":true,"primary":true}]}}})";

// Plutonium signed in and pointed at a game folder, with the built-in mod installed; for
// `wrong`, one of its files changed after the install was recorded.
void make_tree(const fs::path& root, const fs::path& app_home, Tree tree) {
    fs::create_directories(root);
    if (tree == Tree::missing) return;
    testing::make_plutonium(root);
    fs::path game = root.parent_path() / "game";
    testing::write_file(game / "zone/all/zm_transit.ff", "ff");
    testing::write_file(root / "config.json",
                        R"({"token":"signed","t6Path":")" + game.string() + R"("})");
    fs::path mod = root / "storage/t6/mods/qm_transit_vorvin";
    testing::write_release(mod, {{"mod.json", R"({"name":"Grelmoor","version":"1.2.0"})"},
                                 {"mod.ff", "the mod's fastfile"}});
    Seen seen;
    seen.version = "1.2.0";
    seen.slot = slot_text(mod);
    seen.owns = true;
    seen.files = {testing::seen_of(mod, "mod.json"), testing::seen_of(mod, "mod.ff")};
    ASSERT_TRUE(write_install_record(app_home, "kirv", seen));
    if (tree == Tree::wrong) testing::write_file(mod / "mod.ff", "changed by hand, longer");
}

class WindowViews : public ::testing::TestWithParam<ViewsCase> {};

TEST_P(WindowViews, EveryViewShowsItsTextsAndIsPictured) {
    const ViewsCase& c = GetParam();
    testing::XServer x;
    ASSERT_TRUE(x.ok()) << "Xvfb didn't start";
    TempDir dir;
    testing::write_file(dir / "standin.json", kStandin);
    fs::path root = dir / "plutonium";
    make_tree(root, dir / "app", c.tree);
    std::map<std::string, std::string> env = program_env(x, dir.path(), root);
    testing::Child app({kProgram}, env, dir / "out");

    fs::path texts = dir / "app/window-text";
    auto wait_for = [&](const fs::path& file) {
        auto until = std::chrono::steady_clock::now() + kWait;
        while (!fs::exists(file) && std::chrono::steady_clock::now() < until) {
            if (app.wait_for(0ms)) return false;
            std::this_thread::sleep_for(100ms);
        }
        return fs::exists(file);
    };
    ASSERT_TRUE(wait_for(texts / "page.txt"))
        << read_or_empty(dir / "app/log.txt") << app.stderr_text();
    // After the tour the test walks the views itself through the navigation, as a player
    // would, and pictures each once it has settled: at the window's first size, then at its
    // smallest.
    Display_ display(x.display());
    ASSERT_NE(display.dpy, nullptr);
    Window w = find_app_window(display.dpy);
    ASSERT_NE(w, 0u);
    struct Size {
        int width, height;
        std::string suffix;
    };
    for (const Size& size : {Size{1180, 780, ""}, Size{860, 600, "-small"}}) {
        if (size.width != 1180) {
            resize_window(display.dpy, w, size.width, size.height, env, dir / "resize");
        }
        for (const auto& [id, left, top] : tabs_at(size.height)) {
            // Shown and settled: the page measures a view shown again once it has settled.
            const fs::path shown = texts / (id + "-shown.txt");
            fs::remove(shown);
            click(w, left, top, env, dir / ("click-" + id));
            EXPECT_TRUE(testing::eventually([&] { return !read_places(shown).empty(); }, kWait))
                << id << read_or_empty(dir / "app/log.txt") << app.stderr_text();
            expect_nothing_cut(read_places(shown), id + size.suffix);
            fs::path shot = fs::path(VANTREL_BINARY_DIR) / ("window-views-" + std::string(c.name) +
                                                            "-" + id + size.suffix + ".png");
            // A busy machine may not have painted the view yet: a blank window gives a tiny
            // picture, so it is taken again until the view shows or half a minute passes.
            auto shot_size = [&] { return fs::exists(shot) ? fs::file_size(shot) : 0; };
            const auto shot_until = std::chrono::steady_clock::now() + kWait;
            do {
                const std::string crop =
                    std::to_string(size.width) + "x" + std::to_string(size.height) + "+0+0";
                EXPECT_EQ(testing::run_program({"import", "-window", "root", "-crop", crop,
                                                "+repage", shot.string()},
                                               env, dir / ("shot-" + id), kWait),
                          0);
                if (shot_size() > 10000u) break;
                std::this_thread::sleep_for(1s);
            } while (std::chrono::steady_clock::now() < shot_until);
            EXPECT_GT(shot_size(), 10000u)
                << shot << read_or_empty(dir / "app/log.txt") << app.stderr_text();
        }
    }
    for (const auto& id : kViews) {
        std::string text = testing::read_file(texts / (id + ".txt"));
        for (const auto& part : c.shown.at(id)) {
            EXPECT_NE(text.find(part), std::string::npos)
                << c.name << " " << id << ": " << part << "\n"
                << text;
        }
        if (c.absent.count(id)) {
            for (const auto& part : c.absent.at(id)) {
                EXPECT_EQ(text.find(part), std::string::npos)
                    << c.name << " " << id << ": " << part << "\n"
                    << text;
            }
        }
    }
}

const char* const kGiven =
    "This run of the app was told which folder to use (a test or the command line), so your "
    "choice applies to the next normal start.";
// The saved texts are as shown: headings, kickers and big buttons in upper case.
const std::vector<std::string> kHomeTexts = {"Home", "Grelmoor", "Stand-in", "Version 2.0.0",
                                             "BLACK OPS II ZOMBIES · TRANZIT"};
const std::vector<std::string> kSetupTexts = {"Your setup",     "CHECK MY SETUP",  "Plutonium",
                                              "Black Ops II",   "The mod's files", "Other mods",
                                              "Get my game log"};

INSTANTIATE_TEST_SUITE_P(
    Trees, WindowViews,
    ::testing::Values(ViewsCase{"missing",
                                Tree::missing,
                                {{"library", kHomeTexts},
                                 {"releases", {"What's new", "Check again"}},
                                 {"doctor", kSetupTexts},
                                 {"about",
                                  {"This app", "PLUTONIUM FOLDER",
                                   std::string("Plutonium isn't in this folder. ") + kGiven,
                                   "Vantrel 0.1.0", "Use this folder", "Show the app's folder"}}},
                                {}},
                      ViewsCase{
                          "right",
                          Tree::right,
                          {{"library", kHomeTexts},
                           {"releases", {"What's new", "Check again"}},
                           {"doctor", kSetupTexts},
                           {"about", {"This app", "PLUTONIUM FOLDER", kGiven, "Vantrel 0.1.0"}}},
                          {{"about", {"Plutonium isn't in this folder."}}}},
                      ViewsCase{"wrong",
                                Tree::wrong,
                                {{"library", kHomeTexts},
                                 {"releases", {"What's new", "Check again"}},
                                 {"doctor", kSetupTexts},
                                 {"about", {"This app", "PLUTONIUM FOLDER", kGiven}}},
                                {{"about", {"Plutonium isn't in this folder."}}}}),
    [](const ::testing::TestParamInfo<ViewsCase>& info) { return std::string(info.param.name); });

// ---- Long use and closing ----

// Waits for the end of the tour (its last saved text); false when the program ended first.
bool tour_ended(testing::Child& app, const fs::path& dir) {
    const fs::path last = dir / "app/window-text/page.txt";
    bool ended = false;
    testing::eventually(
        [&] {
            ended = ended || app.wait_for(0ms).has_value();
            return ended || fs::exists(last);
        },
        kWait);
    return !ended && fs::exists(last);
}

// Plutonium's settings, signed in or not, as Plutonium replaces them.
void write_settings(const fs::path& root, bool signed_in) {
    const fs::path game = root.parent_path() / "game";
    const std::string folder = R"("t6Path":")" + game.string() + R"(")";
    const std::string text =
        signed_in ? R"({"token":"signed",)" + folder + "}" : "{" + folder + "}";
    testing::write_file(root / "config.json.new", text);
    fs::rename(root / "config.json.new", root / "config.json");
}

// How long the soak runs: VANTREL_SOAK_SECONDS when it is set, else the suite's 60 s.
std::chrono::seconds soak_length() {
    const char* value = std::getenv("VANTREL_SOAK_SECONDS");
    const long seconds = value != nullptr ? std::atol(value) : 0;
    return seconds > 0 ? std::chrono::seconds(seconds) : 60s;
}

// The program on its own X server, past its tour and on Home, for tests of long use and of
// closing.
class WindowInUse : public ::testing::Test {
  protected:
    // Starts the program over the Plutonium folder `root` (with `changes` to its environment and
    // the stand-in entry `standin`), waits for the end of its tour, finds its window and goes to
    // Home.
    void start(const fs::path& root, const std::map<std::string, std::string>& changes = {},
               const char* standin = kStandin) {
        ASSERT_TRUE(x.ok()) << "Xvfb didn't start";
        testing::write_file(dir / "standin.json", standin);
        env = program_env(x, dir.path(), root);
        for (const auto& [name, value] : changes) env[name] = value;
        app =
            std::make_unique<testing::Child>(std::vector<std::string>{kProgram}, env, dir / "out");
        ASSERT_TRUE(tour_ended(*app, dir.path()))
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        display = std::make_unique<Display_>(x.display());
        ASSERT_NE(display->dpy, nullptr);
        w = find_app_window(display->dpy);
        ASSERT_NE(w, 0u);
        go_home();
    }
    void click_at(int left, int top) { click(w, left, top, env, dir / "click"); }
    void go_home() {
        const auto [id, left, top] = tabs_at(780).back();
        click_at(left, top);
    }
    // Home shown again at the window's first size, once it has settled with the card's big
    // button and the row beside it drawn from the mod's status: the places the page measured.
    std::map<std::string, Place> settled_home() {
        const fs::path shown = dir / "app/window-text/library-shown.txt";
        std::map<std::string, Place> places;
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            fs::remove(shown);
            go_home();
            if (!testing::eventually([&] { return !read_places(shown).empty(); }, kWait)) continue;
            places = read_places(shown);
            if (places.count(".btn-big") && places.count(".btn-quiet")) break;
        }
        return places;
    }
    // Closes the window as a window manager does; the program's exit status.
    std::optional<int> close() {
        close_like_a_window_manager(display->dpy, w);
        return app->wait_for(kWait);
    }

    testing::XServer x;
    TempDir dir;
    std::map<std::string, std::string> env;
    std::unique_ptr<testing::Child> app;
    std::unique_ptr<Display_> display;
    Window w = 0;
};

// The window in ordinary use for a while: Plutonium's sign-in flips every 2 s, so Home's watch
// of Plutonium reloads the card, and the player goes to another view and back to Home now and
// then. The program stays up with its window, prints nothing, and ends with 0 when its window
// is closed.
using WindowSoak = WindowInUse;

TEST_F(WindowSoak, StaysUpInOrdinaryUseAndEndsWithZero) {
    const fs::path root = dir / "plutonium";
    make_tree(root, dir / "app", Tree::right);
    ASSERT_NO_FATAL_FAILURE(start(root));

    const auto length = soak_length();
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; std::chrono::steady_clock::now() - began < length; ++round) {
        write_settings(root, round % 2 == 1);
        // Every 10 s another view for 2 s, then Home again.
        if (round % 5 == 3) {
            const auto [id, left, top] = tabs_at(780)[static_cast<std::size_t>(round / 5) % 3];
            click_at(left, top);
        } else if (round % 5 == 4) {
            go_home();
        }
        std::this_thread::sleep_for(2s);
        if (const std::optional<int> ended = app->wait_for(0ms)) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - began);
            FAIL() << "the program ended with status " << *ended << " after " << seconds.count()
                   << " s: " << app->stderr_text();
        }
    }
    EXPECT_EQ(find_app_window(display->dpy), w);
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});

    EXPECT_EQ(close(), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

// A Plutonium folder in a Wine prefix under `dir`, ready to play the installed mod, with a
// stand-in `wine` in dir/tools that only writes down how it was started (dir/started.txt) and
// starts no game, so Play waits for one; the folder, and the PATH that finds the stand-in.
std::pair<fs::path, std::string> make_playable(const fs::path& dir) {
    const fs::path root = dir / "wine/drive_c/Plutonium";
    make_tree(root, dir / "app", Tree::right);
    testing::make_marked_plutonium(root);
    testing::write_program(dir / "tools/wine",
                           "#!/bin/sh\necho \"$@\" >> '" + (dir / "started.txt").string() + "'\n");
    return {root, (dir / "tools").string() + ":/usr/bin:/bin"};
}

// How the program ends: its window is closed, a signal comes, or its X display goes away.
enum class Ending { window, signal, display };

struct HowClosed {
    const char* name;
    Ending ending;
    int signal;               // for Ending::signal
    bool stale_install_mark;  // left by an Install that was killed while it waited
};

void PrintTo(const HowClosed& how, std::ostream* out) {
    *out << how.name;
}

// Closing the window while Play waits for a game that never comes (the stand-in Wine starts
// nothing), ending the program with SIGTERM (a logout), SIGINT (Ctrl+C in a terminal) or SIGHUP,
// or ending its X server (a logout that ends the display before any signal comes): Play stops
// as stop_launch stops it, Plutonium's settings are the player's own again (the same bytes, so
// the same key order, and the same mode), and the program ends with 0. An Install's waiting
// mark left behind by one that is gone doesn't hold the stop up.
class WindowClose : public WindowInUse, public ::testing::WithParamInterface<HowClosed> {};

TEST_P(WindowClose, DuringPlaysWaitPutsPlutoniumsSettingsBack) {
    const auto [root, path] = make_playable(dir.path());
    const fs::path config = root / "config.json";
    const std::string original =
        R"({"token":"signed","launchArgs":{"t6mp":"x","t6zm":"-windowed"},"t6Path":")" +
        (root.parent_path() / "game").string() + R"(","big":18446744073709551615})";
    testing::write_file(config, original);
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(config, mode, fs::perm_options::replace);
    if (GetParam().stale_install_mark) testing::write_file(dir / "app/install-waiting", "");
    ASSERT_NO_FATAL_FAILURE(start(root, {{"PATH", path}}));

    // Home's big button is Play, pictured once the window shows it in the action colour.
    std::map<std::string, Place> home = settled_home();
    ASSERT_TRUE(home.count(".btn-big") && home.count(".btn-quiet"))
        << read_or_empty(dir / "app/window-text/library-shown.txt")
        << read_or_empty(dir / "app/log.txt");
    const Place play = home[".btn-big"];
    const int play_left = static_cast<int>(play.left + play.width / 2);
    const int play_top = static_cast<int>(play.top + play.height / 2);
    EXPECT_TRUE(testing::eventually(
        [&] {
            const unsigned long p =
                pixel_at(display->dpy, w, play_left, static_cast<int>(play.top) + 4);
            return near_colour(p, kActionColour);
        },
        kWait));
    EXPECT_EQ(testing::run_program({"import", "-window", "root",
                                    std::string(VANTREL_BINARY_DIR) + "/window-play.png"},
                                   env, dir / "shot", kWait),
              0);
    click_at(play_left, play_top);
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(dir / "started.txt"); }, kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    EXPECT_EQ(read_file(dir / "started.txt"),
              (root / "bin/plutonium-launcher-win32.exe").string() + " plutonium://play/t6zm\n");
    EXPECT_NE(read_file(config), original);  // Play's launch line is in
    EXPECT_TRUE(fs::exists(dir / "app/launch-args.json"));

    switch (GetParam().ending) {
        case Ending::window:
            EXPECT_EQ(close(), 0) << app->stderr_text();
            break;
        case Ending::signal:
            ::kill(app->pid(), GetParam().signal);
            EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
            break;
        case Ending::display:
            display.reset();  // the test's own connection goes first
            x.stop();
            EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
            break;
    }
    EXPECT_EQ(read_file(config), original);
    EXPECT_EQ(fs::status(config).permissions(), mode);
    for (const char* left :
         {"launch-args.json", "launch-stop", "install-waiting", "install-stop"}) {
        EXPECT_FALSE(fs::exists(dir / "app" / left)) << left;
    }
    const std::vector<std::string> log = testing::app_log_lines(dir / "app/log.txt");
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "launch: game started false, stopped true, launch line put back"),
              log.end())
        << read_or_empty(dir / "app/log.txt");
    const bool display_gone =
        std::find(log.begin(), log.end(),
                  "window: the display went away; the app ends as when its window is closed") !=
        log.end();
    EXPECT_EQ(display_gone, GetParam().ending == Ending::display)
        << read_or_empty(dir / "app/log.txt");
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WindowClose,
    ::testing::Values(HowClosed{"ByItsWindowPastAnInstallsMarkLeftBehind", Ending::window, 0, true},
                      HowClosed{"ByALogoutsSigterm", Ending::signal, SIGTERM, false},
                      HowClosed{"ByCtrlC", Ending::signal, SIGINT, false},
                      HowClosed{"ByAHangUp", Ending::signal, SIGHUP, false},
                      HowClosed{"ByTheDisplayGoingAway", Ending::display, 0, false}),
    [](const ::testing::TestParamInfo<HowClosed>& info) { return std::string(info.param.name); });

// ---- Home's places while it works ----

// What shows under a running action's bar, measured at one step: the progress text under the
// bar, at least as wide as it and whole (no line cut off); under the text the wait's buttons
// ("Get Plutonium" then "Stop waiting", or "Stop waiting" alone) in one row inside the primary
// column; and all of it inside the card.
void expect_under_the_bar(std::map<std::string, Place>& now, const std::string& which) {
    ASSERT_TRUE(now.count(".mod-working")) << which;
    const Place bar = now[".mod-working"];
    if (now.count(".mod-working>span")) {
        const Place words = now[".mod-working>span"];
        EXPECT_LE(words.text_width, words.width) << which << ": the bar's words whole";
    }
    const Place card = now["#lib-panel"];
    const Place column = now["#lib-main"];
    Place above = bar;
    if (now.count(".mod-detail")) {
        const Place detail = now[".mod-detail"];
        EXPECT_GE(detail.top, bar.bottom()) << which << ": the text under the bar";
        EXPECT_GE(detail.width, bar.width - 0.1) << which << ": the text as wide as the bar";
        EXPECT_LE(detail.text_bottom(), detail.bottom() + 0.5) << which << ": the whole text";
        EXPECT_NEAR(detail.shows, detail.needs, 1) << which << ": the whole text, every line";
        above = detail;
    }
    std::vector<Place> buttons;
    for (const char* name : {"#lib-wait-get", "#lib-stop"}) {
        if (!now.count(name)) continue;
        const Place button = now[name];
        EXPECT_GE(button.top, above.bottom()) << which << ": " << name << " under the text";
        EXPECT_GE(button.left, column.left - 0.1) << which << ": " << name << " in the column";
        EXPECT_LE(button.right(), column.right() + 0.1)
            << which << ": " << name << " in the column";
        buttons.push_back(button);
    }
    if (buttons.size() == 2) {
        EXPECT_NEAR(buttons[1].top, buttons[0].top, 0.1) << which << ": the buttons in a row";
        EXPECT_LE(buttons[0].right(), buttons[1].left) << which << ": the buttons in a row";
    }
    expect_nothing_cut(now, which);
    for (const char* name : {".mod-working", ".mod-detail", "#lib-wait-get", "#lib-stop"}) {
        if (!now.count(name)) continue;
        const Place p = now[name];
        EXPECT_GE(p.left, card.left) << which << ": " << name << " inside the card";
        EXPECT_LE(p.right(), card.right()) << which << ": " << name << " inside the card";
        EXPECT_LE(p.bottom(), card.bottom()) << which << ": " << name << " inside the card";
    }
}

// The stand-in entry as a mod whose card waits for the game folder to be set in Plutonium: the
// waiting box in the primary's place, "Play 1.1.0 anyway" first in the row, and a Play that
// answers at once.
const char* const kStandinWaiting =
    R"({"entry":{"id":"standin","name":"Stand-in","kind":"release","owner":"standin",)"
    R"("game":"t6zm","slot":"standin","modes":["online"],"installed":"1.1.0"},)"
    R"("answers":{"status":{"installed":"1.1.0","state_line":"Version 1.1.0, the newest.",)"
    R"("note":"Set your Black Ops II folder opens Plutonium: click Black Ops II Zombies, then come )"
    R"(back.","plutonium":{"installed":true,"config_found":true,"signed_in":true,)"
    R"("bo2_folder_set":false,"bo2_folder_ok":false},"actions":[)"
    R"({"id":"recheck","label":"Waiting for your game folder","can":true,"primary":true},)"
    R"({"id":"play","label":"Play 1.1.0 anyway","can":true,"doing":"Starting Plutonium",)"
    R"("stoppable":true,"starts":"Opens Plutonium's launcher, which starts Stand-in online."},)"
    R"({"id":"open_plutonium","label":"Set your Black Ops II folder","can":true},)"
    R"({"id":"check","label":"Check every file","can":true},)"
    R"({"id":"remove","label":"Remove","can":true}]},)"
    R"("play":{"started":false,"stopped":true,"message":"Stopped waiting.","settings":[]}}})";

struct PlacesCase {
    const char* name;
    const char* standin;
    bool pick_standin;    // the stand-in's card is chosen on Home first
    const char* primary;  // the primary's element at rest: a big button or the waiting box
    const char* press;    // what starts Play: the primary, or the row's first button
    int steps;            // the job's steps measured; the last one shows "Stop waiting"
    bool waits;           // Play waits for the game until "Stop waiting" is pressed
};

void PrintTo(const PlacesCase& c, std::ostream* out) {
    *out << c.name;
}

// Home at both of the window's sizes (its first, and its smallest): measured at rest, then at
// each step of Play's progress up to its wait (the job's "Working…", then the launcher's words
// with "Stop waiting" under the bar). While it works, only the primary's box changes what it
// holds: the bar takes that box to a tenth of a pixel, and the buttons beside it, the primary
// column, the card and the cards below it keep theirs; what shows under the bar stays inside the
// card. For the built-in mod Play is the primary; for a mod that waits for its game folder,
// "Play 1.1.0 anyway" starts from the row, which lies under the waiting box that holds the
// primary's place.
class WindowPlaces : public WindowInUse, public ::testing::WithParamInterface<PlacesCase> {};

TEST_P(WindowPlaces, HomeKeepsItsPlacesWhilePlayRuns) {
    const PlacesCase& c = GetParam();
    const auto [root, path] = make_playable(dir.path());
    ASSERT_NO_FATAL_FAILURE(start(root, {{"PATH", path}}, c.standin));
    const fs::path texts = dir / "app/window-text";
    const std::string stopped = "launch: game started false, stopped true, launch line put back";
    auto count_stopped = [&] {
        const std::vector<std::string> log = testing::app_log_lines(dir / "app/log.txt");
        return std::count(log.begin(), log.end(), stopped);
    };
    auto press = [&](const Place& p) {
        click_at(static_cast<int>(p.left + p.width / 2), static_cast<int>(p.top + p.height / 2));
    };
    struct Size {
        int width, height;
    };
    int round = 0;
    for (const Size& size : {Size{1180, 780}, Size{860, 600}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        if (round > 0) resize_window(display->dpy, w, size.width, size.height, env, dir / "resize");
        // At rest: Home shown at this size, once it has settled, with its card drawn.
        auto at_rest = [&](std::map<std::string, Place>& places) {
            return places["window"].width == size.width && places["window"].height == size.height &&
                   places.count(c.primary) && places.count(".btn-quiet") &&
                   !places.count("#lib-stop");
        };
        std::map<std::string, Place> rest;
        const auto rest_until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < rest_until) {
            fs::remove(texts / "library-shown.txt");
            const auto [id, left, top] = tabs_at(size.height).back();
            click_at(left, top);
            ASSERT_TRUE(testing::eventually(
                [&] { return !read_places(texts / "library-shown.txt").empty(); }, kWait))
                << read_or_empty(dir / "app/log.txt") << app->stderr_text();
            rest = read_places(texts / "library-shown.txt");
            if (at_rest(rest)) break;
            // The stand-in's card is the second in the library.
            if (c.pick_standin && rest.count(".lib-card[2]")) press(rest[".lib-card[2]"]);
        }
        ASSERT_TRUE(at_rest(rest)) << read_or_empty(texts / "library-shown.txt");
        const Place primary = rest[c.primary];
        for (int step = 1; step <= c.steps; ++step) {
            fs::remove(texts / ("library-job-" + std::to_string(step) + ".txt"));
        }
        press(rest[c.press]);
        std::vector<std::map<std::string, Place>> steps(static_cast<std::size_t>(c.steps));
        ASSERT_TRUE(testing::eventually(
            [&] {
                for (int step = 1; step <= c.steps; ++step) {
                    steps[static_cast<std::size_t>(step - 1)] =
                        read_places(texts / ("library-job-" + std::to_string(step) + ".txt"));
                    if (steps[static_cast<std::size_t>(step - 1)].empty()) return false;
                }
                return true;
            },
            kWait))
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        std::map<std::string, Place>& waiting = steps.back();
        ASSERT_TRUE(waiting.count("#lib-stop"));
        // The page may not have painted what it measured yet on a busy machine: a Play that
        // waits is pictured once the window shows its bar (one that answers at once is pictured
        // as it ends).
        const Place bar = waiting[".mod-working"];
        if (c.waits) {
            EXPECT_TRUE(testing::eventually(
                [&] { return bar_painted(display->dpy, w, bar.left, bar.top, bar.width); }, kWait));
        }
        const std::string crop =
            std::to_string(size.width) + "x" + std::to_string(size.height) + "+0+0";
        EXPECT_EQ(testing::run_program({"import", "-window", "root", "-crop", crop, "+repage",
                                        std::string(VANTREL_BINARY_DIR) + "/window-play-" + c.name +
                                            "-" + std::to_string(size.width) + ".png"},
                                       env, dir / "shot", kWait),
                  0);

        for (std::size_t at = 0; at < steps.size(); ++at) {
            std::map<std::string, Place>& now = steps[at];
            const std::string which = "step " + std::to_string(at + 1);
            ASSERT_TRUE(now.count(".mod-working")) << which;
            auto same = [&](const std::string& name, const Place& before, const Place& after) {
                EXPECT_NEAR(after.left, before.left, 0.1) << which << " " << name;
                EXPECT_NEAR(after.top, before.top, 0.1) << which << " " << name;
                EXPECT_NEAR(after.width, before.width, 0.1) << which << " " << name;
                EXPECT_NEAR(after.height, before.height, 0.1) << which << " " << name;
            };
            same("the bar", primary, now[".mod-working"]);
            for (const char* name :
                 {"#lib-main", "#lib-quiet", ".btn-quiet", ".btn-quiet[2]", ".btn-quiet[3]",
                  "#lib-panel", "#lib-below", "#lib-name", "#lib-state"}) {
                if (!rest.count(name)) continue;
                ASSERT_TRUE(now.count(name)) << which << " " << name;
                same(name, rest[name], now[name]);
            }
            expect_under_the_bar(now, which);
        }
        std::cout << c.name << " " << size.width << "x" << size.height << ": the primary "
                  << place_text(primary) << ", the bar " << place_text(waiting[".mod-working"])
                  << "; the row's first button " << place_text(rest[".btn-quiet"]) << " then "
                  << place_text(waiting[".btn-quiet"]) << "; the card "
                  << place_text(rest["#lib-panel"]) << " then " << place_text(waiting["#lib-panel"])
                  << "\n";

        // Play that waits ends with "Stop waiting"; the card is at rest again.
        if (c.waits) {
            const Place stop = waiting["#lib-stop"];
            ASSERT_LE(stop.bottom(), size.height);
            press(stop);
            ASSERT_TRUE(testing::eventually([&] { return count_stopped() == round + 1; }, kWait))
                << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        }
        ++round;
    }
    EXPECT_EQ(close(), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cards, WindowPlaces,
    ::testing::Values(PlacesCase{"ready", kStandin, false, ".btn-big", ".btn-big", 2, true},
                      PlacesCase{"waiting", kStandinWaiting, true, ".mod-working", ".btn-quiet", 1,
                                 false}),
    [](const ::testing::TestParamInfo<PlacesCase>& info) { return std::string(info.param.name); });

// ---- Install's wait for Plutonium ----

// A size of the window.
struct WindowSize {
    const char* name;
    int width, height;
};

void PrintTo(const WindowSize& size, std::ostream* out) {
    *out << size.name;
}

// A home folder with a long name, and the game where Steam keeps it in that home's Wine prefix:
// its path on Wine's drive Z: is over 150 characters.
const char* const kLongHomeName = "alexandra-montgomery-whitfield-henderson";
const fs::path kSteamInPrefix = ".wine/drive_c/Program Files/Steam";
const fs::path kGameInSteam = "steamapps/common/Call of Duty Black Ops II";

// A new player's app in its own window, with the maker's hosts served from loopback (the newest
// release is 1.2.0) and Plutonium not on the PC: the app looks for its folder itself, in the
// home folder's Wine prefix, and finds none.
class WindowOnSite : public ::testing::Test {
  protected:
    // The newest release's files.
    static std::vector<testing::ReleaseFile> release_files() {
        return {{"mod.ff", std::string(40000, 'g')},
                {"mod.json", R"({"name":"Grelmoor","version":"1.2.0"})"},
                {"scripts/zm/main.gsc", "main()"}};
    }
    // Starts the app and waits for the end of its tour, with the game installed by Steam in the
    // home folder's Wine prefix.
    void start() {
        ASSERT_TRUE(x.ok()) << "Xvfb didn't start";
        site.publish("1.2.0", release_files());
        site.link_to("1.2.0");
        testing::write_file(steam() / kGameInSteam / "zone/all/zm_transit.ff", "ff");
        testing::write_program(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                                         (dir / "opened.txt").string() + "'\n");
        env = program_env(x, dir.path(), dir / "plutonium");
        env.erase("KIRV_PLUTONIUM_ROOT");
        env.erase("VANTREL_STANDIN");
        env["HOME"] = home().string();
        env["USER"] = "player";
        env["VANTREL_BO2_SEARCH"] = steam().string();
        env["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";
        std::vector<std::string> argv = {
            std::string(VANTREL_BINARY_DIR) + "/vantrel-invoke-display", "--cacert",
            site.server().ca_file()};
        for (const std::string& mapping : site.server().connect_to()) {
            argv.push_back("--connect-to");
            argv.push_back(mapping);
        }
        argv.push_back("--window");
        app = std::make_unique<testing::Child>(argv, env, dir / "out");
        ASSERT_TRUE(tour_ended(*app, dir.path()))
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        display = std::make_unique<Display_>(x.display());
        ASSERT_NE(display->dpy, nullptr);
        w = find_app_window(display->dpy);
        ASSERT_NE(w, 0u);
    }
    fs::path home() const { return dir / "home" / kLongHomeName; }
    fs::path steam() const { return home() / kSteamInPrefix; }
    // Where the app looks for Plutonium first, and where the player's Plutonium goes.
    fs::path plutonium() const {
        return home() / ".wine/drive_c/users/player/AppData/Local/Plutonium";
    }
    void press(const Place& p) {
        click(w, static_cast<int>(p.left + p.width / 2), static_cast<int>(p.top + p.height / 2),
              env, dir / "click");
    }
    // The view shown again, settled at the window's size (`width` by `height`), as `ready` wants
    // its places and its text: those places (none when it never came to that).
    std::map<std::string, Place> settled(
        const std::string& view, int width, int height,
        const std::function<bool(std::map<std::string, Place>&, const std::string&)>& ready) {
        const fs::path boxes = texts() / (view + "-shown.txt");
        std::map<std::string, Place> places;
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            fs::remove(boxes);
            for (const auto& [id, left, top] : tabs_at(height)) {
                if (id == view) click(w, left, top, env, dir / "click");
            }
            if (!testing::eventually([&] { return !read_places(boxes).empty(); }, kWait)) continue;
            places = read_places(boxes);
            if (places["window"].width == width && places["window"].height == height &&
                ready(places, shown_text(view)))
                return places;
        }
        return {};
    }
    // From Home at rest, Install pressed on the card's big button.
    void press_install() {
        const std::map<std::string, Place> rest = settled(
            "library", 1180, 780, [](std::map<std::string, Place>& places, const std::string&) {
                return places.count("#lib-note") && places.count(".btn-big");
            });
        ASSERT_TRUE(rest.count(".btn-big")) << read_or_empty(texts() / "library-shown.txt");
        for (int step = 1; fs::exists(texts() / ("library-job-" + std::to_string(step) + ".txt"));
             ++step) {
            fs::remove(texts() / ("library-job-" + std::to_string(step) + ".txt"));
        }
        press(rest.at(".btn-big"));
    }
    // Install pressed, until its progress shows the wait for Plutonium with "Get Plutonium".
    void start_install_wait() {
        ASSERT_NO_FATAL_FAILURE(press_install());
        ASSERT_TRUE(testing::eventually(
            [&] {
                for (int step = 1;; ++step) {
                    const fs::path file =
                        texts() / ("library-job-" + std::to_string(step) + ".txt");
                    if (!fs::exists(file)) return false;
                    if (read_places(file).count("#lib-wait-get")) return true;
                }
            },
            kWait))
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    }
    // The text of the view as it was last measured shown again.
    std::string shown_text(const std::string& view) const {
        return read_or_empty(texts() / (view + "-shown-text.txt"));
    }
    fs::path texts() const { return dir / "app/window-text"; }

    testing::XServer x;
    TempDir dir;
    testing::ReleaseSite site{dir / "site"};
    std::map<std::string, std::string> env;
    std::unique_ptr<testing::Child> app;
    std::unique_ptr<Display_> display;
    Window w = 0;
};

class WindowInstallWait : public WindowOnSite, public ::testing::WithParamInterface<WindowSize> {};

// A new player's Install at the window's first size, at its smallest and at a large one, each a
// test of its own: Install downloads the mod and waits for Plutonium, with "Get Plutonium" and
// "Stop waiting", and its text says where the game is, a path of over 150 characters. First with
// Install as the card's big button: the wait is pictured and measured (the text under the bar,
// at least as wide as the bar and whole, as high as it needs, the two buttons in a row under it
// inside the card's column, nothing outside the card), then stopped, and the answer's long
// message shows inside the card, pictured too. Then, the download kept, Install again from the
// row beside "Get Plutonium": the same wait, pictured and measured.
TEST_P(WindowInstallWait, TheWaitsTextLiesUnderTheBarAndItsButtonsUnderTheText) {
    const WindowSize& size = GetParam();
    const std::string game_path = "Z:" + std::regex_replace((steam() / kGameInSteam).string(),
                                                            std::regex("/"), "\\");
    ASSERT_GE(game_path.size(), 150u) << game_path;
    ASSERT_NO_FATAL_FAILURE(start());
    if (size.width != 1180) {
        resize_window(display->dpy, w, size.width, size.height, env, dir / "resize");
    }
    const fs::path texts = this->texts();
    const std::string crop =
        std::to_string(size.width) + "x" + std::to_string(size.height) + "+0+0";
    const std::string width = std::to_string(size.width);
    auto stops = [&] {
        const std::vector<std::string> log = testing::app_log_lines(dir / "app/log.txt");
        return std::count(log.begin(), log.end(), "install kirv: stopped waiting for Plutonium");
    };
    // Home shown again, settled at this size, as `ready` wants it.
    auto home = [&](const std::function<bool(std::map<std::string, Place>&)>& ready) {
        return settled("library", size.width, size.height,
                       [&](std::map<std::string, Place>& places, const std::string&) {
                           return ready(places);
                       });
    };

    struct Round {
        const char* press;  // what starts Install: the card's big button, or the row's first
        const char* waits;  // the name of the wait's picture
        bool first;         // the first Install; the stopped answer is pictured too
    };
    int round = 0;
    for (const Round& r : {Round{".btn-big", "window-install-waits-", true},
                           Round{".btn-quiet", "window-install-waits-again-", false}}) {
        SCOPED_TRACE(r.press);
        // The mod's card drawn from its status (its note shows).
        const auto drawn = [&](std::map<std::string, Place>& places) {
            return places.count("#lib-note") && places.count(r.press);
        };
        std::map<std::string, Place> rest = home(drawn);
        // On a busy machine a late answer may still move the card once after it first shows:
        // the card at rest is the one two showings in a row agree on.
        for (int again = 0; again < 10; ++again) {
            std::map<std::string, Place> next = home(drawn);
            bool same = true;
            for (const char* name : {"#lib-main", "#lib-panel", "#lib-name", "#lib-state"}) {
                same = same && std::abs(next[name].top - rest[name].top) < 0.05 &&
                       std::abs(next[name].width - rest[name].width) < 0.05;
            }
            rest = std::move(next);
            if (same) break;
        }
        ASSERT_TRUE(rest.count("#lib-note") && rest.count(r.press))
            << read_or_empty(texts / "library-shown.txt") << read_or_empty(dir / "app/log.txt");

        // Install, up to its wait for Plutonium: the first step of the job that shows it.
        for (int step = 1; fs::exists(texts / ("library-job-" + std::to_string(step) + ".txt"));
             ++step) {
            fs::remove(texts / ("library-job-" + std::to_string(step) + ".txt"));
        }
        press(rest[r.press]);
        std::map<std::string, Place> waiting;
        int step = 1;
        ASSERT_TRUE(testing::eventually(
            [&] {
                waiting = read_places(texts / ("library-job-" + std::to_string(step) + ".txt"));
                if (waiting.empty()) return false;
                if (waiting.count("#lib-wait-get")) return true;
                ++step;
                return false;
            },
            kWait))
            << "step " << step << "\n"
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        ASSERT_TRUE(waiting.count("#lib-stop") && waiting.count(".mod-detail"));
        expect_under_the_bar(waiting, "the wait");
        // The wait's text holds the game's folder: more than one line, and never cut short.
        EXPECT_GT(waiting[".mod-detail"].height, 18 * 1.5);
        // The card and the column beside the bar keep their places.
        for (const char* name : {"#lib-main", "#lib-panel", "#lib-name", "#lib-state"}) {
            EXPECT_NEAR(waiting[name].top, rest[name].top, 0.1) << name;
            EXPECT_NEAR(waiting[name].width, rest[name].width, 0.1) << name;
        }
        const Place stop = waiting["#lib-stop"];
        ASSERT_LE(stop.bottom(), size.height);
        std::cout << "install's wait at " << width << "x" << size.height << " from " << r.press
                  << ": the bar " << place_text(waiting[".mod-working"]) << ", the text "
                  << place_text(waiting[".mod-detail"]) << " (shows "
                  << waiting[".mod-detail"].shows << " px of " << waiting[".mod-detail"].needs
                  << "), Get Plutonium " << place_text(waiting["#lib-wait-get"])
                  << ", Stop waiting " << place_text(stop) << ", the column "
                  << place_text(waiting["#lib-main"]) << ", the card "
                  << place_text(rest["#lib-panel"]) << " then "
                  << place_text(waiting["#lib-panel"]) << "\n";
        // The page may not have painted what it measured yet on a busy machine: the picture is
        // taken once the window shows "Get Plutonium" in the action colour.
        const Place get = waiting["#lib-wait-get"];
        const int get_left = static_cast<int>(get.left) + 4;
        const int get_top = static_cast<int>(get.top + get.height / 2);
        auto get_shows = [&] {
            return near_colour(pixel_at(display->dpy, w, get_left, get_top), kActionColour);
        };
        ASSERT_TRUE(testing::eventually(get_shows, kWait))
            << std::hex << pixel_at(display->dpy, w, get_left, get_top);
        EXPECT_EQ(
            testing::run_program({"import", "-window", "root", "-crop", crop, "+repage",
                                  std::string(VANTREL_BINARY_DIR) + "/" + r.waits + width + ".png"},
                                 env, dir / "shot", kWait),
            0);

        // Stopped: the install answers with its long message, which shows inside the card.
        press(stop);
        ASSERT_TRUE(testing::eventually([&] { return stops() == round + 1; }, kWait))
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        std::map<std::string, Place> stopped = home([](std::map<std::string, Place>& places) {
            return places.count("#lib-result") && !places.count(".mod-working");
        });
        ASSERT_TRUE(stopped.count("#lib-result")) << read_or_empty(texts / "library-shown.txt");
        const Place result = stopped["#lib-result"];
        const Place card = stopped["#lib-panel"];
        EXPECT_GE(result.left, card.left);
        EXPECT_LE(result.right(), card.right());
        EXPECT_LE(result.bottom(), card.bottom());
        EXPECT_LE(result.text_bottom(), result.bottom());
        if (r.first) {
            // Painted once the wait's buttons are gone from the window.
            EXPECT_TRUE(testing::eventually([&] { return !get_shows(); }, kWait));
            EXPECT_EQ(testing::run_program({"import", "-window", "root", "-crop", crop, "+repage",
                                            std::string(VANTREL_BINARY_DIR) +
                                                "/window-install-stopped-" + width + ".png"},
                                           env, dir / "shot", kWait),
                      0);
        }
        ++round;
    }
    // The site was opened for the player once per Install.
    const std::string site_address = std::string("https://") + config::plutonium_site_host + "/\n";
    EXPECT_EQ(read_or_empty(dir / "opened.txt"), site_address + site_address);
    close_like_a_window_manager(display->dpy, w);
    EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowInstallWait,
                         ::testing::Values(WindowSize{"First", 1180, 780},
                                           WindowSize{"Smallest", 860, 600},
                                           WindowSize{"Large", 1440, 900}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                             return std::string(info.param.name);
                         });

// ---- Views that follow Plutonium ----

// What This app and What's new say while Plutonium isn't there.
const char* const kNoPlutoniumHere = "Plutonium isn't in this folder.";
const char* const kNoPlutoniumYet = "Plutonium isn't on this PC yet";

// This app and What's new, in one run of the window, shown again after Plutonium was put in
// place: once with no job of the app's running, then (Plutonium gone again) by the player while
// an Install waits for it, which then puts the mod in place. Each time, neither view says
// Plutonium isn't there: This app says it found the folder, What's new offers the newest release
// (and, once the mod is in place, says it is the one installed).
using WindowViewsFollowPlutonium = WindowOnSite;

TEST_F(WindowViewsFollowPlutonium, ThisAppAndWhatsNewShowPlutoniumOnceItIsThere) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The view shown again once it says `has` and not `hasnt` (an empty text for none); its
    // text, or what it said last when it never came to that.
    auto says = [&](const std::string& view, const std::string& has, const std::string& hasnt) {
        const auto wanted = [&](std::map<std::string, Place>&, const std::string& text) {
            return text.find(has) != std::string::npos &&
                   (hasnt.empty() || text.find(hasnt) == std::string::npos);
        };
        settled(view, 1180, 780, wanted);
        return shown_text(view);
    };
    auto expect_there = [&](const std::string& which, const std::string& newest_says) {
        SCOPED_TRACE(which);
        const std::string about = says("about", "The app found this folder by itself.", "");
        EXPECT_NE(about.find("The app found this folder by itself."), std::string::npos) << about;
        EXPECT_EQ(about.find(kNoPlutoniumHere), std::string::npos) << about;
        const std::string releases = says("releases", newest_says, kNoPlutoniumYet);
        EXPECT_NE(releases.find(newest_says), std::string::npos) << releases;
        EXPECT_EQ(releases.find(kNoPlutoniumYet), std::string::npos) << releases;
    };
    auto expect_gone = [&](const std::string& which) {
        SCOPED_TRACE(which);
        const std::string about = says("about", kNoPlutoniumHere, "");
        EXPECT_NE(about.find(kNoPlutoniumHere), std::string::npos) << about;
        const std::string releases = says("releases", kNoPlutoniumYet, "");
        EXPECT_NE(releases.find(kNoPlutoniumYet), std::string::npos) << releases;
    };

    // Plutonium put in place while no job runs.
    expect_gone("before Plutonium");
    testing::make_plutonium(plutonium());
    expect_there("Plutonium put in place with no job running", "Newest: 1.2.0");

    // Plutonium gone again; Install waits for it, and the player puts it in place.
    fs::remove_all(plutonium());
    expect_gone("Plutonium gone");
    ASSERT_NO_FATAL_FAILURE(start_install_wait());
    testing::make_plutonium(plutonium());
    ASSERT_TRUE(testing::eventually(
        [&] { return fs::exists(plutonium() / "storage/t6/mods/qm_transit_vorvin/mod.json"); },
        kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    expect_there("Plutonium put in place while Install waited", "You have this one.");

    close_like_a_window_manager(display->dpy, w);
    EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

// ---- A page whose process ends ----

// The page's process killed while an Install waits for Plutonium: the window loads the page
// again, whose tour runs anew and whose Home shows the app still busy with the job the page
// before it started, with "Stop waiting" and no job of its own. A click on "Stop waiting" stops
// the Install, whose end ends the busy state, and Home offers Install again; a click on a tab
// shows the view.
using WindowPageEnds = WindowOnSite;

TEST_F(WindowPageEnds, ThePageComesBackBusyUntilTheJobItLeftEnds) {
    ASSERT_NO_FATAL_FAILURE(start());
    const fs::path texts = this->texts();
    ASSERT_NO_FATAL_FAILURE(start_install_wait());

    // The page's process goes; the job it started goes on.
    for (const char* name : {"library.txt", "page.txt", "library-shown.txt"})
        fs::remove(texts / name);
    ASSERT_FALSE(kill_pages(app->pid()).empty());
    ASSERT_TRUE(
        testing::eventually([&] { return log_count(dir.path(), kPageCrashedLog) == 1; }, kWait))
        << read_or_empty(dir / "app/log.txt");
    ASSERT_TRUE(tour_ended(*app, dir.path()))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    EXPECT_EQ(log_count(dir.path(), "window mounted: library"), 2);
    const std::string home = read_or_empty(texts / "library.txt");
    EXPECT_NE(home.find("Still busy with what you started\n"), std::string::npos) << home;
    EXPECT_NE(home.find("Stop waiting"), std::string::npos) << home;
    EXPECT_EQ(log_count(dir.path(), "install kirv: stopped waiting for Plutonium"), 0);

    // Home shown again, measured with the busy box over its corner.
    std::map<std::string, Place> busy =
        settled("library", 1180, 780, [](std::map<std::string, Place>& places, const std::string&) {
            return places.count("#still-stop") > 0;
        });
    ASSERT_TRUE(busy.count("#still-stop")) << read_or_empty(texts / "library-shown.txt");
    EXPECT_FALSE(busy.count("#lib-wait-get"));
    const Place stop = busy["#still-stop"];
    EXPECT_LE(stop.bottom(), 780);
    EXPECT_LE(stop.right(), 1180);
    EXPECT_EQ(testing::run_program({"import", "-window", "root", "-crop", "1180x780+0+0", "+repage",
                                    std::string(VANTREL_BINARY_DIR) + "/window-page-back-busy.png"},
                                   env, dir / "shot", kWait),
              0);

    // Stop waiting: the Install stops, and with it the busy state; Home offers Install again.
    fs::remove(texts / "library-done-text.txt");
    press(stop);
    ASSERT_TRUE(testing::eventually(
        [&] { return log_count(dir.path(), "install kirv: stopped waiting for Plutonium") == 1; },
        kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    EXPECT_TRUE(
        testing::eventually([&] { return fs::exists(texts / "library-done-text.txt"); }, kWait));
    const std::map<std::string, Place> after =
        settled("library", 1180, 780, [](std::map<std::string, Place>& places, const std::string&) {
            return places.count(".btn-big") && !places.count("#still-text");
        });
    EXPECT_TRUE(after.count(".btn-big")) << read_or_empty(texts / "library-shown.txt");
    EXPECT_FALSE(after.count("#still-text"));

    // A tab answers the click.
    fs::remove(texts / "doctor-shown-text.txt");
    const auto [doctor, doctor_left, doctor_top] = tabs_at(780)[1];
    click(w, doctor_left, doctor_top, env, dir / "click");
    ASSERT_TRUE(
        testing::eventually([&] { return fs::exists(texts / "doctor-shown-text.txt"); }, kWait));
    EXPECT_EQ(read_file(texts / "doctor-shown-text.txt").rfind("Your setup\n", 0), 0u);

    close_like_a_window_manager(display->dpy, w);
    EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

// The newest release's record and zip served anew, the zip answered only once let go: Install's
// download waits until then. A request waits at most kZipHeld, under the app's 90 s read
// time-out, and is answered then all the same.
constexpr auto kZipHeld = 80s;

class HeldZip {
  public:
    HeldZip(testing::ReleaseSite& site, const fs::path& work,
            const std::vector<testing::ReleaseFile>& files)
        : state_(std::make_shared<State>()) {
        state_->zip = testing::make_release_zip(work, "1.2.0", files);
        testing::ReleaseContent content;
        for (const testing::ReleaseFile& file : files) content.emplace_back(file.rel, file.content);
        Record record = testing::make_record("Grelmoor", "1.2.0", testing::kReleaseSlot, content);
        record.zip = ZipInfo{testing::ReleaseSite::zip_url("1.2.0"), state_->zip.size(), ""};
        site.server().serve("/t6/kirv-1.2.0/release.json", testing::record_text(record),
                            "application/json");
        site.server().handle(testing::ReleaseSite::zip_target("1.2.0"),
                             [state = state_](const testing::TestRequest& request) {
                                 state->wait();
                                 return state->reply(request);
                             });
    }
    ~HeldZip() { let_go(); }
    HeldZip(const HeldZip&) = delete;
    HeldZip& operator=(const HeldZip&) = delete;

    void let_go() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->changed.notify_all();
    }
    // Whether a request was answered before it was let go.
    bool ran_out() const {
        std::lock_guard lock(state_->mutex);
        return state_->ran_out;
    }

  private:
    struct State {
        std::string zip;
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool ran_out = false;

        void wait() {
            std::unique_lock lock(mutex);
            if (!changed.wait_for(lock, kZipHeld, [&] { return open; })) ran_out = true;
        }
        // The zip's bytes, those of a "bytes=a-b" or "bytes=a-" range with 206.
        testing::TestReply reply(const testing::TestRequest& request) const {
            testing::TestReply answer;
            answer.headers = {{"Content-Type", "application/zip"}, {"Accept-Ranges", "bytes"}};
            answer.body = zip;
            const std::optional<std::string> range = request.header("Range");
            unsigned long long first = 0;
            unsigned long long last = zip.size() - 1;
            const int read =
                range ? std::sscanf(range->c_str(), "bytes=%llu-%llu", &first, &last) : 0;
            if (read < 1 || first >= zip.size() || last < first) return answer;
            last = std::min<unsigned long long>(last, zip.size() - 1);
            answer.status = 206;
            answer.body = zip.substr(first, last - first + 1);
            answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                             std::to_string(last) + "/" +
                                                             std::to_string(zip.size()));
            return answer;
        }
    };
    std::shared_ptr<State> state_;
};

// The page's process killed while Install downloads the release: the page that comes back shows
// the app busy with that Install, without "Stop waiting" while nothing waits. Once the download
// is through and the Install waits for Plutonium, "Stop waiting" comes, and a click stops the
// wait; Home offers Install again.
TEST_F(WindowPageEnds, StopWaitingComesOnceTheJobItLeftWaits) {
    ASSERT_NO_FATAL_FAILURE(start());
    const fs::path texts = this->texts();
    HeldZip held(site, dir / "held", release_files());
    ASSERT_NO_FATAL_FAILURE(press_install());
    ASSERT_TRUE(testing::eventually(
        [&] { return site.requests_for(testing::ReleaseSite::zip_target("1.2.0")) > 0; }, kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();

    // The page's process goes while the download is held; the page that comes back says so.
    for (const char* name : {"library.txt", "page.txt", "library-shown.txt"})
        fs::remove(texts / name);
    ASSERT_FALSE(kill_pages(app->pid()).empty());
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(texts / "library.txt"); }, kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    const std::string home = read_or_empty(texts / "library.txt");
    ASSERT_FALSE(held.ran_out()) << "the page took longer than the download was held";
    EXPECT_NE(home.find("Still busy with what you started\n"), std::string::npos) << home;
    EXPECT_EQ(home.find("Stop waiting"), std::string::npos) << home;
    EXPECT_EQ(log_count(dir.path(), kPageCrashedLog), 1);

    // The download goes through and the Install waits: "Stop waiting" comes.
    held.let_go();
    ASSERT_TRUE(tour_ended(*app, dir.path()))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    std::map<std::string, Place> busy =
        settled("library", 1180, 780, [](std::map<std::string, Place>& places, const std::string&) {
            return places.count("#still-stop") > 0;
        });
    ASSERT_TRUE(busy.count("#still-stop")) << read_or_empty(texts / "library-shown.txt");
    EXPECT_EQ(log_count(dir.path(), "install kirv: stopped waiting for Plutonium"), 0);

    press(busy["#still-stop"]);
    ASSERT_TRUE(testing::eventually(
        [&] { return log_count(dir.path(), "install kirv: stopped waiting for Plutonium") == 1; },
        kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    const std::map<std::string, Place> after =
        settled("library", 1180, 780, [](std::map<std::string, Place>& places, const std::string&) {
            return places.count(".btn-big") && !places.count("#still-text");
        });
    EXPECT_TRUE(after.count(".btn-big")) << read_or_empty(texts / "library-shown.txt");

    close_like_a_window_manager(display->dpy, w);
    EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

// The page's process killed three times within a minute while an Install waits for Plutonium:
// twice the page is loaded again, the third time the window shows its message in the page's
// place, naming the log, with a line saying the app still finishes what the player started, and
// loads no page any more. The Install goes on: once Plutonium is there it puts the mod in place,
// and the line says it is done. Closed, the program ends with 0.
TEST_F(WindowPageEnds, AThirdEndWithinAMinuteStopsAtTheMessage) {
    ASSERT_NO_FATAL_FAILURE(start());
    const fs::path texts = this->texts();
    ASSERT_NO_FATAL_FAILURE(start_install_wait());

    for (long ends = 1; ends <= 3; ++ends) {
        // The page of this round's load, once it has drawn Home (a process killed while it
        // starts is started again by WebKit, and the page never knows).
        ASSERT_TRUE(testing::eventually(
            [&] { return log_count(dir.path(), "window mounted: library") == ends; }, kWait))
            << ends << "\n"
            << read_or_empty(dir / "app/log.txt");
        ASSERT_FALSE(kill_pages(app->pid()).empty()) << ends;
        ASSERT_TRUE(testing::eventually(
            [&] {
                return log_count(dir.path(), kPageCrashedLog) +
                           log_count(dir.path(), kPageStoppedLog) ==
                       ends;
            },
            kWait))
            << ends << "\n"
            << read_or_empty(dir / "app/log.txt");
    }
    const fs::path message = texts / "window-message.txt";
    const std::string said =
        "The window stopped working\n"
        "Its page crashed 3 times within a minute, so the app stopped loading it again. Close "
        "the app and open it again to start afresh.\n"
        "What happened is in the app's log: " +
        (dir / "app/log.txt").string() + "\n";
    ASSERT_TRUE(testing::eventually(
        [&] {
            return read_or_empty(message) ==
                   said +
                       "The app is still finishing what you started. This line changes once "
                       "it is done.";
        },
        kWait))
        << read_or_empty(message);
    EXPECT_EQ(find_app_window(display->dpy), w);
    EXPECT_EQ(testing::run_program({"import", "-window", "root", "-crop", "1180x780+0+0", "+repage",
                                    std::string(VANTREL_BINARY_DIR) + "/window-message.png"},
                                   env, dir / "shot", kWait),
              0);

    // Plutonium comes: the Install puts the mod in place, and the message says it is done.
    testing::make_plutonium(plutonium());
    ASSERT_TRUE(testing::eventually(
        [&] { return read_or_empty(message) == said + "What you started is done."; }, kWait))
        << read_or_empty(message) << read_or_empty(dir / "app/log.txt");
    EXPECT_TRUE(fs::exists(plutonium() / "storage/t6/mods/qm_transit_vorvin/mod.json"));

    close_like_a_window_manager(display->dpy, w);
    EXPECT_EQ(app->wait_for(kWait), 0) << app->stderr_text();
    // No page was loaded after the third end.
    EXPECT_EQ(log_count(dir.path(), "window mounted: library"), 3);
    EXPECT_EQ(log_count(dir.path(), kPageCrashedLog), 2);
    EXPECT_EQ(log_count(dir.path(), kPageStoppedLog), 1);
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

// ---- Your setup follows Plutonium ----

// What Home and Your setup say while Plutonium's folder is away, and where Home says it is back.
const char* const kHomePlutoniumGone = "Plutonium isn't where it was.";
const char* const kSetupPlutoniumGone = "Plutonium isn't where it was";
const char* const kHomePlutoniumThere = "On this PC";

// The lines of `text`, each once.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Your setup's check, in one run of the window, while the player moves Plutonium's folder away
// and puts it back with the window open, going to Home and back each time: once Home says where
// Plutonium is, Your setup shown again checks again and says what is true, and what it said
// before never shows as its answer (the text it shows as it arrives holds no line of the answer
// before that the new answer lacks).
class WindowSetupFollowsPlutonium : public WindowInUse {
protected:
    // The window started on a right tree whose Plutonium folder the app noted when it put the mod
    // in place; that folder.
    fs::path start_where_the_mod_was_put() {
        const fs::path root = dir / "plutonium";
        make_tree(root, dir / "app", Tree::right);
        testing::write_file(dir / "app/plutonium-seen.json",
                            R"({"path":")" + root.string() + R"("})");
        start(root);
        return root;
    }
};

TEST_F(WindowSetupFollowsPlutonium, TheCheckSaysWhatIsTrueAtEachStep) {
    fs::path root;
    ASSERT_NO_FATAL_FAILURE(root = start_where_the_mod_was_put());
    const fs::path texts = dir / "app/window-text";
    const fs::path done = texts / "doctor-done-text.txt";
    const fs::path arrives = texts / "doctor-shown-text.txt";
    const auto [doctor, doctor_left, doctor_top] = tabs_at(780)[1];
    ASSERT_EQ(doctor, "doctor");
    // Home shown again until its text says `has` and not `hasnt`; that text.
    auto home_says = [&](const std::string& has, const std::string& hasnt) {
        const fs::path shown = texts / "library-shown-text.txt";
        std::string text;
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            fs::remove(shown);
            go_home();
            if (!testing::eventually([&] { return fs::exists(shown); }, kWait)) continue;
            text = read_file(shown);
            if (text.find(has) != std::string::npos &&
                (hasnt.empty() || text.find(hasnt) == std::string::npos))
                break;
        }
        return text;
    };
    // Starts a check (`act`) and waits for its answer: the view's text once it has drawn it.
    auto checked = [&](const std::function<void()>& act) {
        fs::remove(done);
        fs::remove(arrives);
        act();
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(done); }, kWait))
            << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        return read_or_empty(done);
    };
    // Your setup shown again after an answer `before`: its check's answer, whose words alone
    // (or none) show as the view arrives.
    auto shown_again = [&](const std::string& before) {
        const std::string answer = checked([&] { click_at(doctor_left, doctor_top); });
        if (answer.empty()) return answer;  // no check ran: said above
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(arrives); }, kWait));
        const std::set<std::string> now = lines_of(answer), old = lines_of(before);
        for (const std::string& line : lines_of(read_or_empty(arrives))) {
            EXPECT_TRUE(now.count(line) || !old.count(line))
                << "shown from the check before: " << line << "\n"
                << read_or_empty(arrives);
        }
        return answer;
    };
    auto picture = [&](const std::string& name) {
        EXPECT_EQ(testing::run_program(
                      {"import", "-window", "root", "-crop", "1180x780+0+0", "+repage",
                       std::string(VANTREL_BINARY_DIR) + "/window-setup-" + name + ".png"},
                      env, dir / "shot", kWait),
                  0);
    };

    // The first check, with Plutonium in place.
    fs::remove(texts / "doctor-shown.txt");
    click_at(doctor_left, doctor_top);
    ASSERT_TRUE(testing::eventually(
        [&] { return read_places(texts / "doctor-shown.txt").count(".btn-big") > 0; }, kWait))
        << read_or_empty(texts / "doctor-shown.txt");
    const Place check = read_places(texts / "doctor-shown.txt")[".btn-big"];
    const std::string there = checked([&] {
        click_at(static_cast<int>(check.left + check.width / 2),
                 static_cast<int>(check.top + check.height / 2));
    });
    EXPECT_NE(there.find("Everything else is right"), std::string::npos) << there;
    EXPECT_EQ(there.find(kSetupPlutoniumGone), std::string::npos) << there;
    EXPECT_EQ(there.find("Get Plutonium"), std::string::npos) << there;
    picture("there");

    // Plutonium moved away: Home reads it, and Your setup shown again says so.
    fs::rename(root, dir / "moved");
    std::string home = home_says(kHomePlutoniumGone, "");
    ASSERT_NE(home.find(kHomePlutoniumGone), std::string::npos) << home;
    const std::string gone = shown_again(there);
    EXPECT_NE(gone.find(kSetupPlutoniumGone), std::string::npos) << gone;
    EXPECT_NE(gone.find("Get Plutonium"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("Everything else is right"), std::string::npos) << gone;
    picture("gone");

    // Plutonium put back: Home reads it, and Your setup shown again says what it said first.
    fs::rename(dir / "moved", root);
    home = home_says(kHomePlutoniumThere, kHomePlutoniumGone);
    ASSERT_NE(home.find(kHomePlutoniumThere), std::string::npos) << home;
    ASSERT_EQ(home.find(kHomePlutoniumGone), std::string::npos) << home;
    const std::string back = shown_again(gone);
    EXPECT_EQ(back, there);
    picture("back");

    EXPECT_EQ(close(), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

// Your setup on screen while the player changes things in a file manager: a file of the mod
// changed by hand, then (the file put right) Plutonium's folder moved away. Each time, once the
// window has the focus back, the view no longer says what isn't true: it names the changed file,
// then says Plutonium isn't where it was and offers to get it.
TEST_F(WindowSetupFollowsPlutonium, TheFocusBackSaysWhatIsTrue) {
    fs::path root;
    ASSERT_NO_FATAL_FAILURE(root = start_where_the_mod_was_put());
    const fs::path texts = dir / "app/window-text";
    const fs::path done = texts / "doctor-done-text.txt";
    const fs::path fastfile = root / "storage/t6/mods/qm_transit_vorvin/mod.ff";
    const std::string right = read_file(fastfile);
    const auto [doctor, doctor_left, doctor_top] = tabs_at(780)[1];
    ASSERT_EQ(doctor, "doctor");
    // The focus given to a window of the test's own and back, until the view has answered: its
    // text (a focus that comes back within 3 s of the view's last look, or that the window takes
    // as no change, is tried again).
    ::Display* dpy = display->dpy;
    const Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8, 8, 0, 0, 0);
    XMapWindow(dpy, other);
    XWindowAttributes shown{};
    ASSERT_TRUE(testing::eventually(
        [&] { return XGetWindowAttributes(dpy, other, &shown) && shown.map_state == IsViewable; }));
    auto focus_back = [&] {
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (!fs::exists(done) && std::chrono::steady_clock::now() < until) {
            XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
            XSync(dpy, False);
            if (testing::eventually([&] { return fs::exists(done); }, 2s)) break;
            XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
            XSync(dpy, False);
            testing::eventually([&] { return fs::exists(done); }, 10s);
        }
        EXPECT_TRUE(fs::exists(done)) << read_or_empty(dir / "app/log.txt") << app->stderr_text();
        return read_or_empty(done);
    };

    // The check, with everything in place.
    fs::remove(texts / "doctor-shown.txt");
    click_at(doctor_left, doctor_top);
    ASSERT_TRUE(testing::eventually(
        [&] { return read_places(texts / "doctor-shown.txt").count(".btn-big") > 0; }, kWait))
        << read_or_empty(texts / "doctor-shown.txt");
    const Place check = read_places(texts / "doctor-shown.txt")[".btn-big"];
    fs::remove(done);
    click_at(static_cast<int>(check.left + check.width / 2),
             static_cast<int>(check.top + check.height / 2));
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(done); }, kWait))
        << read_or_empty(dir / "app/log.txt") << app->stderr_text();
    const std::string there = read_file(done);
    ASSERT_NE(there.find("Everything else is right"), std::string::npos) << there;
    ASSERT_EQ(there.find("Some of the mod's files are wrong"), std::string::npos) << there;

    // The mod's fastfile changed by hand.
    fs::remove(done);
    testing::write_file(fastfile, "changed by hand, longer");
    const std::string changed = focus_back();
    ASSERT_NE(changed.find("Some of the mod's files are wrong\nmod.ff changed since the app put it "
                           "there."),
              std::string::npos)
        << changed;

    // Put right, and Plutonium's folder moved away.
    fs::remove(done);
    testing::write_file(fastfile, right);
    fs::rename(root, dir / "moved");
    const std::string gone = focus_back();
    EXPECT_NE(gone.find(kSetupPlutoniumGone), std::string::npos) << gone;
    EXPECT_NE(gone.find("Get Plutonium"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("Everything else is right"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("Some of the mod's files are wrong"), std::string::npos) << gone;

    EXPECT_EQ(close(), 0) << app->stderr_text();
    EXPECT_EQ(unexpected_lines(app->stderr_text()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel
