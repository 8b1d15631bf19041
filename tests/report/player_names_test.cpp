// Random mod folders whose names look like paths, climb, hide or clash go through Remove, a
// repair and the setup check's Fix. Whatever the names, every file planted ends up either where
// it was or in that job's batch of Your files, nothing outside the app's folder and the
// Plutonium folder changes, and every kept.json reads back as a list.
//
// The trees come from a seed: VANTREL_NAMES_SEED picks another one and VANTREL_NAMES_TREES runs
// more trees per job than the 80 of a normal run, dealt out over four shards that run side by
// side. A failure names the seed and the tree.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/file_io.h"
#include "core/http.h"
#include "core/json.h"
#include "core/path_keys.h"
#include "core/record_read.h"
#include "mods/install_files.h"
#include "mods/install_record.h"
#include "mods/remove.h"
#include "mods/your_files.h"
#include "report/doctor.h"
#include "support/path_like_names.h"
#include "support/plutonium_tree.h"
#include "support/release_files.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ReleaseContent;
using testing::TempDir;

constexpr const char* kVersion = "0.1.4";
constexpr const char* kSlot = "qm_transit_vorvin";

ReleaseContent release() {
    return {{"mod.json", R"({"name":"Grelmoor","version":"0.1.4"})"},
            {"mod.ff", "TAff grelmoor 0.1.4"},
            {"maps/transit.gsc", "main() {}"}};
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Names a player's folders can hold that look like something else.
class NameMaker {
  public:
    NameMaker(std::uint64_t seed, fs::path root) : rng_(seed), root_(std::move(root)) {}

    std::string plain(std::size_t most = 10) {
        std::string out;
        const std::size_t length = 1 + pick(most);
        for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('a' + pick(26));
        return out;
    }

    std::string name() {
        switch (pick(12)) {
            case 0:
                return plain();
            case 1: {  // a Windows path, sometimes climbing or leading with a separator
                std::string out = pick(2) == 0 ? "\\" : "";
                const std::size_t parts = 2 + pick(4);
                for (std::size_t i = 0; i < parts; ++i) {
                    if (i > 0) out += '\\';
                    out += one_of({"..", ".", "", plain(), plain()});
                }
                return out;
            }
            case 2: {  // climbing far enough to leave every folder of the test
                std::string out;
                for (std::size_t i = 0, n = 1 + pick(8); i < n; ++i) out += "..\\";
                return out + "UP" + plain(3) + ".txt";
            }
            case 3:  // an absolute path into a folder of the player's, outside both folders
                return testing::back_slashed(root_ / one_of({"outside", "home/.config/autostart"}) /
                                             (plain() + ".desktop"));
            case 4:
                return one_of({"kept.json", ".kept.json.part", "KEPT.json", ".\\kept.json",
                               "x\\..\\.kept.json.part", "kept.json\\a", "kept (2).json",
                               ".kept.json.part\\b"});
            case 5:  // the release's own names, in other cases or as another kind
                return one_of({"mod.ff", "MOD.FF", "Mod.json", "maps", "Maps", "MAPS",
                               "maps\\transit.gsc", "transit.GSC"});
            case 6:
                return one_of({"...", "..x", ".x", "x.", ". ", " ..", ".hidden", "a.tar.gz"});
            case 7:  // not ASCII, and bytes that aren't UTF-8
                return one_of({"\xC3\x84rger", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xAE",
                               "bad\xFF\xFE", "\xC3",
                               "mi\xC3\x9F"
                               "ed\\\xE2\x82"});
            case 8:  // very long: a free name " (N)" still fits the system's 255 bytes
                return pick(2) == 0 ? std::string(150 + pick(90), 'l')
                                    : repeat("\xC3\xA9", 75 + pick(40));
            case 9: {  // names that differ only in case
                std::string out = plain(6);
                if (pick(2) == 0) {
                    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
                }
                return "Case" + out;
            }
            case 10:
                return "\\\\server\\share\\" + plain();
            default:
                return plain(4) + "\\" + plain(4) + "." + one_of({"gsc", "ff", "txt"});
        }
    }

    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    std::string one_of(const std::vector<std::string>& texts) { return texts[pick(texts.size())]; }

  private:
    static std::string repeat(const std::string& text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += text;
        return out;
    }

    std::mt19937_64 rng_;
    fs::path root_;
};

// A file written only where nothing stands in the way; false when it couldn't be.
bool plant_file(const fs::path& path, const std::string& content) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return false;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

struct Planted {
    fs::path path;
    std::string content;
    fs::path source;     // the folder it was planted in
    fs::path batch_for;  // the mod's folder in Your files its batch goes into
};

// Every regular file below the folder, by content.
std::multimap<std::string, fs::path> by_content(const fs::path& root) {
    std::multimap<std::string, fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) out.emplace(testing::read_file(it->path()), it->path());
    }
    return out;
}

