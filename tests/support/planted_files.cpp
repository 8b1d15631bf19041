/*
 * Plants things that aren't regular files where a regular file is expected, and runs a call
 * against them under a time bound. plant makes each Planted kind, and all_planted with
 * planted_name let tests loop over every kind with a label. ends_in_time runs a body on its own
 * thread; when the body overruns, it opens the body's pipes from the other side, and it ends the
 * whole program if the body still won't finish.
 */
#include "support/planted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/files/file_io.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

const std::vector<Planted>& all_planted() {
    static const std::vector<Planted> kinds{Planted::pipe, Planted::device_link, Planted::folder,
                                            Planted::oversized};
    return kinds;
}

std::string planted_name(Planted kind) {
    switch (kind) {
        case Planted::pipe:
            return "pipe";
        case Planted::device_link:
            return "link to /dev/zero";
        case Planted::folder:
            return "folder";
        case Planted::oversized:
            return "oversized file";
    }
    return "?";
}

void plant(const fs::path& path, Planted kind) {
    fs::create_directories(path.parent_path());
    switch (kind) {
        case Planted::pipe:
            if (::mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
            return;
        case Planted::device_link:
            fs::create_symlink("/dev/zero", path);
            return;
        case Planted::folder:
            write_file(path / "inside.txt", "x");
            return;
        case Planted::oversized: {
            // The file starts like a JSON object, then resize_file pads it with zero bytes up to 1
            // << 30 = 1073741824 without writing them.
            write_file(path, "{\"path\":\"/");
            fs::resize_file(path, kOversizedBytes);
            return;
        }
    }
}

bool ends_in_time(const std::function<void()>& body, const std::vector<fs::path>& pipes,
                  std::chrono::milliseconds limit) {
    // The promise is held through a shared_ptr that the thread shares, so it lives on however the
    // wait below ends.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread runner([body, done] {
        body();
        done->set_value();
    });
    if (ended.wait_for(limit) == std::future_status::ready) {
        runner.join();
        return true;
    }
    // Opening a pipe for reading and writing never blocks and lets a blocked open on the other
    // side go on; closing it again ends a blocked read. Repeated, in case the body was between
    // two steps.
    std::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored so that a body writing after these ends close gets an error instead of
    // killing the program. Each round takes at least 200 ms, so 50 rounds give the body about 10
    // more seconds.
    for (int round = 0; round < 50; ++round) {
        std::vector<UniqueFd> peers;
        for (const fs::path& pipe : pipes)
            peers.emplace_back(::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const UniqueFd& peer : peers) {
            char sink[4096];
            // Draining what the body wrote lets a writer blocked on a full pipe go on. A failed
            // open leaves an invalid peer, which is skipped.
            while (peer.valid() && ::read(peer.get(), sink, sizeof sink) > 0) {
            }
        }
        peers.clear();
        if (ended.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
    }
    if (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        std::fputs("the call under test is still blocked; ending the test program\n", stderr);
        // The thread can't be joined while the body blocks, and destroying a joinable std::thread
        // would terminate. _Exit ends the process without running destructors.
        std::_Exit(1);
    }
    runner.join();
    return false;
}

}  // namespace vantrel::testing
