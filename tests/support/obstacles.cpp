/*
 * Sets up and removes the obstacles that keep a job from writing at a place: an immutable or
 * append-only mark through ImmutableFile, a filled small drive through SmallDrive mounted over a
 * folder, or an entry of the other kind. It also gives the names and message texts that tests
 * compare against. Obstacle records in held_ whether the setup worked and, when it didn't, why in
 * failure_. release undoes a mark or a mount, and the destructor calls it.
 */
#include "support/obstacles.h"

namespace vantrel::testing {

namespace {

// A tmpfs roomy enough for what a test folder holds.
constexpr std::uint64_t kDriveBytes = 64ull * 1024 * 1024;

}  // namespace

// in_place names the entry that replaces the expected one: with file set, a folder stands where
// the file goes.
std::string obstacle_name(ObstacleKind kind, bool file) {
    switch (kind) {
        case ObstacleKind::marked:
            return "marked";
        case ObstacleKind::added_only:
            return "append-only";
        case ObstacleKind::full_drive:
            return "full drive";
        case ObstacleKind::in_place:
            return file ? "folder in its place" : "file in its place";
    }
    return "?";
}

ObstacleWords obstacle_words(ObstacleKind kind, const fs::path& path) {
    const std::string shown = path.string();
    switch (kind) {
        case ObstacleKind::marked:
            return {shown + " is marked so that it can't be changed or deleted",
                    "Take that mark off it (chattr -i, run as root), then try again."};
        case ObstacleKind::added_only:
            return {shown + " is marked so that it can only be added to, never deleted",
                    "Take that mark off it (chattr -a, run as root), then try again."};
        // For full_drive and in_place, the words depend on what is at path now, without following
        // a link. A folder gives the folder words; anything else, a missing entry included, gives
        // the file words.
        default:
            return fs::is_directory(fs::symlink_status(path))
                       ? ObstacleWords{shown + " is a folder, where the app needs a file",
                                       "Move or rename that folder, then try again."}
                       : ObstacleWords{shown + " is a file, where the app needs a folder",
                                       "Move or rename that file, then try again."};
    }
}

Obstacle::Obstacle(ObstacleKind kind, const fs::path& place, bool file) {
    switch (kind) {
        case ObstacleKind::marked:
        case ObstacleKind::added_only:
            // Holding the mark in the optional ties its removal to release() or to this object's
            // end.
            mark_.emplace(
                place, kind == ObstacleKind::marked ? FileMark::immutable : FileMark::append_only);
            held_ = mark_->held();
            if (!held_) failure_ = "can't mark " + place.string() + " here";
            return;
        case ObstacleKind::full_drive: {
            // What the folder holds waits aside while the drive is mounted in its place.
            TempDir aside;
            const fs::path held = aside / "held";
            fs::create_directories(place);
            fs::copy(place, held, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            for (const auto& entry : fs::directory_iterator(place)) fs::remove_all(entry.path());
            drive_.emplace(place, kDriveBytes);
            // If mounting fails, the object stays not held and failure_ carries the drive's own
            // reason.
            if (!drive_->mounted()) {
                failure_ = drive_->failure();
                return;
            }
            fs::copy(held, place, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            // An empty drive can't be filled: it gets a small file of its own first.
            if (drive_->used() == 0) write_file(place / "filler.txt", "fills the drive");
            held_ = drive_->fill();
            if (!held_) failure_ = "couldn't fill the drive at " + place.string();
            return;
        }
        case ObstacleKind::in_place:
            // With file set, the place becomes a folder holding notes.txt; otherwise it becomes a
            // plain file. This kind always counts as held.
            fs::remove_all(place);
            if (file) {
                write_file(place / "notes.txt", "the player's own");
            } else {
                write_file(place, "the player's own");
            }
            held_ = true;
            return;
    }
}

Obstacle::~Obstacle() {
    release();
}

// Also called by the destructor. Resetting drive_ destroys the SmallDrive, and any later call
// finds drive_ already empty.
void Obstacle::release() {
    if (mark_) mark_->release();
    drive_.reset();
}

}  // namespace vantrel::testing
