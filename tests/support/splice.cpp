/*
 * Cuts a coded stream into frames at the offsets that the stream parser finds, and moves them from
 * coding to display order. The encoder then takes those frames, or plain pixels, through one list
 * of parts, with the coded bytes attached by the extras hook. The same cutting serves to extract
 * the slices of each frame.
 */
#include "support/splice.h"

#include "support/stream_parser.h"

#include <algorithm>

namespace zentra::test {
namespace {

constexpr int frame_structure = 3;

// Adds the bytes of all slices, without the stuffing behind them.
void append_slices(byte_string& slices, const byte_string& coded) {
    constexpr uint8_t prefix[] = {0, 0, 1};
    const auto next_code = [&](byte_string::const_iterator from) {
        return std::search(from, coded.end(), prefix, std::end(prefix));
    };
    // More than three bytes must remain, since at[3] is the code behind the prefix. With no
    // further prefix, next_code gives the end and the loop stops.
    for (auto at = next_code(coded.begin()); coded.end() - at > 3;) {
        const auto next = next_code(at + 4);
        if (at[3] >= 0x01 && at[3] <= 0xAF)
            slices.insert(slices.end(), at, next);
        // Also removes the leading zero of a longer start code: AB 00 00 00 01 leaves AB. The
        // slice's own code is not zero, so this never eats into a start code.
        while (!slices.empty() && slices.back() == 0)
            slices.pop_back();
        at = next;
    }
}

} // namespace

splice as_pixels(const clip& pictures) {
    splice parts;
    for (const picture& pixels : pictures)
        parts.push_back({pixels});
    return parts;
}

splice as_precoded(std::span<const uint8_t> stream, uint32_t raw_flags) {
    const parsed_stream headers = parse_stream(stream);
    splice parts;
    const auto end = headers.pictures.end();
    for (auto unit = headers.pictures.begin(); unit < end; ++unit) {
        const auto first = stream.begin() + unit->offset;
        // A B picture goes in front of the last part, which is the anchor coded before it but
        // shown after it. Coded I P B B grows as I, IP, IBP, IBBP. This is settled before the step
        // to a second field, so the first field's type decides.
        const bool leads_anchor = unit->type == 'B' && !parts.empty();
        // A first field at the very end goes alone.
        if (unit->picture_structure != frame_structure && unit + 1 < end)
            ++unit;
        parts.insert(parts.end() - leads_anchor,
                     {picture(headers.sequence.format),
                      {first, stream.begin() + unit->offset + unit->size},
                      raw_flags});
    }
    return parts;
}

splice operator+(splice first, const splice& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

encoded encode_splice(const mpeg_v_settings& settings, const splice& parts,
                      encode_options options) {
    clip pixels;
    for (const splice_part& part : parts)
        pixels.push_back(part.pixels);
    raw_picture_record record{};
    options.reconstructions = true;
    // Keeps the caller's own hook, which then chooses the flags itself. The single record is
    // refilled for each picture and outlives the encode call.
    options.extras = [&, further = options.extras](int index) {
        put_extras extras = further ? further(index) : put_extras{ZENTRA_PUT_NEVER_SKIP};
        const splice_part& part = parts[index];
        record = {part.raw_flags, 0, part.coded.data(), static_cast<int32_t>(part.coded.size()), 0};
        if (!part.coded.empty())
            extras.records[ZENTRA_PUT_PRECODED] = &record;
        return extras;
    };
    return encode(settings, pixels, options);
}

std::vector<byte_string> slice_bytes(std::span<const uint8_t> stream) {
    std::vector<byte_string> frames;
    // Both fields of a pair share one entry, and a frame without slices still gets an empty one.
    for (const splice_part& part : as_precoded(stream))
        append_slices(frames.emplace_back(), part.coded);
    return frames;
}

} // namespace zentra::test
