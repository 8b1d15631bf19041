// Where the raw file calls may stand: only core's file modules (src/core/files/) open, make,
// list, rename, link, change or delete files and folders, change their owner, mode or times, or
// run a program. Everything else goes through them, so a link is an entry and never a way
// everywhere at once. The rule reads what the compiler made:
// the symbols each object of the app refers to (`nm`), so a spelling, a macro, a pointer, an
// inline function or template from a header, or a file's ending can't hide a call from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The objects of core's file modules: the only ones that may refer to the calls below. An
// object's name is the path of its source below the project's own folder, so a folder of that
// name anywhere else (a program's own src/core/files) is not them.
constexpr std::string_view kFileModules = "src/core/files/";

// A raw file call, by the name an object refers to it by: a C name, or a C++ name as `nm -C`
// shows it with the library's inline namespace ("__cxx11::") left out. A name that ends in '*'
// takes every name that begins so; `with` narrows it to the overloads whose name holds it.
struct RawCall {
    std::string_view name;
    std::string_view what;
    std::string_view with = {};
};

constexpr std::string_view kOpen = "an open";
constexpr std::string_view kStream = "a file stream";
constexpr std::string_view kRename = "a rename";
constexpr std::string_view kDelete = "a delete";
constexpr std::string_view kFolder = "folder making";
constexpr std::string_view kLink = "a link";
constexpr std::string_view kMode = "a mode change";
constexpr std::string_view kOwner = "an owner change";
constexpr std::string_view kAttribute = "an attribute change";
constexpr std::string_view kSpecial = "a special file";
constexpr std::string_view kSystemCall = "a raw system call";
constexpr std::string_view kCommand = "a program run";
constexpr std::string_view kSize = "a size change";
constexpr std::string_view kTime = "a time change";
constexpr std::string_view kCopy = "a copy";
constexpr std::string_view kListing = "a folder listing";
constexpr std::string_view kTemporary = "a temporary file";
constexpr std::string_view kGlibWrite = "a GLib file write";
constexpr std::string_view kGlibListing = "a GLib folder listing";
constexpr std::string_view kGlibCommand = "a GLib program run";

