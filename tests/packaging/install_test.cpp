// What `cmake --install` lays out for a desktop, installed with DESTDIR into a test folder:
// exactly the program, the menu entry, the icon at the theme's sizes, the AppStream metadata,
// the manual page, the copyright file and the changelog; the entry and the metadata pass their
// validators, each icon is the size its folder names, and the manual page and the changelog
// read as man and dpkg read them.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "app/update_check.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

const std::vector<int> kIconSides = {48, 64, 128, 256};

std::string icon_path(int side) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    return "usr/share/icons/hicolor/" + size + "/apps/ai.vantrel.app.png";
}

// Runs a program to its end; its status, with what it printed after a "|".
std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const fs::path& out) {
    testing::Child child(argv, env, out);
    std::optional<int> status = child.wait_for(120s);
    return std::to_string(status.value_or(-1)) + "|" + child.stdout_text() + child.stderr_text();
}

// The same, with only what the program wrote on standard error after the "|".
std::string run_for_errors(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, const fs::path& out) {
    testing::Child child(argv, env, out);
    std::optional<int> status = child.wait_for(120s);
    return std::to_string(status.value_or(-1)) + "|" + child.stderr_text();
}

// Whether a file is gzip's at its best compression (-9) with no name and no time in it (-n), as
// Debian wants: the same text then makes the same bytes.
bool is_gzip_9n(const fs::path& file) {
    const std::string bytes = read_file(file);
    constexpr unsigned char kName = 0x08;
    constexpr unsigned char kBest = 0x02;
    return bytes.size() > 10 && bytes.compare(0, 3, "\x1f\x8b\x08") == 0 &&
           (static_cast<unsigned char>(bytes[3]) & kName) == 0 &&
           bytes.compare(4, 4, std::string(4, '\0')) == 0 &&
           static_cast<unsigned char>(bytes[8]) == kBest;
}

// Installs the build with DESTDIR into `tmp`/root and answers that folder; `env` gains DESTDIR.
fs::path install_build(const TempDir& tmp, std::map<std::string, std::string>& env) {
    const fs::path root = tmp / "root";
    env["DESTDIR"] = root.string();
    const std::string installed =
        run({"cmake", "--install", VANTREL_BINARY_DIR, "--prefix", "/usr"}, env, tmp / "install");
    EXPECT_EQ(installed.substr(0, 2), "0|") << installed;
    return root;
}

