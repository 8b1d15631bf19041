/*
 * Provides the pieces of process start that need no window: parsing the command line, the
 * finish-update gate, and the paths that end the process on a crash. The terminate hook,
 * `run_guarded` and `end_after_crash` all lead to `end_with_crash`, which reports through
 * `report_crash` and then calls `_Exit` with status 101, so no destructors or atexit handlers run.
 * `run_on_own_thread` runs a body on a pthread with a chosen stack size and joins it. A crash on
 * that thread is reported and flagged instead of ending the process.
 */
#include "commands/start_up.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <typeinfo>

#include "app/update_state.h"
#include "core/app_log.h"

namespace vantrel {

namespace {

constexpr std::string_view kFinishUpdate = "--finish-update";

[[noreturn]] void on_terminate() {
    CrashInfo crash;
    // When terminate comes from an escaping exception, that exception is still current. It is
    // rethrown and caught so that `crash_of_current_exception`, which needs an exception being
    // handled, can describe it.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (...) {
            crash = crash_of_current_exception();
        }
    } else {
        crash = crash_at("the program was told to stop at once");
    }
    end_with_crash(crash);
}

// The job lives on the starting thread's stack; `pthread_join` keeps it alive until the new thread
// has finished with it.
struct ThreadJob {
    const std::function<void()>* body;
    bool crashed = false;
};

void* thread_main(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    try {
        (*job->body)();
    } catch (...) {
        // Every exception is caught here so that none escapes the thread function and reaches the
        // terminate hook; the crash is reported and only flagged.
        report_crash(crash_of_current_exception());
        job->crashed = true;
    }
    return nullptr;
}

}  // namespace

StartArgs read_start_args(int argc, const char* const* argv) {
    StartArgs args;
    // Only the first argument decides. With "--finish-update" and no second argument the token
    // stays empty.
    if (argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kFinishUpdate) {
        args.finish_update = true;
        if (argc >= 3 && argv[2] != nullptr) args.token = argv[2];
    }
    return args;
}

bool finish_update_gate(const AppPaths& paths, std::string_view token) {
    std::optional<State> state = read_update_state(paths);
    // A missing or unreadable state file, another state, or a different token all refuse.
    if (state && state->state == "starting" && state->token == token) return true;
    append_app_log(paths, kRefusedFinishLine);
    return false;
}

void keep_build_constants(const char* edition_marker, const char* build_fingerprint) {
    // The empty assembly takes each pointer as an input and clobbers memory, so the compiler must
    // treat the constants as used.
    asm volatile("" : : "r"(edition_marker) : "memory");
    asm volatile("" : : "r"(build_fingerprint) : "memory");
}

void install_crash_hook() {
    std::set_terminate(on_terminate);
}

CrashInfo crash_of_current_exception(std::source_location where) {
    CrashInfo crash{where.file_name(), static_cast<unsigned>(where.line()),
                    static_cast<unsigned>(where.column()), std::nullopt};
    try {
        // The bare `throw;` needs an exception being handled. Called outside a catch block, it
        // calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        crash.message = e.what();
    } catch (...) {
        crash.message = "an exception that carries no message";
    }
    return crash;
}

CrashInfo crash_at(std::string message, std::source_location where) {
    return CrashInfo{where.file_name(), static_cast<unsigned>(where.line()),
                     static_cast<unsigned>(where.column()), std::move(message)};
}

void end_with_crash(const CrashInfo& crash) {
    report_crash(crash);
    // `_Exit` ends the process at once: no destructors of static objects, no atexit handlers and
    // no flushing of C streams.
    std::_Exit(kCrashStatus);
}

void end_after_crash(std::source_location where) {
    end_with_crash(crash_of_current_exception(where));
}

int run_guarded(const std::function<int()>& body) {
    try {
        return body();
    } catch (...) {
        // `end_after_crash` never returns, so no value is returned after the catch.
        end_after_crash();
    }
}

ThreadOutcome run_on_own_thread(const std::function<void()>& body) {
    ThreadJob job{&body};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return ThreadOutcome::not_started;
    pthread_t thread;
    // The stack size is set before the thread is created, and creation is skipped if setting it
    // fails. The attribute is destroyed in either case.
    bool started = pthread_attr_setstacksize(&attr, kContextStackSize) == 0 &&
                   pthread_create(&thread, &attr, thread_main, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return ThreadOutcome::not_started;
    // The thread's name is only a label, and the result of setting it is ignored.
    pthread_setname_np(thread, "shell-context");
    pthread_join(thread, nullptr);
    // `crashed` is read only after the join, so the thread's write to it is complete by then.
    return job.crashed ? ThreadOutcome::crashed : ThreadOutcome::done;
}

}  // namespace vantrel