// The rule's one table.
const RawCall kRawCalls[] = {
    // The C library, with its 64-bit names and the checked forms the compiler puts in place of
    // an open whose flags are in a variable.
    {"open", kOpen},
    {"open64", kOpen},
    {"openat", kOpen},
    {"openat64", kOpen},
    {"creat", kOpen},
    {"creat64", kOpen},
    {"__open_2", kOpen},
    {"__open64_2", kOpen},
    {"__openat_2", kOpen},
    {"__openat64_2", kOpen},
    {"open_by_handle_at", kOpen},
    {"posix_spawn_file_actions_addopen", kOpen},  // opened in the started program
    {"fopen", kStream},
    {"fopen64", kStream},
    {"freopen", kStream},
    {"freopen64", kStream},
    {"fdopen", kStream},
    {"rename", kRename},
    {"renameat", kRename},
    {"renameat2", kRename},
    {"unlink", kDelete},
    {"unlinkat", kDelete},
    {"remove", kDelete},
    {"rmdir", kDelete},
    {"mkdir", kFolder},
    {"mkdirat", kFolder},
    {"link", kLink},
    {"linkat", kLink},
    {"symlink", kLink},
    {"symlinkat", kLink},
    {"chmod", kMode},
    {"fchmod", kMode},
    {"fchmodat", kMode},
    {"lchmod", kMode},
    {"chown", kOwner},
    {"fchown", kOwner},
    {"lchown", kOwner},
    {"fchownat", kOwner},
    {"utime", kTime},
    {"utimes", kTime},
    {"futimes", kTime},
    {"lutimes", kTime},
    {"futimesat", kTime},
    {"utimensat", kTime},
    {"futimens", kTime},
    {"setxattr", kAttribute},
    {"lsetxattr", kAttribute},
    {"fsetxattr", kAttribute},
    {"removexattr", kAttribute},
    {"lremovexattr", kAttribute},
    {"fremovexattr", kAttribute},
    {"mknod", kSpecial},
    {"mknodat", kSpecial},
    {"mkfifo", kSpecial},
    {"mkfifoat", kSpecial},
    {"truncate", kSize},
    {"truncate64", kSize},
    {"ftruncate", kSize},
    {"ftruncate64", kSize},
    {"fallocate", kSize},
    {"fallocate64", kSize},
    {"posix_fallocate", kSize},
    {"posix_fallocate64", kSize},
    {"opendir", kListing},
    {"fdopendir", kListing},
    {"scandir", kListing},
    {"scandir64", kListing},
    {"scandirat", kListing},
    {"nftw", kListing},
    {"nftw64", kListing},
    {"ftw", kListing},
    {"fts_open", kListing},
    {"mkstemp*", kTemporary},
    {"mkostemp*", kTemporary},
    {"mkdtemp", kTemporary},
    {"mktemp", kTemporary},
    {"tmpfile", kTemporary},
    {"tmpfile64", kTemporary},
    {"tmpnam", kTemporary},
    {"tmpnam_r", kTemporary},
    {"tempnam", kTemporary},
    // Any system call by its number: it can be any of the above.
    {"syscall", kSystemCall},
    // Programs started, by a shell or not, and new processes that may become one.
    {"system", kCommand},
    {"popen", kCommand},
    {"wordexp", kCommand},  // runs the shell for a $(...) in its words
    {"execl", kCommand},
    {"execle", kCommand},
    {"execlp", kCommand},
    {"execv", kCommand},
    {"execve", kCommand},
    {"execvp", kCommand},
    {"execvpe", kCommand},
    {"execveat", kCommand},
    {"fexecve", kCommand},
    {"posix_spawn", kCommand},
    {"posix_spawnp", kCommand},
    {"fork", kCommand},
    {"vfork", kCommand},
    {"_Fork", kCommand},
    {"clone", kCommand},
    // std::filesystem: every call that changes or lists, each overload (the throwing one, the
    // one with an error_code, the inline ones that lead to them).
    {"std::filesystem::remove(*", kDelete},
    {"std::filesystem::remove_all(*", kDelete},
    {"std::filesystem::rename(*", kRename},
    {"std::filesystem::create_directory(*", kFolder},
    {"std::filesystem::create_directories(*", kFolder},
    {"std::filesystem::create_symlink(*", kLink},
    {"std::filesystem::create_directory_symlink(*", kLink},
    {"std::filesystem::create_hard_link(*", kLink},
    {"std::filesystem::copy(*", kCopy},
    {"std::filesystem::copy_file(*", kCopy},
    {"std::filesystem::copy_symlink(*", kCopy},
    {"std::filesystem::permissions(*", kMode},
    {"std::filesystem::resize_file(*", kSize},
    {"std::filesystem::last_write_time(*", kTime, "time_point"},
    {"std::filesystem::directory_iterator::*", kListing},
    {"std::filesystem::recursive_directory_iterator::*", kListing},
    // File streams: a stream that reads opens by name as one that writes does.
    {"std::basic_ofstream<*", kStream},
    {"std::basic_fstream<*", kStream},
    {"std::basic_ifstream<*", kStream},
    {"std::basic_filebuf<*", kStream, "::open("},
    {"std::__basic_file<*", kStream, "::open("},
    // GLib and GIO (their stdio names are macros for the C library's on Linux, or functions of
    // their own), and zlib.
    {"g_file_set_contents*", kGlibWrite},
    {"g_file_set_attribute*", kGlibWrite},
    {"g_file_set_display_name*", kGlibWrite},
    {"g_file_replace*", kGlibWrite},
    {"g_file_create*", kGlibWrite},
    {"g_file_append_to*", kGlibWrite},
    {"g_file_open_readwrite*", kGlibWrite},
    {"g_file_delete*", kGlibWrite},
    {"g_file_trash*", kGlibWrite},
    {"g_file_make_directory*", kGlibWrite},
    {"g_file_make_symbolic_link*", kGlibWrite},
    {"g_file_copy*", kGlibWrite},
    {"g_file_move*", kGlibWrite},
    {"g_file_open_tmp", kGlibWrite},
    {"g_file_new_tmp*", kGlibWrite},
    {"g_key_file_save_to_file", kGlibWrite},
    {"g_mkdir*", kGlibWrite},
    {"g_rename", kGlibWrite},
    {"g_remove", kGlibWrite},
    {"g_unlink", kGlibWrite},
    {"g_rmdir", kGlibWrite},
    {"g_creat", kGlibWrite},
    {"g_open", kGlibWrite},
    {"g_fopen", kGlibWrite},
    {"g_freopen", kGlibWrite},
    {"g_chmod", kGlibWrite},
    {"g_utime", kGlibWrite},
    {"g_mkstemp*", kGlibWrite},
    {"g_mkdtemp*", kGlibWrite},
    {"g_file_enumerate_children*", kGlibListing},
    {"g_dir_open", kGlibListing},
    {"g_spawn_*", kGlibCommand},
    {"g_subprocess_new*", kGlibCommand},
    {"g_subprocess_launcher_spawn*", kGlibCommand},
    {"g_app_info_launch*", kGlibCommand},
    {"gzopen*", kStream},
};

