// Path components by the system's own rules, and the comparisons built on them.
//
// Every key, comparison and "is inside" test in the project goes through `split_path`:
// repeated separators collapse, a trailing separator adds nothing, a "." after the first
// component is dropped (a leading "." stays), ".." stays (nothing is resolved), and the root
// "/" of an absolute path is its first component. Components are compared byte for byte,
// with no case folding. (std::filesystem iterates differently: it yields "." and an empty
// last element, so it is never used for this.)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

namespace fs = std::filesystem;

// The raw components of a path, bytes unchanged. The empty path has none.
std::vector<std::string> split_path_text(std::string_view text);
std::vector<std::string> split_path(const fs::path& path);

// A path made of components again: the root joins without a separator after it.
fs::path join_components(const std::vector<std::string>& components, std::size_t count);

// The shown text of one component: any part that isn't valid UTF-8 becomes U+FFFD.
std::string component_text(std::string_view component);
// A whole path as text for the player or a record, broken UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);
// The same with the ASCII letters A-Z turned into a-z; every other character unchanged.
std::string lowercase_component(std::string_view component);

// The texts of every component of a path ("/" for the root, "." and ".." as they are),
// unchanged in case and lower-cased. Joined with "/" they make the shown path and the
// case-folded key by which files of a mod are matched.
std::vector<std::string> path_components(const fs::path& path);
std::vector<std::string> path_components_lower(const fs::path& path);

// Whether the components of `prefix` are the first components of `path`, in order, each
// equal byte for byte (so /a/b starts with /a but not with /a/bc; a path starts with itself).
bool path_starts_with(const fs::path& path, const fs::path& prefix);
// Whether two paths have the same components.
bool same_components(const fs::path& a, const fs::path& b);
// Whether `path` lies inside another entry of `paths` (an entry with the same components, the
// path itself among them, doesn't count): a list's outermost entries are those inside no other.
bool inside_another(const std::vector<fs::path>& paths, const fs::path& path);

// The folder that holds a path, by components; none for the empty path and the root (the
// parent of a single relative name is the empty path).
std::optional<fs::path> parent_folder(const fs::path& path);
// Whether the path, as written, has a ".." component or begins with ".".
bool has_parent_reference(const fs::path& path);

// The canonical path (links, "." and ".." resolved by the system), or the path unchanged
// when it can't be resolved (for example when it doesn't exist).
fs::path canonical_or_given(const fs::path& path);
// Whether the canonical form of `path` lies inside that of `folder`; a path is inside itself.
bool is_inside(const fs::path& path, const fs::path& folder);
// Whether two paths name the same place: same canonical text, or same components.
bool same_place(const fs::path& a, const fs::path& b);
// Whether a path read back from a list the app wrote names a place in `folder` or below it:
// no ".." component, not beginning with ".", and its parent folder is `folder` or lies inside
// it (canonical forms, compared component by component). Only such a path is acted on.
bool lies_in_folder(const fs::path& path, const fs::path& folder);
// Whether two paths are the same: when both resolve (realpath), their canonical forms are
// compared; when either doesn't, the two as given. Equal bytes or equal components count.
// Unlike same_place, a path that resolves is never compared with one that doesn't.
bool same_path(const fs::path& a, const fs::path& b);
// The canonical path of a place that may not exist yet: the deepest existing ancestor is
// resolved and the missing names are joined back on. The path unchanged when no level resolves.
fs::path canonical_even_if_missing(const fs::path& path);

// The path itself when something stands there (links followed), else the nearest level above it
// where something does; the path unchanged when no level is there.
fs::path nearest_there(const fs::path& path);
// The same where only a folder counts.
fs::path nearest_folder(const fs::path& path);

// The order of paths sorted "by path": component by component, each compared by its bytes, a
// path before every longer path that begins with it.
bool path_less(const fs::path& a, const fs::path& b);

// The order of a folder's entries wherever they are moved, copied or walked one by one:
// by the names' bytes; of two names where one begins the other, the shorter first.
bool entry_name_less(std::string_view a, std::string_view b);

}  // namespace vantrel
