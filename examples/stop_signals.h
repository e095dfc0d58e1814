// SIGINT and SIGTERM (Ctrl-C, a service that stops the program) as a request to finish the stream
// with the pictures coded so far. The main thread takes them, and on Linux only while a
// `stop_window` lives there: a read that waits on a pipe then returns with EINTR, and no other read
// or write ever does. The library's threads start with them held back, and never see them. On
// Windows a read is not cut short, so a stop takes effect once it returns; the runtime there takes
// the handler back after the first signal, so that a second Ctrl-C ends the program at once.
#pragma once

#include <csignal>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace stop_detail {

inline volatile std::sig_atomic_t caught = 0;

inline void note(int signal) {
    if (caught == 0)
        caught = signal;
}

#ifndef _WIN32
inline const sigset_t& stop_set() {
    static const sigset_t set = [] {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        return both;
    }();
    return set;
}
#endif

} // namespace stop_detail

// Takes both signals from now on, except one that was ignored when the program started, as a shell
// ignores SIGINT for a command that it runs in the background. Call it before any thread starts.
inline void catch_stop_signals() {
    for (const int signal : {SIGINT, SIGTERM}) {
#ifdef _WIN32
        if (std::signal(signal, stop_detail::note) == SIG_IGN)
            std::signal(signal, SIG_IGN);
#else
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = stop_detail::note;
        action.sa_mask = stop_detail::stop_set();
        action.sa_flags = 0; // without SA_RESTART, so that a read that waits returns
        sigaction(signal, &action, nullptr);
#endif
    }
#ifndef _WIN32
    pthread_sigmask(SIG_BLOCK, &stop_detail::stop_set(), nullptr);
#endif
}

// The signal that asked to stop, or 0.
inline int stop_signal() {
    return stop_detail::caught;
}

inline const char* stop_signal_name() {
    return stop_signal() == SIGINT ? "SIGINT" : "SIGTERM";
}

// Lets the stop signals reach this thread while it lives. One that came while they were held back
// arrives as it opens.
class stop_window {
public:
#ifdef _WIN32
    stop_window() {} // not trivial, so that a window in use is not taken for an unused variable
#else
    stop_window() {
        pthread_sigmask(SIG_UNBLOCK, &stop_detail::stop_set(), nullptr);
    }
    ~stop_window() {
        pthread_sigmask(SIG_BLOCK, &stop_detail::stop_set(), nullptr);
    }
#endif
    stop_window(const stop_window&) = delete;
    stop_window& operator=(const stop_window&) = delete;
};
