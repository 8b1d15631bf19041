/*
 * Splits paths into components by hand and builds every prefix, equality and order test on those
 * lists. Functions that look at the disk either resolve with realpath, falling back to the path as
 * given, or step up from the whole path until stat finds something. canonical_even_if_missing
 * resolves the deepest existing level and joins the missing names back on. Shown text swaps
 * invalid UTF-8 for U+FFFD.
 */
#include "core/path_keys.h"

#include "core/text_rules.h"
#include "core/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace vantrel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// realpath called with a null buffer returns memory from malloc, so its result is released with
// free.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

std::vector<std::string> split_path_text(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // For example "//a/./b/" gives "/", "a", "b": the leading slashes become one root, the later
    // "." is dropped, and the trailing slash adds no empty component.
    bool absolute = n > 0 && text[0] == '/';
    if (absolute) {
        out.emplace_back("/");
        while (i < n && text[i] == '/') ++i;
    }
    bool first = true;
    while (i < n) {
        std::size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = n;
        std::string_view part = text.substr(i, end - i);
        if (part == ".") {
            // Only a relative path's very first "." stays.
            if (!absolute && first) out.emplace_back(part);
        } else {
            out.emplace_back(part);
        }
        first = false;
        i = end;
        while (i < n && text[i] == '/') ++i;
    }
    return out;
}

std::vector<std::string> split_path(const fs::path& path) {
    return split_path_text(path.native());
}

// Counts past the list's end are ignored. After the root the text already ends in "/", so no
// separator is added: {"/", "a", "b"} with count 2 gives "/a", {"a", "b"} gives "a/b", and count 0
// gives the empty path.
fs::path join_components(const std::vector<std::string>& components, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < components.size(); ++i) {
        if (!text.empty() && text.back() != '/') text.push_back('/');
        text += components[i];
    }
    return fs::path(text);
}

std::string component_text(std::string_view component) {
    std::string out;
    out.reserve(component.size());
    std::size_t i = 0;
    while (i < component.size()) {
        const Utf8Step step = utf8_step(component.substr(i));
        // A length of 0 marks a sequence that isn't UTF-8; it is replaced once and its bad bytes
        // are passed over.
        if (step.length == 0) {
            out += kReplacement;
            i += step.bad;
        } else {
            out.append(component.substr(i, step.length));
            i += step.length;
        }
    }
    return out;
}

std::string lowercase_component(std::string_view component) {
    return ascii_lower(component_text(component));
}

std::vector<std::string> path_components(const fs::path& path) {
    std::vector<std::string> out;
    for (const std::string& part : split_path(path)) out.push_back(component_text(part));
    return out;
}

std::vector<std::string> path_components_lower(const fs::path& path) {
    std::vector<std::string> out;
    for (const std::string& part : split_path(path)) out.push_back(lowercase_component(part));
    return out;
}

