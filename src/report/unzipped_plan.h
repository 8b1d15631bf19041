// The plan check of moving unzipped downloads out of the wrong place into Your files: what the
// setup check asks before it counts such a move as Fix's, and Fix before its first move.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.h"
#include "mods/your_files.h"

namespace vantrel {

namespace fs = std::filesystem;

// What keeps each download from moving into the batch of `keeps` (the unzipped downloads'),
// found as this user without changing anything: what keeps that download itself from leaving
// its folder (`keep_item_refusal`, a folder's test file that couldn't go again included,
// whatever the error), else what keeps the batch from taking the downloads that could go
// (`keep_in_the_way`: its folders, a file or a link in their place, the room they need
// together). One answer per download, in order; none for a download that can go.
std::vector<std::optional<AppError>> unzipped_move_refusals(const KeepSession& keeps,
                                                            const std::vector<fs::path>& downloads);

}  // namespace vantrel