// What `nm -C` puts before a name that is the table or the guard of the named thing.
constexpr std::string_view kSymbolLeads[] = {
    "vtable for ",           "VTT for ",           "construction vtable for ",
    "typeinfo for ",         "typeinfo name for ", "guard variable for ",
    "non-virtual thunk to ", "virtual thunk to ",
};
constexpr std::string_view kInlineNamespace = "__cxx11::";

// The table's row for a symbol, or none.
const RawCall* raw_call_named(std::string_view symbol) {
    for (std::string_view lead : kSymbolLeads) {
        if (symbol.starts_with(lead)) {
            symbol.remove_prefix(lead.size());
            break;
        }
    }
    std::string without_inline;
    if (symbol.find(kInlineNamespace) != std::string_view::npos) {
        without_inline = symbol;
        for (std::size_t at = without_inline.find(kInlineNamespace); at != std::string::npos;
             at = without_inline.find(kInlineNamespace, at)) {
            without_inline.erase(at, kInlineNamespace.size());
        }
        symbol = without_inline;
    }
    for (const RawCall& call : kRawCalls) {
        const bool matches = call.name.ends_with('*')
                                 ? symbol.starts_with(call.name.substr(0, call.name.size() - 1))
                                 : symbol == call.name;
        if (matches && (call.with.empty() || symbol.find(call.with) != std::string_view::npos))
            return &call;
    }
    return nullptr;
}

// An object by the path of its source below the project's folder: "src/mods/remove.cpp.o". The
// build keeps a target's objects as <its folder>/CMakeFiles/<target>.dir/<source>.o, its folder
// in the build mirroring the one that declared it, and the source's path taken from there (a
// "../" in it written "__/"). An object outside the build keeps its whole path.
std::string object_name(const fs::path& object) {
    const std::string text = object.generic_string();
    const std::string build = fs::path(VANTREL_BINARY_DIR).lexically_normal().generic_string();
    if (!text.starts_with(build + "/")) return text;
    const std::string rest = text.substr(build.size() + 1);
    std::size_t targets = 0;
    if (!rest.starts_with("CMakeFiles/")) {
        const std::size_t at = rest.find("/CMakeFiles/");
        if (at == std::string::npos) return text;
        targets = at + 1;
    }
    const std::size_t own = rest.find(".dir/", targets);
    if (own == std::string::npos) return text;
    fs::path name = fs::path(rest.substr(0, targets));
    for (const fs::path& part : fs::path(rest.substr(own + 5))) {
        name /= part == "__" ? fs::path("..") : part;
    }
    const std::string normal = name.lexically_normal().generic_string();
    if (normal.empty() || normal.starts_with("../") || normal == "..") return text;
    return normal;
}

// Whether an object is one of core's file modules.
bool in_file_modules(const std::string& name) {
    return name.starts_with(kFileModules);
}

struct Finding {
    std::string object;
    std::string symbol;
    const RawCall* call = nullptr;

    // "src/mods/remove.cpp.o: unlink (a delete)"
    std::string line() const {
        return object + ": " + symbol + " (" + std::string(call->what) + ")";
    }
    bool operator<(const Finding& other) const {
        return std::tie(object, symbol) < std::tie(other.object, other.symbol);
    }
};

std::vector<fs::path> listed_objects(const char* list) {
    std::ifstream in(list);
    std::vector<fs::path> objects;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) objects.emplace_back(line);
    }
    return objects;
}