enum class Job { remove, repair, fix };

std::string job_name(Job job) {
    switch (job) {
        case Job::remove:
            return "Remove";
        case Job::repair:
            return "Repair";
        default:
            return "Fix";
    }
}

// One tree: Plutonium signed in and pointed at the game, the mod installed by the app, and the
// player's files with hostile names in the mod folder (and, for Fix, unzipped downloads beside it).
class Tree {
  public:
    Tree(std::uint64_t seed, Job job) : names_(seed, dir_.path()), job_(job) {
        paths_.mod_info = &builtin_mod();
        paths_.app_home = dir_ / "apphome";
        paths_.plutonium_root = dir_ / "wine/drive_c/users/me/AppData/Local/Plutonium";
        testing::make_plutonium(paths_.plutonium_root);
        testing::write_file(dir_ / "wine/drive_c/Games/BO2/zone/all/zm_transit.ff", "ff");
        testing::write_file(paths_.plutonium_root / "config.json",
                            R"({"token":"tok","t6Path":"C:\\Games\\BO2"})");
        testing::write_file(t6() / "players/plutonium_zm.cfg", "seta r_skinnedCacheScale \"10\"\n");
        testing::write_file(t6() / "players/mods" / kSlot / "plutonium_zm.cfg",
                            "seta r_skinnedCacheScale \"10\"\n");
        testing::write_file(dir_ / "outside/decoy.txt", "the player's own, elsewhere");
        testing::write_file(dir_ / "home/.config/autostart/kept.desktop", "[Desktop Entry]\n");
        install();
        plant();
    }

    const AppPaths& paths() const { return paths_; }
    const fs::path& root() const { return dir_.path(); }
    fs::path t6() const { return paths_.plutonium_root / "storage/t6"; }
    fs::path mod() const { return t6() / "mods" / kSlot; }
    fs::path your_files() const { return paths_.app_home / kYourFilesFolder; }
    const std::vector<Planted>& planted() const { return planted_; }

  private:
    void install() {
        testing::write_release(mod(), release());
        Seen seen;
        seen.version = kVersion;
        seen.slot = slot_text(mod());
        seen.owns = true;
        for (const auto& [rel, content] : release())
            seen.files.push_back(testing::seen_of(mod(), rel));
        ASSERT_TRUE(write_install_record(paths_.app_home, "kirv", seen).ok());
    }

    void plant() {
        const fs::path grelmoor = your_files() / "Grelmoor";
        // Sometimes a file of the player's stands where the release's folder must be.
        if (names_.pick(4) == 0) {
            fs::remove_all(mod() / "maps");
            add(mod() / names_.one_of({"maps", "Maps"}), mod(), grelmoor);
        }
        const std::size_t count = 3 + names_.pick(8);
        for (std::size_t i = 0; i < count; ++i) {
            fs::path path = mod();
            for (std::size_t depth = names_.pick(3); depth > 0; --depth) path /= names_.name();
            add(path / names_.name(), mod(), grelmoor);
        }
        if (job_ != Job::fix) return;
        // Whole unzipped downloads under hostile names, in storage/t6 and in the mods folder.
        const fs::path unzipped = your_files() / "Unzipped downloads";
        for (std::size_t i = 0, n = 1 + names_.pick(3); i < n; ++i) {
            const fs::path parent = names_.pick(2) == 0 ? t6() : t6() / "mods";
            std::string name = names_.name();
            if (name == kSlot || name == "mods" || name == "files") continue;
            const fs::path download = parent / name / "files/mods" / kSlot;
            add(download / "mod.ff", t6(), unzipped);
            add(download / names_.name(), t6(), unzipped);
        }
    }

    void add(const fs::path& path, const fs::path& source, const fs::path& batch_for) {
        const std::string content =
            "planted " + std::to_string(planted_.size()) + " " + names_.plain(20);
        if (plant_file(path, content)) planted_.push_back({path, content, source, batch_for});
    }

    TempDir dir_;
    AppPaths paths_;
    NameMaker names_;
    Job job_;
    std::vector<Planted> planted_;
};

// Whether the path lies in a folder one level below `folder` or deeper: a batch of it.
bool in_a_batch_of(const fs::path& path, const fs::path& folder) {
    return path_starts_with(path, folder) &&
           split_path(path).size() > split_path(folder).size() + 1;
}

