// Places where a test program may stop the process to prove that an interrupted job loses
// nothing. Only tests set the hook (from C++; no environment variable or setting reaches it),
// so in the app every kill point does nothing.
#pragma once

#include <filesystem>

namespace vantrel {

enum class KillPoint {
    after_keep,         // an item has been moved into "Your files" and listed as moved
    during_copy,        // part of a cross-drive copy has been written to its working name
    after_place,        // a release file has been put in place
    before_record,      // the install record's new text is written beside it, not yet renamed
    play_ready,         // Play holds the busy guard and takes stop requests; no line set yet
    after_launch_note,  // Play's launch note is saved, Plutonium's settings not yet changed
    launch_wait,        // Play has set its launch line and waits for the game (each look)
    after_line_back,    // a launch line is put back, its note not yet removed
    update_swapping,    // the new copy has written "swapping", nothing renamed yet
    update_halfway,     // the old version has its second name, the new one not yet in its place
    update_placed,      // the new version is in place, "swapped" not yet written
    update_swapped,     // the new copy has written "swapped"
    put_back_linked,    // the new version has its second name, the old one not yet back
    put_back_placed,    // the old version is back, the new one's second name not yet removed
    put_back_done,      // the put-back is over, its record not yet written
    bundle_entry,       // an entry of the log bundle is written to its working file
    download_piece,     // a download has written its first piece to its working file
    write_test_made,    // a write test's file (or second name) is made, not yet removed
    update_downloaded,  // the new version is at its name beside the app, "starting" not written
    update_planned,     // "starting" is written, the new version not yet started
    update_started,     // the new version is started, its process id not yet recorded
};

// Called with the point and the path it concerns (the working copy during a copy).
using KillPointHook = void (*)(KillPoint point, const std::filesystem::path& path);

// Test programs only.
void set_kill_point_hook(KillPointHook hook);
void kill_point(KillPoint point, const std::filesystem::path& path);

}  // namespace vantrel