// Every name the objects refer to (their undefined symbols: an inline function or a template
// compiled into an object refers to what it calls) that is a raw call, each once per object, in
// order of the objects' names. Fails the test when `nm` can't read one of them.
std::vector<Finding> raw_calls_in(const std::vector<fs::path>& objects) {
    testing::TempDir out;
    std::vector<std::string> argv = {VANTREL_NM, "--print-file-name", "--demangle",
                                     "--undefined-only"};
    for (const fs::path& object : objects) argv.push_back(object.string());
    std::map<std::string, std::string> env = testing::current_environment();
    env["LC_ALL"] = "C";
    testing::Child nm(argv, env, out.path());
    const std::optional<int> status = nm.wait_for(std::chrono::minutes(5));
    EXPECT_EQ(status, 0) << nm.stderr_text();
    if (status != 0) return {};

    // Lines are "<object>:<blank value> U <name>" (or "w" for a weak one).
    const std::string text = nm.stdout_text();
    std::set<Finding> found;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view rest = line.substr(colon + 1);
        while (rest.starts_with(' ')) rest.remove_prefix(1);
        if (rest.size() < 3 || rest[1] != ' ') continue;
        const std::string_view symbol = rest.substr(2);
        if (const RawCall* call = raw_call_named(symbol)) {
            found.insert(Finding{object_name(std::string(line.substr(0, colon))),
                                 std::string(symbol), call});
        }
    }
    return {found.begin(), found.end()};
}

std::string lines_of(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& finding : findings) out += finding.line() + "\n";
    return out;
}

TEST(FileCalls, RawCallsStandOnlyInCoresFileModules) {
    const std::vector<fs::path> objects = listed_objects(VANTREL_APP_OBJECTS);
    ASSERT_TRUE(
        std::any_of(objects.begin(), objects.end(),
                    [&](const fs::path& object) { return in_file_modules(object_name(object)); }))
        << "no object of core's file modules is listed in " << VANTREL_APP_OBJECTS;

    std::vector<Finding> outside;
    std::vector<Finding> inside;
    for (Finding& finding : raw_calls_in(objects)) {
        (in_file_modules(finding.object) ? inside : outside).push_back(std::move(finding));
    }
    // The file modules make the raw calls: the rule sees them there.
    ASSERT_FALSE(inside.empty()) << "nm showed no raw call even in core's file modules";
    EXPECT_TRUE(outside.empty()) << lines_of(outside);
}

// Planted calls the rule must name, each in an object of its own way of hiding one.
struct Planted {
    std::string_view object;  // below tests/layers/file_calls_planted/
    std::string_view call;    // the table's name for it
};

const Planted kHidden[] = {
    {"by_macro.cpp.o", "unlink"},
    {"by_pointer.cpp.o", "rename"},
    {"by_pointer.cpp.o", "std::filesystem::remove(*"},
    {"by_flags_in_variable.cpp.o", "open"},
    {"fortified.cpp.o", "__open_2"},
    {"fortified.cpp.o", "__open64_2"},
    {"fortified.cpp.o", "__openat_2"},
    {"fortified.cpp.o", "__openat64_2"},
    {"by_headers.cpp.o", "mkdir"},                          // from an .inl
    {"by_headers.cpp.o", "symlink"},                        // from an .ipp
    {"by_headers.cpp.o", "std::filesystem::remove_all(*"},  // a template from a .tcc
    {"by_headers.cpp.o", "chmod"},                          // from an .hh
    {"by_headers.cpp.o", "opendir"},                        // from an .hxx
    {"by_ending.cxx.o", "creat"},
    // Calls once planted in a feature's module that an older table let by.
    {"in_a_feature.cpp.o", "chown"},
    {"in_a_feature.cpp.o", "utimensat"},
    {"in_a_feature.cpp.o", "syscall"},  // SYS_unlinkat
    {"in_a_feature.cpp.o", "system"},
    {"in_a_feature.cpp.o", "tmpfile"},
    // A program whose own folder holds a folder named src/core/files: not core's file modules.
    {"tools/helper/src/core/files/main.cpp.o", "unlink"},
};

constexpr std::string_view kPlantedFolder = "tests/layers/file_calls_planted/";