// A PNG's width and height from its header.
std::pair<long, long> png_size(const fs::path& file) {
    const std::string bytes = read_file(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    auto word = [&](std::size_t at) {
        long value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

// The entry's "key=value" lines of its one group.
std::map<std::string, std::string> entry_keys(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(DesktopInstall, LaysOutTheProgramEntryIconsAndMetadataThatValidate) {
    TempDir tmp;
    std::map<std::string, std::string> env = testing::current_environment();
    const fs::path root = install_build(tmp, env);
    ASSERT_FALSE(HasFailure());

    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    }
    std::set<std::string> expected = {
        "usr/bin/vantrel",
        "usr/share/applications/ai.vantrel.app.desktop",
        "usr/share/metainfo/ai.vantrel.app.metainfo.xml",
        "usr/share/man/man1/vantrel.1.gz",
        "usr/share/doc/vantrel/copyright",
        "usr/share/doc/vantrel/changelog.gz",
    };
    for (int side : kIconSides) expected.insert(icon_path(side));
    EXPECT_EQ(files, expected);

    const fs::path entry = root / "usr/share/applications/ai.vantrel.app.desktop";
    const fs::path metainfo = root / "usr/share/metainfo/ai.vantrel.app.metainfo.xml";
    EXPECT_EQ(run({"desktop-file-validate", entry.string()}, env, tmp / "entry"), "0|");
    const std::string validated =
        run({"appstreamcli", "validate", "--no-net", metainfo.string()}, env, tmp / "metainfo");
    EXPECT_EQ(validated.substr(0, 2), "0|") << validated;

    for (int side : kIconSides) {
        EXPECT_EQ(png_size(root / icon_path(side)), std::make_pair(long{side}, long{side}))
            << icon_path(side);
    }

    // The entry starts the installed program by name and names the icon, and the window's class
    // (which the window test compares with StartupWMClass) is the same id.
    std::map<std::string, std::string> keys = entry_keys(entry);
    EXPECT_EQ(keys["Exec"], "vantrel");
    EXPECT_EQ(keys["Icon"], "ai.vantrel.app");
    EXPECT_EQ(keys["StartupWMClass"], "ai.vantrel.app");
    // The metadata's release is the app's own version, and it launches the entry.
    const std::string meta = read_file(metainfo);
    EXPECT_NE(meta.find("<release version=\"" + std::string(kAppVersion) + "\" date=\""),
              std::string::npos)
        << meta;
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">ai.vantrel.app.desktop</launchable>"),
              std::string::npos)
        << meta;
}

// The paragraphs of a Debian machine-readable copyright file, each as its fields, a field's
// continuation lines joined to it with "\n".
std::vector<std::map<std::string, std::string>> copyright_paragraphs(const std::string& text) {
    std::vector<std::map<std::string, std::string>> paragraphs(1);
    std::string field;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else if (line.starts_with(" ") && !field.empty()) {
            paragraphs.back()[field] += "\n" + line.substr(1);
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            field = line.substr(0, colon);
            const auto value = line.find_first_not_of(' ', colon + 1);
            paragraphs.back()[field] = value == std::string::npos ? "" : line.substr(value);
        }
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

// The license the copyright file gives a file: the last Files paragraph with a pattern that
// matches it ("*" matches any text, "/" too), as the format reads it.
std::string license_of(const std::vector<std::map<std::string, std::string>>& paragraphs,
                       const std::string& file) {
    std::string license;
    for (const auto& paragraph : paragraphs) {
        const auto files = paragraph.find("Files");
        if (files == paragraph.end()) continue;
        std::istringstream patterns(files->second);
        for (std::string pattern; patterns >> pattern;) {
            if (::fnmatch(pattern.c_str(), file.c_str(), 0) == 0) {
                license = paragraph.count("License") ? paragraph.at("License") : "";
                break;
            }
        }
    }
    return license;
}

TEST(DesktopInstall, TheCopyrightFileGivesTheMetadataTheLicenseItDeclares) {
    TempDir tmp;
    std::map<std::string, std::string> env = testing::current_environment();
    const fs::path root = install_build(tmp, env);
    ASSERT_FALSE(HasFailure());

    const std::string meta = read_file(root / "usr/share/metainfo/ai.vantrel.app.metainfo.xml");
    const std::string open_tag = "<metadata_license>";
    const auto from = meta.find(open_tag);
    const auto to = meta.find("</metadata_license>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << meta;
    const std::string declared = meta.substr(from + open_tag.size(), to - from - open_tag.size());
    ASSERT_EQ(declared, "CC0-1.0");

    const auto paragraphs =
        copyright_paragraphs(read_file(root / "usr/share/doc/vantrel/copyright"));
    EXPECT_EQ(license_of(paragraphs, "usr/share/metainfo/ai.vantrel.app.metainfo.xml"), declared);
    EXPECT_EQ(license_of(paragraphs, "packaging/ai.vantrel.app.metainfo.xml.in"), declared);
    // Everything else of the app's own stays under its own license.
    EXPECT_EQ(license_of(paragraphs, "usr/bin/vantrel"), "LicenseRef-proprietary");
    // The license named has its text in a paragraph of its own.
    EXPECT_TRUE(std::any_of(paragraphs.begin(), paragraphs.end(), [&](const auto& paragraph) {
        const auto license = paragraph.find("License");
        return paragraph.size() == 1 && license != paragraph.end() &&
               license->second.starts_with(declared + "\n");
    }));
}

TEST(DesktopInstall, LaysOutTheManualPageAndChangelogAsDebianWantsThem) {
    TempDir tmp;
    std::map<std::string, std::string> env = testing::current_environment();
    const fs::path root = install_build(tmp, env);
    ASSERT_FALSE(HasFailure());

    // Both compressed as Debian wants them.
    const fs::path manual = root / "usr/share/man/man1/vantrel.1.gz";
    const fs::path changelog = root / "usr/share/doc/vantrel/changelog.gz";
    EXPECT_TRUE(is_gzip_9n(manual));
    EXPECT_TRUE(is_gzip_9n(changelog));

    // The manual page renders without a warning from groff or man (as lintian renders it), and
    // its NAME gives the whatis line.
    std::map<std::string, std::string> man_env = env;
    man_env["LC_ALL"] = "C.UTF-8";
    man_env["MANROFFSEQ"] = "";
    man_env["MANWIDTH"] = "80";
    EXPECT_EQ(
        run_for_errors({"man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", manual.string()},
                       man_env, tmp / "man"),
        "0|");
    EXPECT_EQ(run({"lexgrog", manual.string()}, env, tmp / "whatis"),
              "0|" + manual.string() +
                  ": \"vantrel - get the Grelmoor mod for Black Ops II Zombies on Plutonium and "
                  "keep it healthy\"\n");

    // The changelog reads as a Debian changelog whose newest entry is the app's own version,
    // dated the day of the metadata's release (its weekday right).
    const std::string meta = read_file(root / "usr/share/metainfo/ai.vantrel.app.metainfo.xml");
    const fs::path plain = tmp / "changelog";
    {
        testing::Child unzip({"gzip", "-dc", changelog.string()}, env, tmp / "unzip");
        ASSERT_EQ(unzip.wait_for(120s), 0) << unzip.stderr_text();
        testing::write_file(plain, unzip.stdout_text());
    }
    EXPECT_EQ(
        run({"dpkg-parsechangelog", "-l", plain.string(), "-S", "Version"}, env, tmp / "version"),
        "0|" + std::string(kAppVersion) + "\n");
    const auto date_at = meta.find("date=\"");
    ASSERT_NE(date_at, std::string::npos);
    const std::string day = meta.substr(date_at + 6, 10);
    EXPECT_EQ(run({"dpkg-parsechangelog", "-l", plain.string(), "-S", "Date"}, env, tmp / "date"),
              run({"date", "-u", "-R", "-d", day}, env, tmp / "day"));
}

}  // namespace
}  // namespace vantrel
