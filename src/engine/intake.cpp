/*
 * Carries one put from the host's arguments to the source queue. put_frame gathers the records of
 * the extra list and ends early for a put that only converts, is decimated or finds the engine not
 * running; otherwise queue_picture takes a free framebuffer, fills it, has it analysed and pushes
 * it. Lent records move from the request into the framebuffer's cargo, so whoever holds them at an
 * exit gives them back. VBV requests instead wait in encoder.intake until a picture is queued to
 * carry them.
 */
#include "engine/intake.h"

#include "engine/encoder_context.h"
#include "runtime/host_list.h"
#include "runtime/numeric.h"

#include <utility>

namespace zentra {
namespace {

// Applied when the host passes no extra list. Clearing the higher bits keeps a record flag from
// making read_records look into a null list.
constexpr uint32_t flags_without_records = 0xFFF;
constexpr uint32_t output_flags = ZENTRA_PUT_SOURCE_OUT | ZENTRA_PUT_RECON_OUT;

using record_list = host_list<void*>; // extra_list, by put flag

// A put's records. Those in the cargo go back to the host wherever the put ends.
struct put_request {
    picture_cargo cargo;
    // Unlike the cargo's records, this pointer and the next own nothing, and no exit of the put
    // gives them back.
    const raw_picture_record* precoded = nullptr;
    analysis_record* analysis = nullptr;
};

// Without a record the earlier request stays, so one that came with a put that queued no picture
// still reaches the next picture.
void read_vbv_request(const vbv_target_record* record, std::optional<vbv_request>& request) {
    if (record)
        request = {static_cast<uint32_t>(record->count), record->level};
}

put_request read_records(record_list list, vbv_requests& vbv) {
    put_request request;
    picture_cargo& cargo = request.cargo;
    cargo.put_flags = list.flags;
    read_vbv_request(list.take<vbv_target_record>(ZENTRA_PUT_VBV_TARGET), vbv.target);
    read_vbv_request(list.take<vbv_floor_record>(ZENTRA_PUT_VBV_FLOOR), vbv.floor);
    cargo.source_output.reset(list.take<host_picture_buffer>(ZENTRA_PUT_SOURCE_OUT));
    cargo.recon_output.reset(list.take<host_picture_buffer>(ZENTRA_PUT_RECON_OUT));
    cargo.user_data.reset(list.take<user_data_record>(ZENTRA_PUT_USER_DATA));
    // Nothing uses this record; put_frame goes by the flag alone. The take is made for its effect
    // on the list, so keep it in its place among the others.
    list.take<vbv_level_record>(ZENTRA_PUT_VBV_LEVEL);
    request.precoded = list.take<raw_picture_record>(ZENTRA_PUT_PRECODED);
    request.analysis = list.take<analysis_record>(ZENTRA_PUT_ANALYSIS);
    // Copied by value: the two host words and the function pointer outlive the host's record,
    // which is not among those given back.
    if (const auto* callback = list.take<frame_callback_record>(ZENTRA_PUT_CALLBACK))
        cargo.callback = {0, {callback->host_word[0], callback->host_word[1]}, callback->callback};
    return request;
}

// The twin of a layout that is neither scaled nor clamped to studio range.
constexpr uint32_t studio_range_layout(uint32_t fourcc) {
    switch (fourcc) {
    case ZENTRA_FOURCC_BGRA:
    case ZENTRA_FOURCC_BGR4:
        return ZENTRA_FOURCC_R32C;
    case ZENTRA_FOURCC_BGR3:
        return ZENTRA_FOURCC_R24C;
    case ZENTRA_FOURCC_YUYV:
    case ZENTRA_FOURCC_YUY2:
        return ZENTRA_FOURCC_YUYV_RAW;
    case ZENTRA_FOURCC_UYVY:
        return ZENTRA_FOURCC_UYVY_RAW;
    default:
        return fourcc;
    }
}

// Works in a frame store of its own that is gone on return, so the queue, the decimation counter
// and the waiting VBV requests stay as they were. It needs no running engine, since put_frame
// comes here before it looks at the phase.
int convert_only(const encoder_context& encoder, const import_source& source, record_list list) {
    constexpr int largest_side = 1 << 19; // keeps the macroblock count within an int
    const sequence_params& sequence = encoder.sequence;
    // Both outputs are owned before the first check, so each return below gives them back.
    lent<host_picture_buffer> outputs[] = {
        lent<host_picture_buffer>(list.take<host_picture_buffer>(ZENTRA_PUT_SOURCE_OUT)),
        lent<host_picture_buffer>(list.take<host_picture_buffer>(ZENTRA_PUT_RECON_OUT))};
    if (!is_addressable(source, encoder.print))
        return ZENTRA_FAILED;
    // Two sides of 524,288 make 32,768 macroblocks each way, 2^30 in all, which an int still
    // holds.
    if (source.width <= 0 || source.width > largest_side || source.height <= 0 ||
        source.height > largest_side) {
        report_unconvertible(source, encoder.print);
        return ZENTRA_FAILED;
    }

    const picture_geometry geometry =
        derive_geometry(source.width, source.height, sequence.geometry.chroma_format, true);
    frame_store store;
    if (!store.allocate(encoder.heap, geometry, 1))
        return ZENTRA_FAILED;
    ref_frame frame;
    store.ref_buffer_alloc(frame);
    if (!take_picture(frame, {source.width, source.height}, source, sequence, encoder.print))
        return ZENTRA_FAILED;
    frame.planes[plane_y].height = source.height; // the padding is not the host's to receive

    int status = ZENTRA_OK;
    // A failure with one output does not stop the other from being tried; the status remembers it.
    for (auto& output : outputs)
        if (output &&
            !deliver_picture(std::move(output), frame, sequence, sequence.progressive_frame))
            status = ZENTRA_FAILED;
    return status;
}

// Counts down and drops the put that reaches zero. With input_decimation 4 the counter starts at 2
// (see reset_stream_state), so put 2 is dropped; put 3 reloads it with 4, and puts 6 and 10 are
// the next to go.
bool decimate(intake_state& intake, int input_decimation) {
    if (input_decimation <= 0)
        return false;
    if (intake.decimation_counter <= 0)
        intake.decimation_counter = input_decimation;
    return --intake.decimation_counter == 0;
}

// The values are those of the two flag bits that announce an order.
enum class field_order { unstated = 0, top_first = 1, bottom_first = 2, progressive = 3 };

// Dividing by the lower flag of the pair shifts that bit to position 0, so the flag must be a
// power of two with the bottom-first bit right above it. If it were 0x10, flags of 0x25 would give
// 2, bottom_first.
constexpr field_order order_in(uint32_t flags, uint32_t top_first_flag) {
    return static_cast<field_order>(flags / top_first_flag & 3);
}

void match_field_order(ref_frame& frame, const sequence_params& sequence, uint32_t put_flags) {
    const field_order stream = sequence.progressive_frame ? field_order::progressive
                               : sequence.top_field_first ? field_order::top_first
                                                          : field_order::bottom_first;
    // The put's own flags win over those of the sequence. If neither states an order, or the
    // picture is progressive, no shift is made.
    field_order picture = order_in(put_flags, ZENTRA_PUT_TOP_FIRST);
    if (picture == field_order::unstated)
        picture = order_in(sequence.video_flags, ZENTRA_VIDEO_TOP_FIRST);
    if (picture == stream)
        return;
    if (picture == field_order::top_first)
        shift_up(frame);
    else if (picture == field_order::bottom_first)
        shift_down(frame);
}

// Returns the picture's state bits, or nothing if it is refused.
std::optional<uint32_t> fill_planes(encoder_context& encoder, framebuffer& fb,
                                    const import_source& source, const raw_picture_record* record) {
    const uint32_t put_flags = fb.cargo.put_flags;
    // Without a pre-coded record, or if the scan finds nothing it can use, the put goes on below
    // as an ordinary picture.
    if (const auto raw =
            record ? scan_raw_picture(*record, encoder.raw_pass_through) : std::nullopt) {
        if (!store_raw_picture(encoder.stages->raw, *raw, record->data, encoder.queue,
                               encoder.print))
            return std::nullopt;
        if (raw->has_others_behind)
            encoder.print.wrn_printf("Pre-coded frame %d holds more than one picture, and only "
                                     "its first is taken",
                                     encoder.queue.puts);
        fb.cargo.raw = *raw;
        // Empty extents leave nothing inside, so the whole frame turns black. It gets its real
        // pixels when decide_macroblocks has the bytes decoded.
        blacken_outside(fb.frame, {}, {});
        return fb_precoded;
    }
    if (put_flags & ZENTRA_PUT_NO_DATA) {
        if (!encoder.intake.holds_a_picture) {
            encoder.print.err_printf(no_picture_to_repeat);
            return std::nullopt;
        }
        blacken_outside(fb.frame, {}, {});
        return fb_no_data;
    }
    if (!take_picture(fb.frame, fb.frame.extent(), source, encoder.sequence, encoder.print))
        return std::nullopt;
    match_field_order(fb.frame, encoder.sequence, put_flags);
    return fb_has_pixels;
}

void analyse(source_queue& queue, framebuffer& fb, uint32_t state, analysis_record* record) {
    analysis_verdict& verdict = fb.cargo.analysis_results;
    // A pre-coded or empty picture has only black planes at this point, so the analysis gets no
    // luma for it.
    const plane* luma = (state & fb_has_pixels) ? &fb.frame.planes[plane_y] : nullptr;
    // A delay of zero means that pre-analysis is off; the host's own record, if there is one, then
    // goes straight into the verdict.
    if (queue.config.delay_put_analysed > 0)
        analyse_frame(*queue.analysis, record, luma, &verdict);
    else if (record)
        analysis_apply(*record, verdict);
}

int queue_picture(encoder_context& encoder, const import_source& source, put_request& request) {
    source_queue& queue = encoder.queue;
    framebuffer* fb = source_queue_get_free(queue);
    if (!fb)
        return queue.engine_status;
    // Has to come before fill_planes, which reads put_flags from the framebuffer's cargo.
    fb->cargo = std::move(request.cargo);

    // put_frame has looked at the status already, but getting the framebuffer comes in between, so
    // it is read again before any work on the pixels.
    const auto state = queue.engine_status == ZENTRA_OK
                           ? fill_planes(encoder, *fb, source, request.precoded)
                           : std::nullopt;
    if (!state) {
        source_queue_give_back(queue, *fb);
        const int status = queue.engine_status;
        return status == ZENTRA_OK ? ZENTRA_FAILED : status;
    }

    // Taken only now that the picture is certain to be pushed. A refused picture returns above and
    // leaves the requests for the next one.
    fb->cargo.vbv = std::exchange(encoder.intake.vbv, {});
    if (*state & (fb_has_pixels | fb_precoded))
        encoder.intake.holds_a_picture = true;
    if (encoder.stages->planner->pass != second_pass)
        analyse(queue, *fb, *state, request.analysis);
    source_queue_push(queue, *fb, *state);
    return source_queue_advance(queue);
}

} // namespace

int put_frame(encoder_context& encoder, const import_source& host_source, uint32_t put_flags,
              void* const* extra_list) {
    import_source source = host_source;
    if (encoder.sequence.has_flag(ZENTRA_VIDEO_STUDIO_RANGE))
        source.fourcc = studio_range_layout(source.fourcc);
    if (!extra_list)
        put_flags &= flags_without_records;
    if ((put_flags & ZENTRA_PUT_CONVERT_ONLY) && (put_flags & output_flags))
        return convert_only(encoder, source, {put_flags, extra_list});

    // Comes before the checks below so that the lent records have an owner whichever of them ends
    // the put.
    put_request request = read_records({put_flags, extra_list}, encoder.intake.vbv);
    if (encoder.phase != encoder_phase::running)
        return ZENTRA_FAILED;
    if (decimate(encoder.intake, encoder.sequence.input_decimation))
        return ZENTRA_OK;
    if (const int status = encoder.queue.engine_status; status != ZENTRA_OK)
        return status;
    // Such a put queues no picture, yet a VBV target or floor that came with it is already stored
    // for the next one.
    if ((put_flags & ZENTRA_PUT_VBV_LEVEL) && !source.pixels)
        return ZENTRA_OK;
    return queue_picture(encoder, source, request);
}

} // namespace zentra
