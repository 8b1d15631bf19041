/*
 * Checks the error records the core builds. error_from_io turns an IoError or a std::error_code
 * into one sentence under a given code, and make_error, make_refusal, brief_of,
 * error_brief_to_json, make_progress and debug_text fill and show their fields as the cases
 * expect.
 */
#include "core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ErrorFromIo, BuildsTheSentenceForEachErrorKind) {
    struct Case {
        IoError error;
        std::string message;
    };
    // Every expected message is the context, then the error's text in parentheses, then a full
    // stop; only EACCES, EPERM and an own error built with true also end with the closing advice.
    const std::string ctx = "Couldn't write the list of your files";
    const std::string close = " Close Black Ops II and Plutonium, then try again.";
    // In own texts each %1 becomes "the program", while %2 and %% are left exactly as written, as
    // the last case shows.
    const Case cases[] = {
        {IoError::from_errno(EACCES), ctx + " (Permission denied (os error 13))." + close},
        {IoError::from_errno(EPERM), ctx + " (Operation not permitted (os error 1))." + close},
        {IoError::from_errno(ENOENT), ctx + " (No such file or directory (os error 2))."},
        {IoError::from_errno(EEXIST), ctx + " (File exists (os error 17))."},
        {IoError::from_errno(EROFS), ctx + " (Read-only file system (os error 30))."},
        {IoError::from_errno(ENOSPC), ctx + " (No space left on device (os error 28))."},
        {IoError::own("access to %1 was denied", true),
         ctx + " (access to the program was denied)." + close},
        {IoError::own("%1 and %1 but %2 and %%"),
         ctx + " (the program and the program but %2 and %%)."},
    };
    for (const auto& c : cases) {
        // The code passed in comes back unchanged and no fix, refusal or details are added,
        // whatever kind of error is given.
        AppError e = error_from_io("keep", ctx, c.error);
        EXPECT_EQ(e.code, "keep");
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.fix, "");
        EXPECT_FALSE(e.refused);
        EXPECT_TRUE(e.details.is_null());
    }
    AppError from_ec = error_from_io("x", "Couldn't make the mod folder",
                                     std::error_code(ENOENT, std::generic_category()));
    EXPECT_EQ(from_ec.message,
              "Couldn't make the mod folder (No such file or directory (os error 2)).");
}

TEST(ErrorRecords, ConstructorsAndBrief) {
    AppError e = make_error("offline", "No network.");
    EXPECT_EQ(e.fix, "");
    EXPECT_FALSE(e.refused);
    EXPECT_TRUE(e.details.is_null());
    AppError r = make_refusal("busy", "Busy.", "Wait.");
    EXPECT_EQ(r.fix, "Wait.");
    EXPECT_TRUE(r.refused);
    EXPECT_TRUE(r.details.is_null());
    EXPECT_EQ(error_brief_to_json(ErrorBrief{"offline", ""}).dump(),
              R"({"code":"offline","message":""})");
    EXPECT_EQ(error_brief_to_json(brief_of(e)).dump(),
              R"({"code":"offline","message":"No network."})");
    // The third argument lands in done and the fourth in total, so 3, 0 gives done 3 and total 0.
    Progress p = make_progress("wait", "Waiting", 3, 0);
    EXPECT_EQ(p.total, 0u);
    EXPECT_EQ(p.done, 3u);
    EXPECT_FALSE(p.doing.has_value());
    EXPECT_EQ(
        r.debug_text(),
        R"(AppError { code: "busy", message: "Busy.", fix: "Wait.", refused: true, details: null })");
}

}  // namespace
}  // namespace vantrel
