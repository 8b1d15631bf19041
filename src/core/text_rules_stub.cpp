// Temporary stand-in for the version rule until the shared text rules land.
#include "core/text_rules.h"

namespace vantrel {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool is_version(std::string_view text) {
    std::string_view core = text;
    std::string_view pre;
    bool has_pre = false;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        pre = text.substr(dash + 1);
        has_pre = true;
    }
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = core.find('.', start);
        std::string_view part =
            core.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || part.size() > 6) return false;
        for (char c : part) {
            if (!is_digit(c)) return false;
        }
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts != 3) return false;
    // The pre-release is checked only when a "-" was found, and must be 1 to 24 characters out of
    // digits, a-z and ".".
    if (has_pre) {
        if (pre.empty() || pre.size() > 24) return false;
        for (char c : pre) {
            if (!is_digit(c) && !(c >= 'a' && c <= 'z') && c != '.') return false;
        }
    }
    return true;
}

}  // namespace vantrel
