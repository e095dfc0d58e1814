// SIGINT, SIGTERM and SIGHUP (Ctrl-C, a service that stops the program, a terminal that closes) as
// a request to finish the stream with the pictures coded so far, after which the program ends by
// the same signal, so that a shell that runs it stops too. A second one ends the program at once,
// unless it belongs to the first stop: sent at once by the same process, whatever its kind, or a
// second hang-up (`sent_again`).
//
// On Linux every thread holds them back, and a thread of their own takes them with sigwaitinfo, so
// that none is lost while the program reads, writes or finishes the stream. The first makes the
// stop descriptor readable for good: a wait for input, or for a reader of the output, polls it
// beside its own and ends there. A write goes on, so that the stream can be finished. On Windows a
// read is not cut short, so a stop takes effect once it returns; the runtime there takes the
// handler back after the first signal, so that a second Ctrl-C ends the program at once.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>
#endif

// Thrown by a wait that a stop ended.
struct stop_requested : std::exception {
    const char* what() const noexcept override { return "stopped"; }
};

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

// Read end and write end of a pipe into which the first stop writes a byte that nobody reads.
inline int stop_pipe[2] = {-1, -1};

// Ends the process by `signal`'s default action.
[[noreturn]] inline void end_by(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr); // it arrives here
    std::_Exit(128 + signal);
}

// Whether `later` is the stop `first` again, a quarter of a second at most after it: any signal
// sent by the process that sent the first, as timeout(1) sends its signal to the program and then
// to its process group, and as bash, when its terminal closes, sends a stopped job SIGHUP and then
// SIGTERM; or a second hang-up from anyone, as a terminal that closes sends one from the kernel and
// one from the shell. Ctrl-C comes from the kernel each time, and counts twice.
inline bool sent_again(const siginfo_t& first, std::chrono::steady_clock::time_point first_came,
                       const siginfo_t& later) {
    const bool by_one_process =
        later.si_code == SI_USER && first.si_code == SI_USER && later.si_pid == first.si_pid;
    const bool hung_up_twice = later.si_signo == SIGHUP && first.si_signo == SIGHUP;
    return (by_one_process || hung_up_twice) &&
           std::chrono::steady_clock::now() - first_came < std::chrono::milliseconds(250);
}

// The first signal asks to stop; the second ends the process.
[[noreturn]] inline void watch() {
    siginfo_t first{};
    std::chrono::steady_clock::time_point first_came;
    for (;;) {
        siginfo_t signal{};
        if (sigwaitinfo(&taken, &signal) < 0)
            continue;
        if (int none = 0; !caught.compare_exchange_strong(none, signal.si_signo)) {
            if (sent_again(first, first_came, signal))
                continue;
            end_by(signal.si_signo);
        }
        first = signal;
        first_came = std::chrono::steady_clock::now();
        const char stopped = 1;
        while (write(stop_pipe[1], &stopped, 1) < 0 && errno == EINTR) {
        }
    }
}
#endif

} // namespace stop_detail

// Takes the signals from now on, except one that was ignored when the program started, as a shell
// ignores SIGINT for a command that it runs in the background. Call it before any thread starts.
inline void catch_stop_signals() {
#ifdef _WIN32
    for (const int signal : stop_detail::stop_signals)
        if (std::signal(signal, stop_detail::note) == SIG_IGN)
            std::signal(signal, SIG_IGN);
#else
    for (const int signal : stop_detail::stop_signals)
        if (struct sigaction action{};
            sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            sigaddset(&stop_detail::taken, signal);
    if (pipe(stop_detail::stop_pipe) != 0)
        std::abort();
    for (const int end : stop_detail::stop_pipe)
        fcntl(end, F_SETFD, FD_CLOEXEC);
    pthread_sigmask(SIG_BLOCK, &stop_detail::taken, nullptr);
    std::thread(stop_detail::watch).detach();
#endif
}

// The signal that asked to stop, or 0.
inline int stop_signal() {
    return stop_detail::caught;
}

#ifndef _WIN32
// Waits until `descriptor` has `events`, or `milliseconds` pass (-1: for ever; a descriptor of -1
// waits for nothing else), and throws `stop_requested` once a stop has come, also one that came
// before. False where the time ran out; true also where poll failed, so that the read reports it.
inline bool wait_unless_stopped(int descriptor, short events, int milliseconds = -1) {
    pollfd waits[] = {{stop_detail::stop_pipe[0], POLLIN, 0}, {descriptor, events, 0}};
    int ready;
    while ((ready = poll(waits, 2, milliseconds)) < 0 && errno == EINTR) {
    }
    if (stop_signal() != 0 || waits[0].revents != 0)
        throw stop_requested();
    return ready != 0;
}
#endif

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
