// Where the raw file calls may stand: only core's file modules (src/core/files/) list folders,
// open files for writing, rename, delete trees or stream into files. Everything else walks,
// moves and writes through them, so a link is an entry and never a way everywhere at once.
// The test reads every source file under src/ and names each raw call that stands elsewhere.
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

// The folder below src/ that owns the raw calls.
constexpr std::string_view kFileModules = "core/files/";

struct RawCall {
    const char* pattern;  // where the call begins
    const char* what;     // how the finding names it
    bool writing_only;    // an open: a finding only with a flag that writes
};

const RawCall kRawCalls[] = {
    {R"(\brecursive_directory_iterator\b)", "a recursive directory iterator", false},
    {R"((^|[^_\w])directory_iterator\b)", "a directory iterator", false},
    {R"(\b(fd)?opendir\s*\()", "a folder listing", false},
    {R"(\bremove_all\s*\()", "remove_all", false},
    {R"(\b(basic_)?o?fstream\b)", "a file stream", false},
    {R"(\b(fopen|freopen)\s*\()", "fopen", false},
    {R"(\b(rename|renameat|renameat2)\s*\()", "a rename", false},
    {R"(\bcreat\s*\()", "an open for writing", false},
    {R"(\b(open|openat|open_regular_file|open_regular_file_at)\s*\()", "an open for writing", true},
};

const std::regex kWriteFlags(R"(\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b)");

constexpr std::string_view kSourceExtensions[] = {".h", ".hpp", ".cpp", ".cc", ".inc"};

bool is_source(const fs::path& path) {
    const std::string ext = path.extension().string();
    return std::find(std::begin(kSourceExtensions), std::end(kSourceExtensions), ext) !=
           std::end(kSourceExtensions);
}

// The text with comments and the insides of string and character literals blanked, line breaks
// kept, so a message or a comment that names a call is no call.
std::string code_only(const std::string& text) {
    std::string out = text;
    enum class In { code, line_comment, block_comment, string, character } in = In::code;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (in) {
            case In::code:
                if (c == '/' && next == '/') {
                    in = In::line_comment;
                    out[i] = ' ';
                } else if (c == '/' && next == '*') {
                    in = In::block_comment;
                    out[i] = ' ';
                } else if (c == '"') {
                    in = In::string;
                } else if (c == '\'') {
                    in = In::character;
                }
                break;
            case In::line_comment:
                if (c == '\n') {
                    in = In::code;
                } else {
                    out[i] = ' ';
                }
                break;
            case In::block_comment:
                if (c == '*' && next == '/') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    in = In::code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case In::string:
            case In::character:
                if (c == '\\') {
                    out[i] = ' ';
                    if (i + 1 < out.size() && next != '\n') out[++i] = ' ';
                } else if ((in == In::string && c == '"') || (in == In::character && c == '\'')) {
                    in = In::code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
        }
    }
    return out;
}

// The call's arguments: from the "(" at `open` to its matching ")".
std::string arguments_at(const std::string& code, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < code.size(); ++i) {
        if (code[i] == '(') ++depth;
        if (code[i] == ')' && --depth == 0) return code.substr(open, i - open + 1);
    }
    return code.substr(open);
}

int line_of(const std::string& code, std::size_t at) {
    return 1 +
           static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n'));
}

// One line per raw call outside the file modules: "src/<file>:<line>: <what> outside core/files".
std::vector<std::string> raw_calls_outside(const fs::path& src) {
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        if (item.is_regular_file() && is_source(item.path())) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> found;
    for (const fs::path& file : files) {
        const std::string rel = fs::relative(file, src).generic_string();
        if (rel.starts_with(kFileModules)) continue;
        std::ifstream in(file);
        std::stringstream whole;
        whole << in.rdbuf();
        const std::string code = code_only(whole.str());
        std::vector<std::pair<std::size_t, std::string>> here;
        for (const RawCall& call : kRawCalls) {
            const std::regex pattern(call.pattern);
            for (auto it = std::sregex_iterator(code.begin(), code.end(), pattern);
                 it != std::sregex_iterator(); ++it) {
                const std::size_t at = static_cast<std::size_t>(it->position());
                if (call.writing_only) {
                    const std::size_t open = code.find('(', at);
                    if (!std::regex_search(arguments_at(code, open), kWriteFlags)) continue;
                }
                here.emplace_back(at, call.what);
            }
        }
        std::sort(here.begin(), here.end());
        for (const auto& [at, what] : here) {
            found.push_back("src/" + rel + ":" + std::to_string(line_of(code, at)) + ": " + what +
                            " outside core/files");
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(FileCalls, RawCallsStandOnlyInCoresFileModules) {
    const fs::path src = fs::path(VANTREL_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src / kFileModules));
    const std::vector<std::string> found = raw_calls_outside(src);
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(FileCalls, ThePlantedRawCallsAreNamed) {
    testing::TempDir tree;
    const fs::path src = tree / "src";
    using testing::write_file;
    write_file(src / "core/files/writer.cpp",
               "int f() { return ::open(p, O_WRONLY | O_CREAT); ::rename(a, b); }\n");
    write_file(src / "game/walk.cpp",
               "for (auto& e : fs::recursive_directory_iterator(folder)) {}\n"
               "fs::directory_iterator it(folder);\n"
               "DIR* d = ::opendir(folder.c_str());\n");
    write_file(src / "mods/write.cpp",
               "std::ofstream out(path);\n"
               "int fd = ::open(path.c_str(),\n"
               "                O_RDONLY | O_TRUNC);\n"
               "auto r = open_regular_file(path, O_RDONLY);\n"
               "auto w = open_regular_file_at(dir, name, flags(O_APPEND));\n"
               "FILE* f = fopen(name, \"w\");\n");
    write_file(src / "report/move.cpp",
               "std::filesystem::rename(a, b);\n"
               "if (::renameat2(AT_FDCWD, a, AT_FDCWD, b, 0) != 0) {}\n"
               "fs::remove_all(folder);\n"
               "rename_entry(a, b);\n");
    write_file(src / "app/quiet.cpp",
               "// ::rename(a, b) and std::ofstream in a comment\n"
               "/* fs::remove_all(x); */\n"
               "const char* text = \"rename(a, b) failed\";\n"
               "int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);\n");

    const std::vector<std::string> want = {
        "src/game/walk.cpp:1: a recursive directory iterator outside core/files",
        "src/game/walk.cpp:2: a directory iterator outside core/files",
        "src/game/walk.cpp:3: a folder listing outside core/files",
        "src/mods/write.cpp:1: a file stream outside core/files",
        "src/mods/write.cpp:2: an open for writing outside core/files",
        "src/mods/write.cpp:5: an open for writing outside core/files",
        "src/mods/write.cpp:6: fopen outside core/files",
        "src/report/move.cpp:1: a rename outside core/files",
        "src/report/move.cpp:2: a rename outside core/files",
        "src/report/move.cpp:3: remove_all outside core/files",
    };
    EXPECT_EQ(raw_calls_outside(src), want) << joined(raw_calls_outside(src));
}

}  // namespace
}  // namespace vantrel
