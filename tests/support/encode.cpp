/*
 * Runs clips through the library's public calls and gathers what comes out. encode() makes one or
 * two passes; each builds a fresh host and encoder, goes through init, put_clip and done, and
 * reads the host's counters once the instance is freed. Only the statistics travel between passes.
 * picture_buffer converts between planar pictures and the library's layouts, for sources and
 * reconstructions alike.
 */
#include "support/encode.h"

#include <deque>

namespace zentra::test {
namespace {

constexpr int usual_speed_level = 16;

// put() lists the records in this order, not in that of the flags' values; a record under a flag
// missing here is not passed on.
constexpr uint32_t put_record_order[] = {
    ZENTRA_PUT_VBV_TARGET, ZENTRA_PUT_VBV_FLOOR, ZENTRA_PUT_SOURCE_OUT,
    ZENTRA_PUT_RECON_OUT,  ZENTRA_PUT_USER_DATA, ZENTRA_PUT_VBV_LEVEL,
    ZENTRA_PUT_PRECODED,   ZENTRA_PUT_ANALYSIS,  ZENTRA_PUT_CALLBACK};

// Calls visit(sample, its byte) for every sample of a 4:2:2 picture in the order Y, Cb, Y, Cr.
template <typename Picture, typename Byte, typename Visit>
void for_each_packed(Picture& frame, Byte* packed, Visit visit) {
    // Rows follow one another without padding, so `packed` runs on across them. Four samples of a
    // row take the bytes Y0 Cb0 Y1 Cr0 Y2 Cb1 Y3 Cr1.
    for (int y = 0; y < frame.format.height; ++y) {
        auto *luma = frame.row(0, y), *cb = frame.row(1, y), *cr = frame.row(2, y);
        for (int x = 0; x < frame.format.width; ++x, packed += 2) {
            visit(luma[x], packed[0]);
            visit((x % 2 == 0 ? cb : cr)[x / 2], packed[1]);
        }
    }
}

int32_t put_clip(encoder& instance, const clip& source, const encode_options& options,
                 std::deque<picture_buffer>& reconstructions) {
    int32_t status = ZENTRA_OK;
    for (size_t index = 0; index < source.size() && status == ZENTRA_OK; ++index) {
        put_extras extras = options.extras ? options.extras(index) : put_extras{};
        // A deque does not move its elements when it grows at the end, so the records already lent
        // stay valid.
        if (options.reconstructions)
            extras.records[ZENTRA_PUT_RECON_OUT] =
                &reconstructions.emplace_back(picture(source[index].format)).record;
        status = instance.put(source[index], extras);
    }
    return status;
}

encoded encode_pass(const mpeg_v_settings& settings, const clip& source,
                    const encode_options& options, uint32_t pass, statistics_stream& statistics) {
    // The host and the reconstructions are declared outside the encoder's scope and so outlive it:
    // the library calls into the one and is lent the other.
    host its_host(options.host);
    its_host.statistics = statistics;
    std::deque<picture_buffer> reconstructions;
    encoded result;
    // Stands if the instance could not be made.
    result.status = ZENTRA_FAILED;
    if (encoder instance(its_host, settings, options.cpu_mode); instance.get()) {
        result.status = instance.init(options.init_options | pass, options.init_arguments);
        if (result.status == ZENTRA_OK)
            result.status = put_clip(instance, source, options, reconstructions);
        instance.done();
        result.max_bitrate = zentraVideoGetMaxBitrate(instance.get());
    }

    statistics = its_host.statistics;
    result.bytes = std::move(its_host.output.bytes);
    result.notices = std::move(its_host.output.notices);
    result.printed = std::move(its_host.printed);
    result.allocations = its_host.allocations;
    // The encoder's scope has ended, so the instance is freed and whatever is still allocated
    // counts as a leak.
    result.leaks = its_host.live_allocations();
    for (const picture_buffer& buffer : reconstructions)
        if (buffer.record.flags & ZENTRA_RECORD_FILLED)
            result.reconstructions.push_back(buffer.to_picture());
    return result;
}

} // namespace

mpeg_v_settings preset(int32_t type, bool pal, int width, int height) {
    mpeg_v_settings settings;
    zentraVideoDefaults(&settings, type, pal);
    if (width > 0) {
        settings.horizontal_size = settings.display_horizontal_size = width;
        settings.vertical_size = settings.display_vertical_size = height;
        zentraVideoPerformance(&settings, ZENTRA_PERFORMANCE_FINE, usual_speed_level);
    }
    return settings;
}

picture_buffer::picture_buffer(const picture& from)
    : record{}, format_(from.format), bytes_(from.samples) {
    if (format_.width % 2 != 0)
        throw std::invalid_argument("these layouts need an even width");
    record.width = format_.width;
    record.height = format_.height;
    for (int plane = 0; plane < 3; ++plane) {
        // These point into bytes_, so a copied object would still describe the original's bytes;
        // hence copying is deleted.
        record.plane[plane] = bytes_.data() + format_.plane_offset(plane);
        record.stride[plane] = format_.plane_width(plane);
    }
    record.fourcc = ZENTRA_FOURCC_I420;
    if (format_.chroma_format == 2) {
        record.fourcc = ZENTRA_FOURCC_YUYV_RAW;
        record.stride[0] = 2 * format_.width;
        // Reads `from`, as packing overwrites the planar copy in bytes_. The size fits: with an
        // even width, 4:2:2 takes 2 * width * height bytes either way.
        for_each_packed(from, bytes_.data(), [](uint8_t sample, uint8_t& byte) { byte = sample; });
    }
}

picture picture_buffer::to_picture() const {
    picture result(format_);
    if (format_.chroma_format == 2)
        for_each_packed(result, bytes_.data(),
                        [](uint8_t& sample, uint8_t byte) { sample = byte; });
    else
        result.samples = bytes_;
    return result;
}

encoder::encoder(host& its_host, mpeg_v_settings settings, int32_t cpu_mode,
                 int32_t time_code_offset)
    : host_(its_host), instance_(zentraVideoNew(its_host.get_callback(), &settings, 0, cpu_mode,
                                                time_code_offset, 0)) {}

encoder::~encoder() {
    // Covers a scope left without a call to done, also after a failed init, for init sets the flag
    // before its call.
    if (needs_done_)
        done(true);
    if (instance_)
        zentraVideoFree(instance_);
}

int32_t encoder::init(uint32_t options, const std::map<uint32_t, const void*>& arguments) {
    // The words go in the order of their options' values, which is the map's.
    std::map<uint32_t, const void*> all = arguments;
    // The cast comes before the pointer turns into void*, as the base may lie at another address
    // than the whole object. emplace keeps an entry that the caller gave.
    if (options & ZENTRA_INIT_STATS_STREAM)
        all.emplace(ZENTRA_INIT_STATS_STREAM, static_cast<buffstream*>(&host_.statistics));
    std::vector<uintptr_t> words;
    for (const auto& [option, pointer] : all) {
        // An argument switches its option on, so callers need not name it twice.
        options |= option;
        words.push_back(reinterpret_cast<uintptr_t>(pointer));
    }
    needs_done_ = true;
    return zentraVideoInit(instance_, &host_.output, options, words.data());
}

int32_t encoder::put(const picture& source, const put_extras& extras) {
    uint32_t flags = extras.flags;
    std::vector<void*> list;
    for (const uint32_t flag : put_record_order) {
        if (extras.records.contains(flag)) {
            flags |= flag;
            list.push_back(extras.records.at(flag));
        }
    }
    list.push_back(nullptr); // a null list would switch the higher flags off

    const picture_buffer pixels(source);
    const host_picture_buffer& layout = pixels.record;
    return zentraVideoPutFrame(instance_, layout.plane[0], layout.stride[0], layout.width,
                               layout.height, layout.fourcc, flags, list.data());
}

void encoder::done(bool abort) {
    zentraVideoDone(instance_, abort);
    needs_done_ = false;
}

encoded encode(const mpeg_v_settings& settings, const clip& source, const encode_options& options) {
    statistics_stream statistics;
    if (!options.two_pass)
        return encode_pass(settings, source, options, 0, statistics);
    // The second pass starts from the statistics that the first one left. If the first printed an
    // error or leaked, even with status OK, its own result is returned instead.
    const encoded first =
        encode_pass(settings, source, options, ZENTRA_INIT_FIRST_PASS, statistics);
    return first.ok() ? encode_pass(settings, source, options, ZENTRA_INIT_SECOND_PASS, statistics)
                      : first;
}

} // namespace zentra::test
