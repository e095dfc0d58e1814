// The queue between the host's thread, which puts pictures, and the encoding thread, which codes
// them. A ring holds the pictures in display order, and four indices mark how far they have come:
//
//     encoded <= scheduled <= analysed <= put
//
// The host's thread moves the last three and the encoding thread the first. Two semaphores hand
// over scheduled pictures one way and free framebuffers the other; there is no lock.
#pragma once

#include "engine/framebuffer.h"
#include "engine/pre_analysis.h"
#include "runtime/threads.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zentra {

inline constexpr int ring_size = 128;
inline constexpr int max_framebuffers = 24;

// Ring indices, and the distances between them, count modulo the ring's size.
constexpr int ring_wrap(int ring_index) {
    return ring_index & (ring_size - 1);
}

// Takes the picture at ring index `newest`, or with `flush` ends the stream after it. Returns the
// engine's status.
struct queue_consumer {
    int (*schedule)(void* instance, int newest, bool flush) = nullptr;
    void* instance = nullptr;
};

struct queue_config {
    queue_consumer consumer;
    bool threaded = true; // otherwise the host's thread does the coding, within its puts
    int delay_put_analysed = 0;
    int delay_analysed_scheduled = 0;
    int extra = 0; // framebuffers beyond those that the delays hold
};

struct source_queue {
    queue_config config;
    int count = 0;     // of framebuffers; 0 unless the queue is built
    frame_store store; // of the framebuffers
    std::array<framebuffer, max_framebuffers> framebuffers;
    std::array<framebuffer*, ring_size> ring{};
    host_ptr<pre_analysis> analysis;

    int puts = 0;
    int put = 1, analysed = 1;
    std::atomic<int> scheduled = 1, encoded = 1;
    std::atomic<int> finished = 1; // follows `encoded` once the scheduler has returned

    std::atomic<int> engine_status = ZENTRA_OK; // once it is anything else, nothing more is coded
    std::atomic<bool> stop = false;
    semaphore work_sem, free_sem;
    thread encoding_thread;
};

// Builds the queue and starts its thread. On failure nothing is left of it.
[[nodiscard]] bool source_queue_init(source_queue& queue, const queue_config& config,
                                     const allocator& heap, const picture_geometry& geometry);

// Null for an empty slot. Any index is valid.
inline framebuffer* source_queue_record(const source_queue& queue, int ring_index) {
    return queue.ring[ring_wrap(ring_index)];
}

// Whether the encoding thread has done all it can until the next picture is pushed.
inline bool source_queue_is_idle(const source_queue& queue) {
    return queue.finished == queue.scheduled;
}

// Waits for a free framebuffer. Null if coding has stopped and none will come.
framebuffer* source_queue_get_free(source_queue& queue);

// Returns a framebuffer that was taken and not pushed.
void source_queue_give_back(source_queue& queue, framebuffer& fb);

// Appends a picture. source_queue_advance then passes on those whose delays are over, and returns
// the engine's status if there were any.
void source_queue_push(source_queue& queue, framebuffer& fb, uint32_t state);
int source_queue_advance(source_queue& queue);

// Enters a picture that is already coded, ahead of the first put. Returns its ring index.
int source_queue_push_first(source_queue& queue, framebuffer& fb, uint32_t state);

// Empties a slot, if it holds a picture, and frees the framebuffer.
void source_queue_release(source_queue& queue, int ring_index);

// Has every picture analysed and coded and the stream ended. Returns the engine's status.
int source_queue_flush(source_queue& queue);

// Has the scheduled pictures coded and the stream ended, and joins the thread.
void source_queue_stop(source_queue& queue);

// After the stop: frees the memory and gives back the records of pictures that were never coded.
void source_queue_free(source_queue& queue);

} // namespace zentra
