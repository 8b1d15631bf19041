/*
 * Collects work posted from any thread in one locked queue and runs it on GLib's default main
 * context through a single idle source. post_to_main appends and attaches a source only when none
 * is pending. run_queued_cb takes the whole queue at once, clears the flag and runs each item
 * outside the lock, so work posted meanwhile waits for a fresh source.
 */
#include "shell/main_queue.h"

#include <glib.h>

#include <cstdlib>
#include <deque>
#include <mutex>

#include "commands/start_up.h"

namespace vantrel {

namespace {

struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool scheduled = false;
};

// Never destroyed: threads may still post while the process ends.
MainQueue& queue() {
    static MainQueue* q = new MainQueue;
    return *q;
}

gboolean run_queued_cb(gpointer) {
    MainQueue& q = queue();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        batch.swap(q.items);
        q.scheduled = false;
    }
    for (auto& work : batch) {
        try {
            work();
        } catch (...) {
            // An item that throws ends the process through the crash path instead of unwinding
            // into GLib, and the rest of the batch doesn't run.
            end_after_crash();
        }
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> work) {
    MainQueue& q = queue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.items.push_back(std::move(work));
        // A source is already pending and will take this item with the rest.
        if (q.scheduled) return;
        q.scheduled = true;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_queued_cb, nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace vantrel
