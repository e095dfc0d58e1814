/*
 * Moves framebuffers through a ring from the host to the encoder and back to the pool. put,
 * analysed, scheduled, encoded and finished are ring indices that trail each other in this order;
 * the host's calls advance the first three and consume_next the last two, on the encoding thread
 * if there is one. work_sem counts pictures handed over, free_sem framebuffers returned. After a
 * failure engine_status stays set and the consumer is no longer called, but the indices run on so
 * that drain can end.
 */
#include "engine/source_queue.h"

#include "runtime/numeric.h"

#include <algorithm>
#include <span>

namespace zentra {
namespace {

constexpr uint32_t rescan_interval_ms = 10;

void consume(source_queue& queue, bool flush) {
    const queue_consumer& consumer = queue.config.consumer;
    // `encoded` is already one past the picture in question, hence the index before it.
    if (queue.engine_status == ZENTRA_OK)
        queue.engine_status =
            consumer.schedule(consumer.instance, ring_wrap(queue.encoded - 1), flush);
}

void consume_next(source_queue& queue) {
    queue.encoded = ring_wrap(queue.encoded + 1);
    consume(queue, false);
    queue.finished = queue.encoded.load();
}

void drain(source_queue& queue) {
    while (queue.encoded != queue.scheduled)
        consume_next(queue);
    consume(queue, true);
}

void encode_thread_proc(source_queue& queue) {
    // One signal stands for one picture. The stop ends the loop, and drain then takes whatever
    // still waits without using the semaphore.
    while (queue.work_sem.wait() && !queue.stop) {
        consume_next(queue);
        if (queue.engine_status != ZENTRA_OK)
            queue.free_sem.release(); // the host may be waiting for a framebuffer in vain
    }
    drain(queue);
}

std::span<framebuffer> pool_of(source_queue& queue) {
    return std::span(queue.framebuffers).first(queue.count);
}

// The thread starts last, because it uses everything built before it. A failure therefore leaves
// none running when source_queue_init frees the parts.
bool build(source_queue& queue, const allocator& heap, const picture_geometry& geometry) {
    if (!queue.store.allocate(heap, geometry, queue.count))
        return false;
    for (framebuffer& fb : pool_of(queue))
        framebuffer_init(fb, queue.store);
    queue.analysis = analysis_create(heap, geometry.coded_width, geometry.coded_height);
    if (!queue.analysis)
        return false;
    // The work semaphore has room for the stop's signal beside a full queue.
    return !queue.config.threaded || (queue.work_sem.create(0, queue.count + 1) &&
                                      queue.free_sem.create(queue.count, queue.count) &&
                                      queue.encoding_thread.start<encode_thread_proc>(queue));
}

void enter(source_queue& queue, framebuffer& fb, uint32_t state) {
    // `puts` is not advanced here; source_queue_push does that.
    fb.frame_number = queue.puts;
    fb.state |= state;
    queue.ring[queue.put] = &fb;
    queue.put = ring_wrap(queue.put + 1);
}

int schedule_next(source_queue& queue) {
    queue.scheduled = ring_wrap(queue.scheduled + 1);
    if (queue.config.threaded)
        queue.work_sem.release();
    else
        consume_next(queue);
    // With a thread this is the status so far, so a failure in this picture may only show in a
    // later call.
    return queue.engine_status;
}

} // namespace

bool source_queue_init(source_queue& queue, const queue_config& config, const allocator& heap,
                       const picture_geometry& geometry) {
    queue.config = config;
    queue.count =
        std::min(config.delay_put_analysed + config.delay_analysed_scheduled + config.extra,
                 max_framebuffers);
    if (build(queue, heap, geometry))
        return true;
    source_queue_free(queue);
    return false;
}

framebuffer* source_queue_get_free(source_queue& queue) {
    // A signal does not promise a free buffer, as a failed engine sends them too. Hence the scan,
    // repeated until a buffer turns up or the status shows the failure.
    if (queue.config.threaded)
        queue.free_sem.wait();
    while (true) {
        for (framebuffer& fb : pool_of(queue)) {
            if (fb.state == 0) {
                fb.state = fb_taken;
                return &fb;
            }
        }
        // Without a thread nothing could free a buffer during a wait.
        if (!queue.config.threaded || queue.engine_status != ZENTRA_OK)
            return nullptr;
        os_sleep(rescan_interval_ms);
    }
}

void source_queue_give_back(source_queue& queue, framebuffer& fb) {
    // The reset comes before the state turns 0, because from then on the host may take the buffer.
    framebuffer_reset(fb);
    fb.state = 0;
    if (queue.config.threaded)
        queue.free_sem.release();
}

void source_queue_push(source_queue& queue, framebuffer& fb, uint32_t state) {
    enter(queue, fb, state);
    queue.puts = wrapping_add(queue.puts, 1);
}

int source_queue_advance(source_queue& queue) {
    int status = ZENTRA_OK;
    // With delays of 2 and 1, a put index of 5 brings analysed to 3 and scheduled to 2.
    while (ring_wrap(queue.put - queue.analysed) > queue.config.delay_put_analysed)
        queue.analysed = ring_wrap(queue.analysed + 1);
    while (ring_wrap(queue.analysed - queue.scheduled) > queue.config.delay_analysed_scheduled)
        status = schedule_next(queue);
    return status;
}

int source_queue_push_first(source_queue& queue, framebuffer& fb, uint32_t state) {
    const int ring_index = queue.put;
    enter(queue, fb, state);
    // All indices move past the picture, so the consumer is never called for it. Waiting pictures
    // would be passed over too, so the ring must have none. The next picture pushed gets the same
    // frame number.
    queue.finished = queue.encoded = queue.scheduled = queue.analysed = queue.put;
    return ring_index;
}

void source_queue_release(source_queue& queue, int ring_index) {
    // Emptying the slot makes a second release of the same index do nothing.
    if (framebuffer* fb = std::exchange(queue.ring[ring_wrap(ring_index)], nullptr))
        source_queue_give_back(queue, *fb);
}

int source_queue_flush(source_queue& queue) {
    analysis_flush(*queue.analysis);
    // Ends both delays. No signal is sent for the pictures this adds; drain finds them by
    // comparing encoded with scheduled, so it must precede the stop.
    queue.scheduled = queue.analysed = queue.put;
    source_queue_stop(queue);
    return queue.engine_status;
}

void source_queue_stop(source_queue& queue) {
    if (!queue.config.threaded)
        return drain(queue);
    // Set before the signal, or the woken thread could take it for another picture.
    queue.stop = true;
    queue.work_sem.release();
    queue.encoding_thread.join();
}

// The encoding thread must have ended. `count` is cleared last because pool_of needs it, and a
// second call then finds no framebuffers.
void source_queue_free(source_queue& queue) {
    analysis_free(queue.analysis);
    for (framebuffer& fb : pool_of(queue))
        framebuffer_free(fb);
    queue.store.reset();
    queue.work_sem.close();
    queue.free_sem.close();
    queue.count = 0;
}

} // namespace zentra
