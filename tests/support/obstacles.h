// The things that keep a job from writing at a place, put there for a test: a mark on the place
// (`chattr +i` or `+a`), a full drive in its place, or an entry of the other kind where it goes
// (a file where a folder goes, a folder where a file goes). A table of places × obstacles tries
// that every job finds each one before its first change.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/small_drive.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

enum class ObstacleKind {
    marked,      // the entry marked immutable (chattr +i)
    added_only,  // the entry marked append-only (chattr +a)
    full_drive,  // a small drive mounted in the folder's place, holding what it held, filled
    in_place,    // a file where the folder goes (what the folder held is gone), or a folder
                 // holding a file where the file goes
};

// "marked", "append-only", "full drive", "file in its place" (or "folder in its place").
std::string obstacle_name(ObstacleKind kind, bool file = false);

// How the app names a mark, or an entry of the other kind, at `path` (as it stands now), and the
// fix it gives: "{path} is marked so that it can't be changed or deleted", "... can only be
// added to, never deleted", "{path} is a file, where the app needs a folder" or "{path} is a
// folder, where the app needs a file". A full drive has no words of its own here: its figures
// are the room check's.
struct ObstacleWords {
    std::string clause;
    std::string fix;
};
ObstacleWords obstacle_words(ObstacleKind kind, const fs::path& path);

// Puts the obstacle at `place`, a folder or (with `file`) a file, while it lives. A mark is taken
// off and the drive unmounted when it goes (what the drive held goes with it; the folder it was
// mounted on stays, empty).
class Obstacle {
  public:
    Obstacle(ObstacleKind kind, const fs::path& place, bool file = false);
    ~Obstacle();
    Obstacle(const Obstacle&) = delete;
    Obstacle& operator=(const Obstacle&) = delete;

    // False when it couldn't be put there here (no marks or mounts), with why.
    bool held() const { return held_; }
    const std::string& failure() const { return failure_; }
    // Takes the mark off, or unmounts the drive.
    void release();

  private:
    bool held_ = false;
    std::string failure_;
    std::optional<ImmutableFile> mark_;
    std::optional<SmallDrive> drive_;
};

}  // namespace vantrel::testing
