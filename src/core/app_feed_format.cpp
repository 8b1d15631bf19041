/*
 * Validates the newest-version record of an application feed against fixed rules, and builds the
 * JSON of one of its files. check_newest runs the rules in a fixed order and returns only the
 * first failure. That failure is a text that join builds from constant pieces and the offending
 * value. File addresses are judged by the address rules against the origin of the feed's own
 * address, so a feed served from loopback may only list files on that same loopback host and port.
 */
#include "core/app_feed_format.h"

#include "core/address_rules.h"
#include "core/json_pull.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace vantrel {

namespace {

// Counted in code points, not bytes, so a note of 400 multibyte characters still fits.
constexpr std::size_t kMaxNoteCodePoints = 400;
constexpr std::size_t kMaxChanges = 30;

constexpr std::string_view kNotVersionStart = "the newest version ";
constexpr std::string_view kNotVersionEnd = " isn't a version number";
constexpr std::string_view kBadEditionStart = "the edition ";
constexpr std::string_view kBadEditionEnd = " isn't one";
constexpr std::string_view kNotesTooLong = "its notes are longer than the app shows";
constexpr std::string_view kBadSystemStart = "the system name ";
constexpr std::string_view kBadSystemEnd = " isn't one";
constexpr std::string_view kFileStart = "the ";
constexpr std::string_view kBadAddressMiddle = " file's address ";
constexpr std::string_view kBadSizeMiddle = " file's size ";
constexpr std::string_view kBadSizeEnd = " is out of range";
constexpr std::string_view kBadShaEnd = " file's sha256 isn't 64 lowercase hex characters";

// Concatenates the pieces in order, e.g. "the edition ", the quoted value and " isn't one" become
// one reason.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

// Only lowercase ASCII letters: digits, capitals and an empty edition fail.
bool is_edition(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Lowercase letters, digits, '_' and '-'; an empty name fails.
bool is_system_name(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// True when the summary or any change exceeds 400 code points, or when there are more than 30
// changes. Exactly 30 changes of 400 code points each pass.
bool notes_too_long(const Newest& newest) {
    if (count_code_points(newest.summary) > kMaxNoteCodePoints) return true;
    if (newest.changes.size() > kMaxChanges) return true;
    for (const std::string& change : newest.changes) {
        if (count_code_points(change) > kMaxNoteCodePoints) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> check_newest(const Newest& newest, std::string_view feed_url) {
    if (!is_version(newest.version)) {
        return join({kNotVersionStart, quote_text(newest.version), kNotVersionEnd});
    }
    if (!is_edition(newest.edition)) {
        return join({kBadEditionStart, quote_text(newest.edition), kBadEditionEnd});
    }
    if (notes_too_long(newest)) return std::string(kNotesTooLong);
    // Computed once from the feed address and shared by every file's check.
    const FileOrigin origin = file_host_origin(feed_url);
    for (const auto& [system, file] : newest.files) {
        if (!is_system_name(system))
            return join({kBadSystemStart, quote_text(system), kBadSystemEnd});
        // The address rule's reason follows the address, as in "the abc file's address <url>: its
        // path isn't a file under /app/".
        if (auto reason = check_file_url(file.url, origin)) {
            return join({kFileStart, system, kBadAddressMiddle, file.url, ": ", *reason});
        }
        // A size of zero is refused, and so is anything above kAppFileMaxSize.
        if (file.size < 1 || file.size > kAppFileMaxSize) {
            return join(
                {kFileStart, system, kBadSizeMiddle, std::to_string(file.size), kBadSizeEnd});
        }
        if (!is_sha256_text(file.sha256)) return join({kFileStart, system, kBadShaEnd});
    }
    return std::nullopt;
}

Json app_file_to_json(const AppFile& file) {
    Json out = Json::object();
    out["url"] = file.url;
    out["size"] = file.size;
    out["sha256"] = file.sha256;
    return out;
}

}  // namespace vantrel
