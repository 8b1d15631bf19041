// The error and progress records every operation uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

// Why an operation failed or declined to act; passed back by value, consumed once.
struct AppError {
    std::string code;
    std::string message;
    std::string fix;
    bool refused = false;
    Json details;  // null when there is none

    // The diagnostic text: names the record and lists its five fields in order.
    std::string debug_text() const;
};

template <class T>
using Result = Expected<T, AppError>;
using Status = Expected<void, AppError>;

// The short form of a failure that a result carries inside itself.
struct ErrorBrief {
    std::string code;
    std::string message;
};

struct Progress {
    std::string stage;
    std::string text;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: the end is not known
    std::optional<std::string> doing;
};

// Reports one step of a long operation, on the operation's own thread; never fails it.
using ProgressFn = std::function<void(Progress)>;
// Opens the Plutonium client's web site; handed to Install.
using OpenSiteFn = std::function<void()>;

// The error of a failed file or process operation, as the platform reports it.
struct IoError {
    int os_code = 0;          // errno, or the kind of an error with its own text; 0 for other
    std::string message;      // the error's own text; when empty, the platform's text is used
    bool permission = false;  // made with the permission-denied kind

    static IoError from_errno(int e) { return IoError{e, {}, false}; }
    static IoError from_code(const std::error_code& ec);
    static IoError own(std::string message, bool permission = false) {
        return IoError{0, std::move(message), permission};
    }
    // An error of a known kind (EEXIST, ENOSPC, EOPNOTSUPP, ...) told in its own words.
    static IoError with_text(int kind, std::string message) {
        return IoError{kind, std::move(message), false};
    }
    // The own text when there is one, else the C library's description and " (os error N)".
    std::string text() const;
};

AppError make_error(std::string code, std::string message);
AppError make_refusal(std::string code, std::string message, std::string fix);
AppError error_from_io(std::string code, std::string_view context, const IoError& error);
AppError error_from_io(std::string code, std::string_view context, const std::error_code& error);
Progress make_progress(std::string stage, std::string text, std::uint64_t done,
                       std::uint64_t total);
ErrorBrief brief_of(const AppError& error);
Json error_brief_to_json(const ErrorBrief& brief);

}  // namespace vantrel
