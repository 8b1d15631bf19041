// Every change core's file modules make to the disk (a file made, written, renamed, linked,
// truncated, its mode set; a folder made; an entry removed) passes one point first. A test
// program may set a hook there that fails the change with an errno of its choice, or stops every
// change from some point on, as a job killed there leaves the disk; so a rule that must hold for
// every change (nothing of the player's lost, the answer equal to the change on disk) is tried at
// each one. Only tests set the hook (from C++; no environment variable or setting reaches it),
// so in the app every change goes on.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantrel {

enum class FileChange {
    create,       // a file made, or opened to be written
    write,        // bytes written to a regular file
    rename,       // an entry renamed
    link,         // a second name or a symbolic link made
    remove,       // a file, link or folder removed
    make_folder,  // a folder made
    mode,         // a mode set
    truncate,     // a file cut to a size
};

// The change's kind as a word, for a test's messages.
std::string_view file_change_word(FileChange change);

// Called before each change with the path it concerns (for a change within an opened folder,
// that folder's path joined with the name, as the system shows it). Answers 0 to let the change
// go on, or an errno to fail it with: nothing changes then.
using FileChangeHook = int (*)(FileChange change, const std::filesystem::path& path);

// Test programs only.
void set_file_change_hook(FileChangeHook hook);

}  // namespace vantrel
