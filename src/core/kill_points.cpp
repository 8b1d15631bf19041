/*
 * Keeps one process-wide hook in an atomic; each kill point calls it if set and otherwise does
 * nothing.
 */
#include "core/kill_points.h"

#include <atomic>

namespace vantrel {

namespace {
std::atomic<KillPointHook> g_hook{nullptr};
}

void set_kill_point_hook(KillPointHook hook) {
    g_hook.store(hook);
}

void kill_point(KillPoint point, const std::filesystem::path& path) {
    if (KillPointHook hook = g_hook.load()) hook(point, path);
}

}  // namespace vantrel