// Components must match whole, so /a/bc doesn't start with /a/b. A relative prefix never matches
// an absolute path, since only the absolute one has "/" as a component. The empty prefix has no
// components and matches every path.
bool path_starts_with(const fs::path& path, const fs::path& prefix) {
    std::vector<std::string> a = split_path(path);
    std::vector<std::string> b = split_path(prefix);
    if (b.size() > a.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool same_components(const fs::path& a, const fs::path& b) {
    return split_path(a) == split_path(b);
}

bool inside_another(const std::vector<fs::path>& paths, const fs::path& path) {
    return std::any_of(paths.begin(), paths.end(), [&](const fs::path& other) {
        // Entries equal in components to `path` are passed over, so a duplicate of the path
        // doesn't make it count as nested.
        return !same_components(other, path) && path_starts_with(path, other);
    });
}

std::optional<fs::path> parent_folder(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    // For example "/a" gives "/", "a/b" gives "a", and "a" gives the empty path, joined from no
    // components.
    if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
    return join_components(parts, parts.size() - 1);
}

bool has_parent_reference(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    // split_path keeps "." only as a relative path's first component, so looking at the front
    // finds any "." that survives.
    if (!parts.empty() && parts.front() == ".") return true;
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

fs::path canonical_or_given(const fs::path& path) {
    if (path.empty()) return path;
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) return path;
    return fs::path(std::string(resolved.get()));
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    return path_starts_with(canonical_or_given(path), canonical_or_given(folder));
}

bool same_place(const fs::path& a, const fs::path& b) {
    fs::path ca = canonical_or_given(a);
    fs::path cb = canonical_or_given(b);
    return ca.native() == cb.native() || same_components(ca, cb);
}

bool lies_in_folder(const fs::path& path, const fs::path& folder) {
    // Checked on the path as written, before anything is resolved, so a ".." is refused even where
    // it would resolve back inside.
    if (has_parent_reference(path)) return false;
    std::optional<fs::path> parent = parent_folder(path);
    // A bare name's parent is the empty path, so a path with no folder part is refused, as are the
    // root and the empty path.
    if (!parent || parent->empty()) return false;
    // Folders that are gone are compared by their names below the nearest one there, so a folder
    // named through a link stays itself, and a missing one below a link that leads away doesn't.
    const fs::path place = canonical_even_if_missing(*parent);
    const fs::path home = canonical_even_if_missing(folder);
    return place.native() == home.native() || same_components(place, home) ||
           path_starts_with(place, home);
}

bool same_path(const fs::path& a, const fs::path& b) {
    fs::path first = a;
    fs::path second = b;
    if (!a.empty() && !b.empty()) {
        std::unique_ptr<char, FreeDeleter> ra(::realpath(a.c_str(), nullptr));
        std::unique_ptr<char, FreeDeleter> rb(::realpath(b.c_str(), nullptr));
        if (ra && rb) {
            first = fs::path(std::string(ra.get()));
            second = fs::path(std::string(rb.get()));
        }
    }
    return first.native() == second.native() || same_components(first, second);
}

fs::path canonical_even_if_missing(const fs::path& path) {
    std::vector<std::string> parts = split_path(path);
    std::size_t count = parts.size();
    std::vector<std::string> missing;  // innermost first
    while (true) {
        fs::path level = count == parts.size() ? path : join_components(parts, count);
        if (!level.empty()) {
            std::unique_ptr<char, FreeDeleter> resolved(::realpath(level.c_str(), nullptr));
            if (resolved) {
                fs::path out(std::string(resolved.get()));
                // For example, with /home/u/new/file where only /home/u exists, "file" and then
                // "new" are collected, /home/u resolves, and new and file are joined back on in
                // that order.
                for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
                return out;
            }
        }
        if (count == 0) return path;
        const std::string& last = parts[count - 1];
        // These aren't names that can be joined back onto a resolved ancestor, so the path is kept
        // as given.
        if (last == "/" || last == "." || last == "..") return path;  // no final name
        missing.push_back(last);
        --count;
    }
}

namespace {

// The path itself, else the nearest level above it, whose stat passes `fits`.
template <typename Fits>
fs::path nearest_level(const fs::path& path, Fits fits) {
    const std::vector<std::string> parts = split_path(path);
    // Levels run from the whole path down to its first component ("/" for an absolute path). stat
    // follows links, so for nearest_folder a link to a folder counts as a folder.
    for (std::size_t count = parts.size(); count > 0; --count) {
        const fs::path level = join_components(parts, count);
        struct stat st {};
        if (::stat(level.c_str(), &st) == 0 && fits(st)) return level;
    }
    return path;
}

}  // namespace

fs::path nearest_there(const fs::path& path) {
    return nearest_level(path, [](const struct stat&) { return true; });
}

fs::path nearest_folder(const fs::path& path) {
    return nearest_level(path, [](const struct stat& st) { return S_ISDIR(st.st_mode); });
}

bool path_less(const fs::path& a, const fs::path& b) {
    std::vector<std::string> ca = split_path(a);
    std::vector<std::string> cb = split_path(b);
    // Example: "/a/z" sorts before "/a.b" because "a" begins "a.b", though as plain text "." comes
    // before "/".
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

bool entry_name_less(std::string_view a, std::string_view b) {
    // std::string_view compares through char_traits<char>, which orders bytes as unsigned.
    return a.compare(b) < 0;
}

std::string path_text(const std::filesystem::path& path) {
    // The whole text goes through as one component; "/" is valid UTF-8, so separators stay as they
    // are.
    return component_text(path.native());
}

}  // namespace vantrel
