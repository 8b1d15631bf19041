/*
 * Shortens names to a folder's byte limit without splitting a UTF-8 character. The cut-off part is
 * replaced with a piece of the whole name's hash, so shortened names stay distinct.
 */
#include "core/name_fit.h"

#include <unistd.h>

#include "core/fingerprint.h"
#include "core/utf8.h"

namespace vantrel {

namespace {

constexpr std::size_t kUnknownLimit = 255;
constexpr std::string_view kHashMark = "~";
constexpr std::size_t kHashDigits = 16;

}  // namespace

std::size_t name_limit(const std::filesystem::path& folder) {
    // pathconf gives -1 when there is no limit or it fails; then 255 is used.
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : kUnknownLimit;
}

std::string_view cut_name(std::string_view name, std::size_t bytes) {
    std::size_t end = 0;
    while (end < name.size()) {
        const Utf8Step step = utf8_step(name.substr(end));
        const std::size_t length = step.length != 0 ? step.length : step.bad;
        if (end + length > bytes) break;
        end += length;
    }
    return name.substr(0, end);
}

std::string fitted_name(std::string_view head, std::string_view name, std::string_view tail,
                        std::size_t limit) {
    std::string out(head);
    if (head.size() + name.size() + tail.size() <= limit) {
        out += name;
    } else {
        const std::size_t fixed = head.size() + kHashMark.size() + kHashDigits + tail.size();
        // For limit 255 with head "." and tail ".part", fixed is 1 + 1 + 16 + 5 = 23, leaving 232
        // bytes of the name; when the limit doesn't exceed fixed, none of it is kept.
        out += cut_name(name, limit > fixed ? limit - fixed : 0);
        out += kHashMark;
        out += sha256_hex(name).substr(0, kHashDigits);
    }
    out += tail;
    return out;
}

}  // namespace vantrel
