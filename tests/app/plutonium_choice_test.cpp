/*
 * Checks that choosing a Plutonium folder is refused with a "launch_pending" error while a
 * launch-args note still holds a line to put back, and that nothing is saved as the choice.
 */
#include "app/plutonium_choice.h"

#include <gtest/gtest.h>

#include "core/plutonium_choice.h"
#include "support/plutonium_tree.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(PlutoniumChoice, RefusedWhilePlaysLineIsStillToBePutBack) {
    TempDir tmp;
    AppPaths paths;
    paths.mod_info = &builtin_mod();
    paths.app_home = tmp / "data/ai.vantrel.app";
    paths.plutonium_root = tmp / "plutonium";
    testing::make_plutonium(tmp / "chosen");
    // Each note location is tried alone, the app's own home and then a sibling folder under data,
    // so either one by itself must block the choice.
    for (fs::path note :
         {paths.app_home / "launch-args.json", tmp / "data/ai.vantrel.kirv/launch-args.json"}) {
        SCOPED_TRACE(note.string());
        write_file(note, R"({"ours":"+set fs_game mods/qm_transit_vorvin","prev":null})");
        auto chosen = set_plutonium_choice(paths, (tmp / "chosen").string());
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error().code, "launch_pending");
        EXPECT_EQ(chosen.error().message,
                  "Play is still waiting to put Plutonium's launch line back in this folder's "
                  "settings, so the app keeps this folder for now.");
        EXPECT_EQ(chosen.error().fix,
                  "Wait until the game has started (or close the app and open it again), then "
                  "choose the folder.");
        EXPECT_TRUE(chosen.error().refused);
        // The refusal stores no choice in the app's home.
        EXPECT_FALSE(read_plutonium_choice(paths.app_home));
        // Removing the note keeps it from affecting the next location's pass.
        fs::remove(note);
    }
}

}  // namespace
}  // namespace vantrel
