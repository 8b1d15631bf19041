// The layers of src/ (ENGINEERING.md, "Layers"): every #include "…" points down or sideways,
// and only the shell sees GTK, GLib, WebKit, JavaScriptCore and Xlib. The test reads the includes
// of every source file under src/ and names each one that reaches up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A file under src/<where>/ (or the file src/<where>) may include "<layer>/…" for the layers
// in `may_include` ("*": any); `toolkit` lets it include the GTK, GLib, WebKit, JavaScriptCore
// and X11 headers. Adding a layer is one line here.
struct LayerRule {
    // The first part of a path below src/, or the name of a file that lies straight in src/ such
    // as "main.cpp"; rule_for matches it exactly.
    std::string_view where;
    // Layer names split at whitespace by may_include, so each layer lists itself to be able to
    // include its own headers by folder.
    std::string_view may_include;
    // When false, any include, quoted or not, whose name starts with one of kToolkitHeaders is a
    // break.
    bool toolkit;
};

// A folder of src/ missing from this table gives one "a layer with no rule" break per file, and
// the includes of those files are not read.
const LayerRule kLayers[] = {
    {"core", "core", false},
    {"game", "core game", false},
    {"mods", "core game mods", false},
    {"play", "core game mods play", false},
    {"report", "core game mods play report app", false},
    {"app", "core game mods play report app", false},
    {"commands", "core game mods play report app commands", false},
    {"shell", "*", true},
    {"main.cpp", "*", true},
};

// The generated configuration header ("vantrel/config.h") belongs to the core.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {{"vantrel", "core"}};

// Headers of the window's toolkits, as the start of the name between <…>.
constexpr std::string_view kToolkitHeaders[] = {
    "gtk/",     "gdk/", "gdk-pixbuf/",     "glib",     "gio/", "gobject/",
    "webkit2/", "jsc/", "JavaScriptCore/", "libsoup/", "X11/",
};

// Compared exactly against the extension, so a file such as shell.cmake is never read, whatever it
// holds.
constexpr std::string_view kSourceExtensions[] = {".h", ".hpp", ".cpp", ".cc", ".inc"};

// Linear search by exact name; nullptr when no rule has this name.
const LayerRule* rule_for(std::string_view where) {
    for (const LayerRule& rule : kLayers) {
        if (rule.where == where) return &rule;
    }
    return nullptr;
}

bool may_include(const LayerRule& rule, std::string_view layer) {
    // The list is split anew on each call: for "game" ("core game") asked about "mods", it reads
    // "core", then "game", then returns false.
    std::istringstream words{std::string(rule.may_include)};
    for (std::string word; words >> word;) {
        if (word == "*" || word == layer) return true;
    }
    return false;
}

// A prefix test, so "glib" covers <glib.h>, <glib-unix.h> and <glib/…> alike.
bool is_toolkit_header(std::string_view name) {
    return std::any_of(std::begin(kToolkitHeaders), std::end(kToolkitHeaders),
                       [&](std::string_view head) { return name.starts_with(head); });
}

// Text before the first '/', with aliases applied: "vantrel/config.h" gives "vantrel", then
// "core". Without a '/', find gives npos and the whole name comes back, but layer_breaks skips
// such names first.
std::string_view layer_of(std::string_view include) {
    std::string_view first = include.substr(0, include.find('/'));
    for (auto [alias, layer] : kAliases) {
        if (first == alias) return layer;
    }
    return first;
}

// Only the last extension counts: "x.cpp.o" gives ".o" and is not read.
bool is_source(const fs::path& path) {
    std::string ext = path.extension().string();
    return std::find(std::begin(kSourceExtensions), std::end(kSourceExtensions), ext) !=
           std::end(kSourceExtensions);
}

