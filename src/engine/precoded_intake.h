// How a pre-coded picture gets from its put to the encoding thread: the host's thread reads its
// headers and stores its bytes in one of two FIFOs, where the encoding thread finds them at the
// head. Anchors and B pictures are each coded in the order of their puts, but not the two together.
#pragma once

#include "decoder/headers.h"
#include "mpeg/sequence.h"
#include "ratecontrol/plan_ring.h"
#include "runtime/fifo.h"
#include "runtime/printers.h"

#include <cstdint>
#include <optional>

namespace zentra {

struct source_queue;

// What travels with the picture. Its entry in the FIFO holds the host's bytes up to the picture's
// end, and then the decoder's padding.
struct raw_picture {
    uint32_t raw_offset = 0;    // of the picture start code in the entry
    uint32_t raw_remaining = 0; // bytes from there to the picture's end
    uint32_t raw_host_word = 0;
    uint32_t raw_info = 0;                      // see plan_ring.h
    std::optional<quantiser_matrices> matrices; // of a sequence header before it; may hold zeros
    std::optional<sequence_header> sequence;    // that header, with its extensions
    bool has_others_behind = false;             // pictures that are left out

    int type() const { return static_cast<int>(raw_info & raw_type_mask); }
    uint32_t raw_size() const; // of the entry
};

struct raw_fifos {
    fifo_ptr raw_fifo_ref, raw_fifo_B;

    fifo& of(const raw_picture& picture) const {
        return *(picture.type() == b_picture ? raw_fifo_B : raw_fifo_ref);
    }
};

// Each holds a full VBV buffer and the stream's rate for the queue's length. Fails with a message.
[[nodiscard]] bool raw_fifos_create(raw_fifos& fifos, const sequence_params& sequence,
                                    int framebuffer_count, const printers& print);

// Nothing if the record holds no I, P or B picture, or asks to be ignored. A picture ends where
// another begins, or a header above it, or an end code: kept, these would break the stream. The
// pictures behind it are left out, for the record holds one put's picture.
std::optional<raw_picture> scan_raw_picture(const raw_picture_record& record, bool pass_through);

// Waits for room as long as the encoding thread can make any. Fails once coding has stopped, and
// with a message if the bytes do not fit beside those of the pictures that must still wait.
[[nodiscard]] bool store_raw_picture(const raw_fifos& fifos, const raw_picture& picture,
                                     const uint8_t* bytes, const source_queue& queue,
                                     const printers& print);

} // namespace zentra
