/*
 * Finds the first picture in a host record, works out where its bytes begin and end, and copies
 * them with zero padding into the FIFO for its type. scan_raw_picture comes first: one
 * start_code_walk reads the headers up to the picture, then goes on to its end. store_raw_picture
 * takes the size and the choice of FIFO from the result, so it must be given the same bytes. It
 * may block, polling until there is room or coding has stopped.
 */
#include "engine/precoded_intake.h"

#include "decoder/decoder.h"
#include "engine/source_queue.h"
#include "runtime/numeric.h"

#include <algorithm>

namespace zentra {
namespace {

constexpr uint32_t retry_interval_ms = 1;

// Visits the start codes of a range. What follows each is read from a copy of the reader, so that a
// header which is cut short cannot hide the next code.
class start_code_walk {
public:
    explicit start_code_walk(std::span<const uint8_t> bytes) { bits_init(reader_, bytes); }

    // The next code's kind, or 0 at the end.
    uint32_t next() {
        const uint32_t code = bits_next_start_code(reader_);
        offset_ = static_cast<uint32_t>(reader_.next - reader_.start);
        if (code == 0)
            return 0;
        // The search stops behind the code, so the code's length comes off to give the offset of
        // its first byte. At the end there is no code, and the offset stays where the search
        // stopped.
        offset_ -= start_code_bytes;
        bits_consume_word(reader_);
        return start_code_kind(code);
    }

    void read(void (*read_header)(decoder_bit_reader&, decoder_headers&)) {
        decoder_bit_reader fields = reader_;
        read_header(fields, headers);
    }

    // Of that code, or of the end.
    uint32_t offset() const { return offset_; }