TEST(FileCalls, EveryPlantedKindIsNamed) {
    const std::vector<Finding> found = raw_calls_in(listed_objects(VANTREL_PLANTED_OBJECTS));
    const auto named = [&](std::string_view object, std::string_view call) {
        return std::any_of(found.begin(), found.end(), [&](const Finding& f) {
            return (object.empty() ||
                    f.object == std::string(kPlantedFolder) + std::string(object)) &&
                   f.call->name == call;
        });
    };

    for (const RawCall& call : kRawCalls) {
        EXPECT_TRUE(named({}, call.name)) << call.name << " is never named:\n" << lines_of(found);
    }
    for (const Planted& planted : kHidden) {
        EXPECT_TRUE(named(planted.object, planted.call))
            << planted.call << " is not named in " << planted.object << ":\n"
            << lines_of(found);
    }
    // No planted call stands in core's file modules, wherever its object lies.
    for (const Finding& finding : found) {
        EXPECT_FALSE(in_file_modules(finding.object)) << finding.line();
    }
    // Each std::filesystem call is named in its throwing form and its error_code form.
    for (const RawCall& call : kRawCalls) {
        if (!call.name.starts_with("std::filesystem::")) continue;
        const auto forms = std::count_if(found.begin(), found.end(), [&](const Finding& f) {
            return f.object == std::string(kPlantedFolder) + "filesystem.cpp.o" && f.call == &call;
        });
        EXPECT_GE(forms, 2) << call.name << " is named in fewer than two forms:\n"
                            << lines_of(found);
    }
    // How the findings of one object read, whole.
    std::vector<std::string> macro_lines;
    for (const Finding& finding : found) {
        if (finding.object == std::string(kPlantedFolder) + "by_macro.cpp.o")
            macro_lines.push_back(finding.line());
    }
    EXPECT_EQ(macro_lines,
              std::vector<std::string>{
                  "tests/layers/file_calls_planted/by_macro.cpp.o: unlink (a delete)"});
    // What only reads, or only looks like a call, is no finding.
    for (const Finding& finding : found) {
        EXPECT_NE(finding.object, std::string(kPlantedFolder) + "quiet.cpp.o") << finding.line();
    }
}

// Which targets the rule reads, in a small project laid out as ours is: every library and
// program, wherever and whenever it is added, but those whose every source is the tests' or the
// benchmarks'.
TEST(FileCalls, EveryLibraryAndProgramButTheTestsOwnIsRead) {
    testing::TempDir tmp;
    const fs::path project = tmp / "project";
    for (const char* source : {"src/core.cpp", "src/shared.cpp", "src/objects.cpp", "src/main.cpp",
                               "src/late.cpp", "plugins/plugin.cpp", "tests/unit_test.cpp",
                               "tests/support.cpp", "tests/tool.cpp", "bench/one_bench.cpp"}) {
        testing::write_file(project / source, "");
    }
    testing::write_file(project / "plugins/CMakeLists.txt",
                        "add_library(plugin MODULE plugin.cpp)\n"
                        "add_executable(tool ../tests/tool.cpp)\n");
    testing::write_file(
        project / "CMakeLists.txt",
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(layout CXX)\n"
        "include(" VANTREL_APP_TARGETS_RULE
        ")\n"
        "function(list_app_targets)\n"
        "    vantrel_app_targets(found)\n"
        "    list(SORT found)\n"
        "    file(WRITE ${CMAKE_BINARY_DIR}/app_targets.txt \"${found}\")\n"
        "endfunction()\n"
        "cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL list_app_targets)\n"
        "add_library(core STATIC src/core.cpp)\n"
        "add_library(shared SHARED src/shared.cpp)\n"
        "add_library(objects OBJECT src/objects.cpp)\n"
        "add_executable(app src/main.cpp $<TARGET_OBJECTS:objects>)\n"
        "file(WRITE ${CMAKE_BINARY_DIR}/made.cpp \"\")\n"
        "add_library(generated STATIC ${CMAKE_BINARY_DIR}/made.cpp)\n"
        "add_library(mixed STATIC tests/support.cpp src/core.cpp)\n"
        "add_executable(unit_test tests/unit_test.cpp)\n"
        "add_library(test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support.cpp)\n"
        "add_executable(one_bench bench/one_bench.cpp)\n"
        "add_library(headers INTERFACE)\n"
        "add_custom_target(docs ALL COMMAND true)\n"
        "add_subdirectory(plugins)\n"
        // Added after the rule's call is set up, as a later library would be.
        "add_library(late STATIC src/late.cpp)\n");

    std::map<std::string, std::string> env = testing::current_environment();
    testing::Child cmake({VANTREL_CMAKE, "-S", project.string(), "-B", (tmp / "build").string(),
                          "-G", VANTREL_CMAKE_GENERATOR},
                         env, tmp.path());
    ASSERT_EQ(cmake.wait_for(std::chrono::minutes(5)), 0)
        << cmake.stdout_text() << cmake.stderr_text();
    EXPECT_EQ(testing::read_file(tmp / "build/app_targets.txt"),
              "app;core;generated;late;mixed;objects;plugin;shared");
}

}  // namespace
}  // namespace vantrel