// One line per include that breaks the rules: `src/<file>: #include "<name>" <why>`.
std::vector<std::string> layer_breaks(const fs::path& src) {
    // Leading blanks and blanks around '#' are allowed, so "  #  include" is caught. Group 1 is
    // the opening delimiter and decides quoted versus angled; group 2 is the name up to the first
    // '>' or '"'.
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<std::string> breaks;
    std::vector<fs::path> files;
    // The walk's order is not fixed, so the files are sorted below, which keeps the breaks in path
    // order.
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        if (item.is_regular_file() && is_source(item.path())) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // For src/main.cpp the relative path has no '/', so the find in the next line gives npos
        // and `where` is "main.cpp".
        std::string rel = fs::relative(file, src).generic_string();
        std::string where = rel.substr(0, rel.find('/'));
        std::string shown = "src/" + rel;
        const LayerRule* rule = rule_for(where);
        if (rule == nullptr) {
            breaks.push_back(shown + ": is in \"" + where + "\", a layer with no rule");
            continue;
        }
        std::ifstream in(file);
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) continue;
            const bool quoted = m[1] == "\"";
            const std::string name = m[2];
            const std::string place = shown + ":" + std::to_string(number) + ": #include " +
                                      (quoted ? "\"" + name + "\"" : "<" + name + ">");
            // Checked before the quoted test, so a toolkit header is judged only by `toolkit`,
            // never by the layer lists.
            if (is_toolkit_header(name)) {
                if (!rule->toolkit) breaks.push_back(place + " reaches the window's toolkit");
                continue;
            }
            // Other angled includes, such as <vector>, are system headers and never break a layer
            // rule.
            if (!quoted) continue;
            // A name without a folder is the file's own layer.
            if (name.find('/') == std::string::npos) continue;
            // Here the name has a folder; its first part, after aliases, must be in the file's
            // list. For example, "game/play.h" from core gives "game", which is not in "core".
            std::string_view layer = layer_of(name);
            if (!may_include(*rule, layer)) {
                breaks.push_back(place + " reaches up: " + where + " may include only " +
                                 std::string(rule->may_include));
            }
        }
    }
    // Breaks come in sorted file order and, within a file, in line order, the order the planted
    // test's `want` is written in.
    return breaks;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(Layers, EveryIncludeUnderSrcPointsDown) {
    // Reads the project's real src/ tree; the test fails at once if the folder is missing.
    fs::path src = fs::path(VANTREL_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src));
    std::vector<std::string> breaks = layer_breaks(src);
    EXPECT_TRUE(breaks.empty()) << joined(breaks);
}

// Each file plants one case: an alias (vantrel), a spaced "#  include", a name with no folder
// ("own.h"), toolkit headers inside and outside shell and main.cpp, a folder with no rule, and a
// .cmake file that is not read.
TEST(Layers, ThePlantedUpwardIncludesAreNamed) {
    testing::TempDir tree;
    fs::path src = tree / "src";
    using testing::write_file;
    write_file(src / "core/paths.h", "#include \"core/error.h\"\n#include \"vantrel/config.h\"\n");
    write_file(src / "core/up.cpp", "#include <vector>\n  #  include \"game/play.h\"\n");
    write_file(src / "game/up.cpp", "#include \"mods/install.h\"\n#include \"game/areas.h\"\n");
    write_file(src / "mods/ok.cpp", "#include \"game/areas.h\"\n#include \"own.h\"\n");
    write_file(src / "mods/up.cpp", "#include \"play/play.h\"\n");
    write_file(src / "report/up.cpp",
               "#include \"app/self_update.h\"\n#include \"commands/table.h\"\n");
    write_file(src / "app/up.cpp",
               "#include \"report/log_bundle.h\"\n#include \"shell/shell.h\"\n");
    write_file(src / "commands/up.cpp",
               "#include \"app/self_update.h\"\n#include \"shell/shell.h\"\n");
    write_file(src / "commands/kit.cpp", "#include <glib.h>\n");
    write_file(src / "core/kit.h", "#include <webkit2/webkit2.h>\n#include <gtk/gtk.h>\n");
    write_file(src / "shell/window.cpp", "#include <gtk/gtk.h>\n#include \"commands/table.h\"\n");
    write_file(src / "shell/display.cpp", "#include <gdk/gdkx.h>\n#include <X11/Xlib.h>\n");
    write_file(src / "play/display.cpp", "#include <X11/Xlib.h>\n");
    write_file(src / "main.cpp", "#include <glib-unix.h>\n#include \"shell/shell.h\"\n");
    write_file(src / "feature/new.cpp", "#include \"core/error.h\"\n");
    write_file(src / "shell/shell.cmake", "#include \"nothing/read.h\"\n");

    // Only breaks are listed: core/paths.h, mods/ok.cpp, shell/window.cpp, shell/display.cpp,
    // main.cpp and the first line of each up.cpp pass.
    std::vector<std::string> want = {
        "src/app/up.cpp:2: #include \"shell/shell.h\" reaches up: app may include only core game "
        "mods play report app",
        "src/commands/kit.cpp:1: #include <glib.h> reaches the window's toolkit",
        "src/commands/up.cpp:2: #include \"shell/shell.h\" reaches up: commands may include only "
        "core game mods play report app commands",
        "src/core/kit.h:1: #include <webkit2/webkit2.h> reaches the window's toolkit",
        "src/core/kit.h:2: #include <gtk/gtk.h> reaches the window's toolkit",
        "src/core/up.cpp:2: #include \"game/play.h\" reaches up: core may include only core",
        "src/feature/new.cpp: is in \"feature\", a layer with no rule",
        "src/game/up.cpp:1: #include \"mods/install.h\" reaches up: game may include only core "
        "game",
        "src/mods/up.cpp:1: #include \"play/play.h\" reaches up: mods may include only core game "
        "mods",
        "src/play/display.cpp:1: #include <X11/Xlib.h> reaches the window's toolkit",
        "src/report/up.cpp:2: #include \"commands/table.h\" reaches up: report may include only "
        "core game mods play report app",
    };
    // layer_breaks is called a second time only to print the lines when they differ.
    EXPECT_EQ(layer_breaks(src), want) << joined(layer_breaks(src));
}

}  // namespace
}  // namespace vantrel
