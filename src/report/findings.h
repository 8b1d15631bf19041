// The words of the setup check: every finding it makes (id, state, title, detail, action) and
// the exact texts beside them, the sentence about the player's own files, the question asked
// before Fix, and the one-line summary.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/result_records.h"
#include "mods/target_release.h"

namespace vantrel {

namespace fs = std::filesystem;

using ExactMap = std::map<std::string, std::string>;

Finding make_finding(std::string id, std::string state, std::string title, std::string detail,
                     std::string action);
// Puts the text under the finding's id (after a line break when the id has a text already)
// and hands the finding on.
Finding add_exact(ExactMap& exact, Finding finding, std::string_view text);

// The path below `base` when it lies inside it, else the whole path; separators as they are.
std::string relative_display_path(const fs::path& path, const fs::path& base);

// What the player is told to do in Plutonium depends on whether the app can start it, and on
// the game folder found on this PC (the Windows path Plutonium wants) when Plutonium's is wrong.
struct PlutoniumHelp {
    bool can_start = false;
    std::optional<std::string> found;
};

Finding plutonium_installed();                    // P1
Finding plutonium_missing(std::string_view name,  // P2, P3
                          const std::optional<std::string>& last_seen);
Finding sign_in_finding(bool signed_in, const PlutoniumHelp& help);                   // S1, S2
Finding game_folder_finding(const PlutoniumSetup& setup, const PlutoniumHelp& help);  // B1-B3
Finding game_running_finding(bool fix);                                               // G1
Finding developer_copy_note(ExactMap& exact, std::string_view short_name,             // D1
                            std::string_view folder);
Finding site_unreachable(ExactMap& exact, std::string_view message);  // O1

// Why the mod isn't installed (N1 to N4).
enum class NotInstalledWhy { nested, unzipped, old_copy, missing };
std::string not_installed_reason(NotInstalledWhy why, std::string_view short_name,
                                 std::string_view name);
Finding installed_by_fix(std::string_view name, std::string_view version,
                         std::string_view reason);  // I1
Finding install_failed(std::string_view name, std::string_view reason,
                       std::string_view error);  // I2
Finding install_by_fix_offered(std::string_view name, std::string_view reason,
                               std::string_view version, std::string_view yours);  // I3
Finding not_installed(std::string_view name, std::string_view reason);             // I4

// The files findings F1 to F7 (F8 to F10 come from developer_copy_finding).
Finding files_not_compared(std::string_view short_name, std::string_view version);  // F1
Finding files_wrong_not_compared(std::string_view problems);                        // F2
// F3: Repair is offered, unless the copy is a developer's or the check was Fix's own.
Finding files_check_failed(std::string_view error, bool repair_offered);
Finding files_all_right(std::string_view short_name, std::string_view version, std::size_t count,
                        bool latest_known);                               // F4
Finding files_wrong(std::string_view text);                               // F5
Finding files_repaired(std::string_view text, std::string_view message);  // F6
// F7: Fix tried and it failed, so nothing is offered again until the next check.
Finding repair_failed(std::string_view text, std::string_view error);
// The detail T of F5 to F7 after the file problems sentence: the extra files and the player's.
std::string extra_files_text(std::string text, const std::vector<std::string>& extras,
                             std::string_view short_name, std::string_view version);
// The texts of F8, F9 and F10 handed to developer_copy_finding.
std::string dev_out_of_date_text(std::string_view version, std::string_view latest);
std::string dev_differs_text(std::string_view version, std::size_t count);
std::string dev_not_compared_text(std::string_view version,
                                  const std::optional<std::string>& latest,
                                  std::string_view error_code);
// A note when mod.ff is a fastfile, else a problem that also puts the file's place in `exact`.
Finding developer_copy_finding(ExactMap& exact, const fs::path& mod_folder, std::string_view folder,
                               std::string_view text);
// mod.ff opens, 8 bytes can be read and the first 4 are "TAff".
bool is_fastfile(const fs::path& mod_folder);

// The version findings V1 to V4.
std::string you_have_text(std::string_view version, std::string_view latest);
// The note added for a version without the wonder weapons fix.
bool lacks_weapons_fix(std::string_view version);
std::string_view weapons_note();
std::string update_puts_right_text(std::string_view problems, std::string_view you_have);
Finding out_of_date(std::string_view short_name, std::string_view version,
                    std::string_view detail);                              // V1
Finding updated_by_fix(std::string_view latest, std::string_view detail);  // V2
Finding update_failed(std::string_view short_name, std::string_view version,
                      std::string_view detail,
                      std::string_view error);  // V3
Finding update_by_fix_offered(std::string_view short_name, std::string_view version,
                              std::string_view detail, std::string_view latest,
                              std::string_view yours);  // V4

Finding weapons_finding(std::string_view version, bool dev);  // W1 to W3

// The unzipped download findings U1 to U4 for the folder `rel` below storage/t6. Here and in R1
// a path below storage/t6 is shown with "\" between its parts, whatever separates them in `rel`.
std::string unzipped_text(std::string_view rel, const fs::path& app_home);
Finding unzipped_found(std::string_view text, bool dev);                      // U1, U2
Finding unzipped_moved(std::string_view text);                                // U3
Finding unzipped_move_failed(std::string_view text, std::string_view error);  // U4
std::string unzipped_moved_fixed(std::string_view rel, std::string_view went_to,
                                 std::string_view folder);
// What a move of the unzipped download that stopped midway had already moved (paths inside it).
std::string unzipped_partly_moved_fixed(std::string_view rel, std::string_view went_to,
                                        const std::vector<std::string>& files);
// U1 while the mod isn't installed and Fix can't install it now: nothing is offered, and the
// detail says the mod must be installed first.
Finding unzipped_waits_for_install(Finding found, std::string_view short_name);
// The unzipped download at `rel` holds the mod's folder's real place (the mod's folder leads
// into it through a link): a problem with no action, since Fix leaves that download alone.
Finding unzipped_holds_mod_folder(std::string_view short_name, std::string_view folder,
                                  std::string_view rel);
inline constexpr std::string_view kUnzippedBatch = "Unzipped downloads";
inline constexpr std::string_view kUnzippedWhy = "an unzipped download in the wrong place";

// The mod's folder is a link the app leaves alone: a problem with no action, since Install,
// Update, Repair, Remove and Fix all refuse to work through it. A link on the way to the mod's
// folder is told in the words of its own refusal.
Finding mod_folder_link_finding(std::string_view short_name, std::string_view folder,
                                const ModFolderLink& link);

// The app's own folders that Fix works through.
// `release_download` is a release's own folder in the downloads folder.
enum class OwnFolder {
    your_files,
    downloads,
    set_aside,
    plugins_aside,
    moved_out,
    release_download,
};
// One of them is a link: a problem with no action that names the link and where it leads, and
// says what to do. Nothing that would go through that folder is offered until the link is gone.
Finding own_folder_link_finding(OwnFolder folder, const fs::path& link);
// The app's own folder, or a folder above it, is a link that leads nowhere (`sentence` names it
// and says what to do): a problem with no action, and no Fix goes through it.
Finding app_folder_nowhere_finding(const std::string& sentence);
// The finding with its Fix (or other action) taken away: what it would do goes through a folder
// of the app's own that is a link.
Finding without_action(Finding finding);
// A problem Fix would act on, found while the game runs: Fix can't change it now, so it offers
// nothing and its detail says so and what to do.
Finding fix_waits_for_game(Finding finding);
// A problem Fix would act on when the job's own checks before its first change refuse it now (a
// folder this user can't write in, a drive without room): Fix offers nothing (another action,
// such as Home's Update, stays), and the detail says why and what to do.
Finding fix_cant_act(Finding finding, const AppError& why);
// An error as a finding tells it: its message, then what to do about it when it says.
std::string said_with_fix(const AppError& error);

// What an install, update or repair that stopped midway had already changed in the mod's folder,
// for Fix's list: the release files it put in place, the player's files it moved into Your files,
// and the app's own files it removed. Empty when it changed nothing.
enum class InstallJob { install, update, repair };
struct ChangedBeforeStop {
    std::vector<std::string> placed;
    std::vector<std::string> moved;
    std::vector<std::string> removed;
};
std::string changed_before_stop_text(InstallJob job, std::string_view version,
                                     const ChangedBeforeStop& changed);

Finding renamed_copy(ExactMap& exact, std::string_view short_name, std::string_view rel,
                     std::string_view folder);  // R1

// The body flicker findings K1 to K5; `profiles` are those that lack the settings line. K3 is a
// fix that failed: nothing is offered again until the next check.
Finding flicker_ok();                                                                // K1
Finding flicker_fixed(const std::vector<std::string>& messages);                     // K2
Finding flicker_fix_failed(std::string_view error);                                  // K3
Finding flicker_by_hand(ExactMap& exact, const std::vector<std::string>& profiles);  // K4
Finding flicker_problem();                                                           // K5

// The launch line findings: L1, L2, the put-back under Fix that failed (its error in `exact`, and
// nothing offered again until the next check), L3, and the text Fix adds.
Finding launch_line_left(bool dev);
Finding launch_line_not_put_back(ExactMap& exact, std::string_view error);
Finding launch_line_put_back();
std::string_view launch_line_fixed();

Finding other_scripts(ExactMap& exact, const fs::path& t6_folder,
                      const std::vector<fs::path>& scripts);  // C1

// " {files} {is|are} yours, not the mod's own: Fix moves ...", or nothing for no file.
std::string yours_sentence(const AppPaths& paths, const std::vector<std::string>& files);
// The question asked before a Fix that moves the player's files.
Confirm fix_confirmation(const AppPaths& paths, const std::vector<std::string>& files);

// The report with its findings, counts and summary; checked is true. The problems Fix takes
// care of are those it acts on: a "fix" or "repair", and the guard's offline-only files
// ("deep_out"), which Fix moves out too unless a developer copy is installed.
DoctorReport summarize_findings(std::vector<Finding> findings, ExactMap exact,
                                std::vector<std::string> fixed,
                                std::optional<std::string> installed,
                                std::optional<std::string> latest);
// "Couldn't check right now: {}." from the busy refusal's message.
std::string busy_summary(std::string_view message);

}  // namespace vantrel
