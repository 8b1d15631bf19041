// The bridge's document-start script: compiled in from ui/bridge.js, never served to the page.
#include "shell/app_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(BridgeScript, IsTheCompiledInFileUnderUi) {
    const std::string file = testing::read_file(fs::path(VANTREL_SOURCE_DIR) / "ui/bridge.js");
    // An empty read would let an empty bridge_script() pass the equality check below, so the file
    // must have content.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(bridge_script(), file);
    // The page reaches the bridge through this name, as window.__vantrelBridge.
    EXPECT_NE(bridge_script().find("__vantrelBridge"), std::string_view::npos);
}

TEST(BridgeScript, IsNotOneOfThePagesFiles) {
    ShellContext context = build_shell_context();
    // The script reaches the page only as the document-start script: no asset path serves it, and
    // its hash appears nowhere in the context's script hashes.
    EXPECT_EQ(serve_asset(context, "/bridge.js").status, 404);
    const std::string hash = script_hash_source(bridge_script());
    EXPECT_EQ(std::count(context.script_hashes.begin(), context.script_hashes.end(), hash), 0);
}

}  // namespace
}  // namespace vantrel
