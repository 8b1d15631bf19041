#include "report/unzipped_plan.h"

#include "core/files/writer.h"

namespace vantrel {

std::vector<std::optional<AppError>> unzipped_move_refusals(
    const KeepSession& keeps, const std::vector<fs::path>& downloads) {
    FolderProbes probes;
    std::vector<std::optional<AppError>> refusals;
    std::vector<fs::path> can_go;
    for (const fs::path& download : downloads) {
        // A folder whose test file couldn't go again refuses, whatever the error: the move
        // would take that file along into Your files.
        refusals.push_back(
            keep_item_refusal(download, keeps.folder, probes, true, keeps.from_place));
        if (!refusals.back()) can_go.push_back(download);
    }
    if (std::optional<AppError> batch = keep_in_the_way(keeps, can_go, probes)) {
        for (std::optional<AppError>& refusal : refusals) {
            if (!refusal) refusal = batch;
        }
    }
    return refusals;
}

}  // namespace vantrel