// The job's own checks on its answer; empty when it did its work.
std::string run_job(Job job, const Tree& tree) {
    switch (job) {
        case Job::remove: {
            auto report = remove_mod(tree.paths());
            if (!report) return report.error().message;
            return report->removed ? "" : report->message;
        }
        case Job::repair: {
            auto report = install_files(tree.paths(), kVersion, {}, [](Progress) {});
            return report ? "" : report.error().message;
        }
        default: {
            DoctorReport report = check_setup(tree.paths(), true, [](Progress) {});
            std::string problems;
            for (const Finding& f : report.findings) {
                if (f.state == "problem")
                    problems += f.id + ": " + f.title + ": " + f.detail + "\n";
            }
            return problems;
        }
    }
}

constexpr std::uint64_t kShards = 4;

class PlayerNames : public ::testing::TestWithParam<std::tuple<Job, std::uint64_t>> {
  protected:
    static void SetUpTestSuite() {
        site_dir_ = new TempDir();
        site_ = new testing::ReleaseSite(site_dir_->path() / "site");
        std::vector<testing::ReleaseFile> files;
        for (const auto& [rel, content] : release()) files.push_back({rel, content});
        site_->publish(kVersion, files);
        site_->link_to(kVersion);
    }
    static void TearDownTestSuite() {
        delete site_;
        delete site_dir_;
    }
    void SetUp() override { set_http_test_transport(site_->server().transport()); }
    void TearDown() override { set_http_test_transport(std::nullopt); }

    static TempDir* site_dir_;
    static testing::ReleaseSite* site_;
};

TempDir* PlayerNames::site_dir_ = nullptr;
testing::ReleaseSite* PlayerNames::site_ = nullptr;

TEST_P(PlayerNames, EveryPlantedFileStaysOrGoesIntoItsBatch) {
    const auto [job, shard] = GetParam();
    const std::uint64_t seed = env_number("VANTREL_NAMES_SEED", 20250);
    const std::uint64_t trees = env_number("VANTREL_NAMES_TREES", 80);
    for (std::uint64_t n = shard; n < trees; n += kShards) {
        const std::uint64_t tree_seed = seed * 1000003 + n * 3 + static_cast<std::uint64_t>(job);
        SCOPED_TRACE(job_name(job) + ", seed " + std::to_string(seed) + ", tree " +
                     std::to_string(n));
        Tree tree(tree_seed, job);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<fs::path> theirs = {tree.paths().app_home, tree.paths().plutonium_root};
        const auto before = testing::entries_below(tree.root(), theirs);

        EXPECT_EQ(run_job(job, tree), "");

        EXPECT_EQ(testing::entries_below(tree.root(), theirs), before);
        const auto found = by_content(tree.root());
        for (const Planted& p : tree.planted()) {
            auto [first, last] = found.equal_range(p.content);
            ASSERT_EQ(std::distance(first, last), 1) << p.path;
            const fs::path& now = first->second;
            const bool stayed = now == p.path;
            const bool kept = in_a_batch_of(now, p.batch_for);
            EXPECT_TRUE(stayed || kept) << p.path << " is now " << now;
            if (job == Job::remove) {
                EXPECT_TRUE(kept) << p.path << " is now " << now;
            }
        }
        std::error_code ec;
        // Each batch's own list, in each mod's folder of Your files.
        for (const auto& mod : fs::directory_iterator(tree.your_files(), ec)) {
            for (const auto& batch : fs::directory_iterator(mod.path())) {
                auto bytes = read_file_bytes(batch.path() / "kept.json", 64 << 20);
                ASSERT_TRUE(bytes) << batch.path();
                auto doc = parse_json_bytes(*bytes);
                ASSERT_TRUE(doc && doc->is_object() && doc->contains("kept")) << batch.path();
                EXPECT_TRUE(read_kept_list_value((*doc)["kept"])) << batch.path();
            }
        }
        if (HasFailure()) return;  // one tree's failures are enough to read
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, PlayerNames,
                         ::testing::Combine(::testing::Values(Job::remove, Job::repair, Job::fix),
                                            ::testing::Range<std::uint64_t>(0, kShards)),
                         [](const ::testing::TestParamInfo<std::tuple<Job, std::uint64_t>>& info) {
                             return job_name(std::get<0>(info.param)) + "Shard" +
                                    std::string(1,
                                                static_cast<char>('A' + std::get<1>(info.param)));
                         });

}  // namespace
}  // namespace vantrel