    decoder_headers headers;

private:
    decoder_bit_reader reader_;
    uint32_t offset_ = 0;
};

void walk_to_picture(start_code_walk& walk, raw_picture& picture) {
    while (const uint32_t kind = walk.next()) {
        if (kind == kind_picture) {
            walk.headers.picture = {}; // a coding extension before it is another picture's
            return walk.read(read_picture_fields);
        }
        if (kind == kind_gop)
            walk.read(read_gop_fields);
        if (kind == kind_extension)
            walk.read(read_extension);
        if (kind == kind_sequence_header) {
            walk.read(read_sequence_header);
            picture.matrices = walk.headers.matrices.luma;
        }
    }
}

// Expects the walk just behind the first picture code, and leaves its offset at the code that ends
// the picture. Extensions are read because is_frame() depends on them: a field picture takes in
// one more picture code, its second field, and the one after that ends it.
void walk_to_picture_end(start_code_walk& walk) {
    bool in_second_field = false;
    while (const uint32_t kind = walk.next()) {
        if (kind == kind_extension)
            walk.read(read_extension);
        else if (kind == kind_picture && !walk.headers.picture.is_frame() && !in_second_field)
            in_second_field = true;
        else if (!(kind & (kinds_within_picture | kind_other)))
            return;
    }
}

bool holds_a_picture(std::span<const uint8_t> bytes) {
    start_code_walk walk(bytes);
    while (const uint32_t kind = walk.next())
        if (kind == kind_picture)
            return true;
    return false;
}

uint32_t raw_info_of(const decoder_headers& headers, uint32_t record_flags, bool pass_through) {
    const picture_header& picture = headers.picture;
    uint32_t info = picture.picture_coding_type | picture.temporal_reference
                                                      << raw_temporal_reference_shift;
    if (picture.picture_coding_type == i_picture) {
        if (headers.gop.closed_gop || (pass_through && (record_flags & ZENTRA_RAW_CLOSED_GOP)))
            info |= raw_closed_gop;
        if (headers.gop.broken_link)
            info |= raw_broken_link;
    }
    return (record_flags & ZENTRA_RAW_DECODE) ? info | raw_always_decode : info;
}

// The outcome depends only on the pictures that were put, not on how far coding has come.
uint8_t* await_room(fifo& store, uint32_t size, const source_queue& queue) {
    while (true) {
        // Asked before the attempt: if the queue was idle already, a reserve that fails now would
        // not succeed by waiting.
        const bool drained = source_queue_is_idle(queue);
        if (queue.engine_status != ZENTRA_OK)
            return nullptr;
        uint8_t* room = fifo_reserve(store, size);
        if (room)
            return room;
        if (drained) {
            // stored_bytes gives the encoding thread pointers into the FIFO, so entries may move
            // only once that thread has nothing left to do.
            fifo_compact(store);
            return fifo_reserve(store, size);
        }
        os_sleep(retry_interval_ms);
    }
}

} // namespace

// Store, peek and release must agree on this sum: an offset of 30 and 1000 remaining bytes make
// 1030 plus the padding.
uint32_t raw_picture::raw_size() const {
    return raw_offset + raw_remaining + decoder_padding;
}

bool raw_fifos_create(raw_fifos& fifos, const sequence_params& sequence, int framebuffer_count,
                      const printers& print) {
    const int64_t rate =
        sequence.rate_control_mode == constant_rate ? sequence.bit_rate : sequence.max_bit_rate;
    const int64_t buffer_bytes = sequence.vbv_bits() / 8, bytes_a_second = (rate + 7) / 8;
    const int64_t reserve = std::min(buffer_bytes, bytes_a_second);
    int64_t capacity =
        buffer_bytes +
        to_int(static_cast<double>(bytes_a_second * framebuffer_count) / sequence.frame_rate);
    // At 8,000,000 bit/s, with a VBV buffer of 200,000 bytes and 10 framebuffers at 25 frames a
    // second, capacity is 200,000 + 400,000 and reserve 200,000. Four reserves exceed 600,000, so
    // capacity grows to 1,400,000.
    if (4 * reserve > capacity)
        capacity += 4 * reserve;

    const auto create = [&](fifo_ptr& made, const char* failure) {
        made = fifo_new(static_cast<uint32_t>(std::min<int64_t>(capacity, UINT32_MAX)),
                        static_cast<uint32_t>(reserve), 1);
        if (!made)
            print.err_printf(failure);
        return made != nullptr;
    };
    return create(fifos.raw_fifo_ref, "Cannot allocate memory for raw_fifo_ref") &&
           create(fifos.raw_fifo_B, "Cannot allocate memory for raw_fifo_B");
}

std::optional<raw_picture> scan_raw_picture(const raw_picture_record& record, bool pass_through) {
    if (!record.data || record.size <= 0 || (record.flags & ZENTRA_RAW_IGNORE))
        return std::nullopt;
    raw_picture picture;
    const std::span<const uint8_t> bytes(record.data, static_cast<size_t>(record.size));
    start_code_walk walk(bytes);
    walk_to_picture(walk, picture);
    // Taken after the walk, so that the extensions are in it. Without a sequence header it stays
    // empty, and preset_headers keeps the layout it knew.
    if (picture.matrices)
        picture.sequence = walk.headers.sequence;
    const int type = walk.headers.picture.picture_coding_type;
    if (type < i_picture || type > b_picture)
        return std::nullopt;

    picture.raw_offset = walk.offset();
    picture.raw_host_word = record.host_word;
    picture.raw_info = raw_info_of(walk.headers, record.flags, pass_through);
    walk_to_picture_end(walk);
    picture.raw_remaining = walk.offset() - picture.raw_offset;
    picture.has_others_behind = holds_a_picture(bytes.subspan(walk.offset()));
    return picture;
}

bool store_raw_picture(const raw_fifos& fifos, const raw_picture& picture, const uint8_t* bytes,
                       const source_queue& queue, const printers& print) {
    fifo& store = fifos.of(picture);
    const uint32_t size = picture.raw_size();
    if (uint8_t* entry = await_room(store, size, queue)) {
        // ends_in_stuffing demands zeros from the last macroblock to the end of the padding, so
        // the padding has to be written and not left as the FIFO had it.
        std::fill_n(std::copy_n(bytes, size - decoder_padding, entry), decoder_padding, 0);
        fifo_commit(store, size);
        return true;
    }
    if (queue.engine_status != ZENTRA_OK)
        return false;
    if (picture.type() == b_picture)
        print.err_printf("no free space in raw_fifo_B, requested");
    else
        print.err_printf("no free space in raw_fifo_ref, requested %d", static_cast<int>(size));
    return false;
}

} // namespace zentra
