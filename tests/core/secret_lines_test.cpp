#include "core/secret_lines.h"

#include <string>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(HideSecretLines, CutsAfterTheFirstEndingWordAndItsWordCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        // "authorization" ends before "bearer" does; the colon stops the cut.
        {"Authorization: Bearer abc.def\n", "Authorization [hidden by the app]\n"},
        {"my password is hunter2\n", "my password [hidden by the app]\n"},
        {"access_token=sEcReT123\n", "access_token [hidden by the app]\n"},
        {"TOKENS: a b c\n", "TOKENS [hidden by the app]\n"},
        {"set rcon_password \"x y\"\n", "set rcon_password [hidden by the app]\n"},
        {"a secretary called\n", "a secretary [hidden by the app]\n"},
        // Redacted CR LF lines lose the CR; untouched ones keep it.
        {"token=abc\r\nplain line\r\n", "token [hidden by the app]\nplain line\r\n"},
        // A last line without LF gets the marker and no LF.
        {"ok\nbearer xyz", "ok\nbearer [hidden by the app]"},
        // A non-ASCII letter stops the cut.
        {"passwordé=1\n", "password [hidden by the app]\n"},
        {"pass auth only\n", "pass auth only\n"},
        {"", ""},
        {"\n\n", "\n\n"},
        {"no words here", "no words here"},
    };
    for (const Case& c : cases) EXPECT_EQ(hide_secret_lines(c.in), c.out) << c.in;
    const std::string with_nul("x\0token y\n", 10);
    EXPECT_EQ(hide_secret_lines(with_nul), std::string("x\0token [hidden by the app]\n", 28));
}

}  // namespace
}  // namespace vantrel
