// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a service that stops the program, a terminal that closes) as
// a request to finish the stream with the pictures coded so far, after which the program ends by
// the same signal, so that a shell that runs it stops too. A second one ends the program at once.
//
// On Linux every thread holds them back. A thread of their own waits for them, so that none is
// lost while the program writes or finishes the stream, and the main thread takes them too while
// a `stop_window` lives there: a read that waits on a pipe then returns with EINTR, and no other
// read or write ever does. On Windows a read is not cut short, so a stop takes effect once it
// returns; the runtime there takes the handler back after the first signal, so that a second
// Ctrl-C ends the program at once.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <time.h>
#endif

namespace stop_detail {

inline std::atomic<int> caught = 0;

#ifdef SIGHUP
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int stop_signals[] = {SIGINT, SIGTERM};
#endif

#ifdef _WIN32
inline void note(int signal) {
    int none = 0;
    caught.compare_exchange_strong(none, signal);
}
#else
// The signals that the program takes: those that were not ignored when it started.
inline sigset_t taken = [] {
    sigset_t none;
    sigemptyset(&none);
    return none;
}();

// Ends the process by `signal`'s default action. Safe in a signal handler.
[[noreturn]] inline void end_by(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr); // it arrives here, unless it did at once
    std::_Exit(128 + signal);
}

// The first signal asks to stop; the second ends the process.
inline void note(int signal) {
    int none = 0;
    if (!caught.compare_exchange_strong(none, signal))
        end_by(signal);
}

[[noreturn]] inline void watch() {
    for (;;)
        if (int signal = 0; sigwait(&taken, &signal) == 0)
            note(signal);
}
#endif

} // namespace stop_detail

// Takes the signals from now on, except one that was ignored when the program started, as a shell
// ignores SIGINT for a command that it runs in the background. Call it before any thread starts.
inline void catch_stop_signals() {
    for (const int signal : stop_detail::stop_signals) {
#ifdef _WIN32
        if (std::signal(signal, stop_detail::note) == SIG_IGN)
            std::signal(signal, SIG_IGN);
#else
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        sigaddset(&stop_detail::taken, signal);
        action = {};
        action.sa_handler = stop_detail::note;
        sigfillset(&action.sa_mask);
        action.sa_flags = 0; // without SA_RESTART, so that a read that waits returns
        sigaction(signal, &action, nullptr);
#endif
    }
#ifndef _WIN32
    pthread_sigmask(SIG_BLOCK, &stop_detail::taken, nullptr);
    std::thread(stop_detail::watch).detach();
#endif
}

// The signal that asked to stop, or 0. One that has come but not yet been taken counts.
inline int stop_signal() {
#ifndef _WIN32
    constexpr timespec at_once{};
    if (stop_detail::caught == 0)
        if (const int signal = sigtimedwait(&stop_detail::taken, nullptr, &at_once); signal > 0)
            stop_detail::note(signal);
#endif
    return stop_detail::caught;
}

inline const char* stop_signal_name() {
    switch (stop_signal()) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "SIGHUP";
    }
}

// After a stop, ends the program by the signal, as if it had taken its default action, once the
// stream is finished; on Windows, where a signal that the program raises is no stop, it returns
// 128 and the signal's number, as shells report a command that a signal ended.
inline int end_by_stop_signal() {
#ifndef _WIN32
    stop_detail::end_by(stop_signal());
#else
    return 128 + stop_signal();
#endif
}

// Lets the stop signals reach this thread while it lives. One that came while they were held back
// arrives as it opens.
class stop_window {
public:
#ifdef _WIN32
    stop_window() {} // not trivial, so that a window in use is not taken for an unused variable
#else
    stop_window() {
        pthread_sigmask(SIG_UNBLOCK, &stop_detail::taken, nullptr);
    }
    ~stop_window() {
        pthread_sigmask(SIG_BLOCK, &stop_detail::taken, nullptr);
    }
#endif
    stop_window(const stop_window&) = delete;
    stop_window& operator=(const stop_window&) = delete;
};
