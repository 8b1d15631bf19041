/*
 * Builds the error and progress records; error_from_io turns an IoError, which carries an errno or
 * its own text, into a user message with the context first and the error's text in parentheses,
 * adding advice when permission was denied.
 */
#include "core/error.h"

#include <cerrno>
#include <cstring>

namespace vantrel {

namespace {

constexpr std::string_view kPermissionSentence = " Close Black Ops II and Plutonium, then try again.";

// Replaces every occurrence left to right without rescanning inserted text; e.g. "%1 is missing"
// with "the program" gives "the program is missing".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

std::string AppError::debug_text() const {
    // dump(-1, ...) writes each field on one line, keeping non-ASCII as is and replacing invalid
    // UTF-8 instead of throwing.
    auto q = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
    return "AppError { code: " + q(code) + ", message: " + q(message) + ", fix: " + q(fix) +
           ", refused: " + (refused ? "true" : "false") + ", details: " + q(details) + " }";
}

IoError IoError::from_code(const std::error_code& ec) {
    // Codes of the generic and system categories are errno values; any other category keeps only
    // its message, with os_code 0.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return from_errno(ec.value());
    }
    return own(ec.message());
}

std::string IoError::text() const {
    // An own message wins, and os_code 0 without one gives the empty text.
    if (os_code == 0 || !message.empty()) return message;
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* desc = strerror_r(os_code, buf, sizeof buf);
    return std::string(desc) + " (os error " + std::to_string(os_code) + ")";
}

AppError make_error(std::string code, std::string message) {
    return AppError{std::move(code), std::move(message), {}, false, nullptr};
}

AppError make_refusal(std::string code, std::string message, std::string fix) {
    return AppError{std::move(code), std::move(message), std::move(fix), true, nullptr};
}

AppError error_from_io(std::string code, std::string_view context, const IoError& error) {
    // Example: context "Couldn't start the desktop opener" with EACCES gives "Couldn't start the
    // desktop opener (<description> (os error 13))." followed by kPermissionSentence.
    bool permission = error.permission || error.os_code == EACCES || error.os_code == EPERM;
    std::string text = replace_all(error.text(), "%1", "the program");
    std::string message(context);
    message += " (";
    message += text;
    message += ").";
    if (permission) message += kPermissionSentence;
    return make_error(std::move(code), std::move(message));
}

AppError error_from_io(std::string code, std::string_view context, const std::error_code& error) {
    return error_from_io(std::move(code), context, IoError::from_code(error));
}

Progress make_progress(std::string stage, std::string text, std::uint64_t done,
                       std::uint64_t total) {
    return Progress{std::move(stage), std::move(text), done, total, std::nullopt};
}

ErrorBrief brief_of(const AppError& error) { return ErrorBrief{error.code, error.message}; }

Json error_brief_to_json(const ErrorBrief& brief) {
    Json out = Json::object();
    out["code"] = brief.code;
    out["message"] = brief.message;
    return out;
}

}  // namespace vantrel
