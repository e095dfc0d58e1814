/*
 * Starts other programs through the shell and turns what they write into pictures, numbers or
 * text. A stream goes into a file in a scratch folder, run_command runs a program on it, and the
 * output is cut up by a picture format taken from the parsed headers or the caller, because raw
 * video names no size. Both decode functions end in verdict, which gathers a bad exit status or a
 * wrong number of pictures as complaints. The other callers of run_command throw when they get no
 * usable answer.
 */
#include "support/judges.h"

#include "support/scratch_folder.h"
#include "support/stream_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace zentra::test {
namespace {

const std::string ffmpeg = "ffmpeg -nostdin -v error ";

std::string pixel_format(const picture_format& format) {
    const std::string names[] = {"yuv420p", "yuv422p", "yuv444p"};
    return " -pix_fmt " + names[format.chroma_format - 1];
}

std::string size_text(const picture_format& format) {
    return std::to_string(format.width) + 'x' + std::to_string(format.height);
}

byte_string output_of(const std::string& command) {
    command_result result = run_command(command);
    if (result.status != 0)
        throw std::runtime_error(command + ": " + result.errors);
    // A plain return does not move a member of a local, so without std::move the whole output
    // would be copied.
    return std::move(result.output);
}

clip split_pictures(const byte_string& raw, const picture_format& format) {
    // Bytes that fill no whole picture are dropped: at 38016 bytes a picture, 100000 bytes give 2
    // pictures. A format of size 0 gives none, which avoids a division by zero.
    clip pictures = black(format, format.size() == 0 ? 0 : raw.size() / format.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        std::copy_n(&raw[i * format.size()], format.size(), pictures[i].samples.data());
    return pictures;
}

// Each PGM image has the coded size, and holds the two chroma planes side by side below the luma.
clip split_pgm_images(const byte_string& images, const picture_format& format) {
    clip pictures;
    for (size_t at = 0; at < images.size();) {
        const std::string header(&images[at], &images[std::min(at + 32, images.size() - 1)]);
        size_t width, height;
        int header_size;
        // %n stores the length read so far and is not part of sscanf's count, so 2 means that both
        // sizes were read. One whitespace byte parts the 255 from the samples, hence the + 1 here
        // and below.
        if (std::sscanf(header.c_str(), "P5 %zu %zu 255%n", &width, &height, &header_size) != 2 ||
            at + header_size + 1 + width * height > images.size())
            throw std::runtime_error("mpeg2dec wrote something that is no PGM image");

        const uint8_t* luma = &images[at + header_size + 1];
        // A 4:2:0 image is one and a half times as high as its luma, so 176x216 has 144 rows of
        // it; a 4:2:2 image is twice as high, so 176x288 has 144 too.
        const uint8_t* chroma =
            luma + width * (format.chroma_format != 1 ? height / 2 : height * 2 / 3);
        const uint8_t* planes[] = {luma, chroma, chroma + width / 2};
        picture& frame = pictures.emplace_back(format);
        // Rows lie the image's width apart, but only the format's width is copied: a picture 170
        // wide is coded 176 wide, and its 6 columns of padding stay behind.
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < format.plane_height(plane); ++y)
                std::copy_n(planes[plane] + y * width, format.plane_width(plane),
                            frame.row(plane, y));
        at += header_size + 1 + width * height;
    }
    return pictures;
}

// Structure 2 is a bottom field. A field pair has one, whichever field comes first, so this counts
// pairs and not fields.
size_t field_pairs(const parsed_stream& headers) {
    return std::ranges::count(headers.pictures, 2, &parsed_picture::picture_structure);
}

decoded verdict(clip pictures, std::string complaints, int status, const parsed_stream& headers) {
    if (status != 0)
        complaints += "exit status " + std::to_string(status) + '\n';
    // Two fields come out as one picture: 4 field pictures in 2 pairs should give 2.
    const size_t frames = headers.pictures.size() - field_pairs(headers);
    // No picture at all is a complaint even if the headers promise none, so that an empty stream
    // does not pass.
    if (pictures.empty() || pictures.size() != frames)
        complaints += std::to_string(pictures.size()) + " pictures came out of " +
                      std::to_string(frames) + '\n';
    return {std::move(pictures), std::move(complaints)};
}

} // namespace

command_result run_command(const std::string& command) {
    const scratch_folder folder;
    // The brackets make the redirections hold for the whole line. Errors go to a file because a
    // program blocked on a second, full pipe would never finish the output that is read here.
    std::FILE* pipe =
        popen(("(" + command + ") </dev/null 2>'" + folder.path("errors") + "'").c_str(), "re");
    if (!pipe)
        throw std::runtime_error("cannot start " + command);
    byte_string output, piece(1 << 16);
    while (const size_t size = std::fread(piece.data(), 1, piece.size(), pipe))
        output.insert(output.end(), piece.begin(), piece.begin() + size);
    // pclose waits for the program to end, so the errors are complete only after it.
    const int status = pclose(pipe);
    const byte_string errors = folder.read("errors");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::move(output),
            {errors.begin(), errors.end()}};
}

decoded ffmpeg_decode(std::span<const uint8_t> stream) {
    const parsed_stream headers = parse_stream_as_decoders(stream);
    const scratch_folder folder;
    // "explode" refuses every field pair, also one that decodes exactly and without a message.
    const std::string strictness = field_pairs(headers) ? "-xerror" : "-xerror -err_detect explode";
    // The pictures are numbered afresh, so that no guess about their times draws a complaint.
    const command_result run = run_command(ffmpeg + strictness + " -threads 1 -f mpegvideo -i '" +
                                           folder.write("stream", stream) +
                                           "' -vf setpts=N/TB -fps_mode passthrough -f rawvideo -");
    return verdict(split_pictures(run.output, headers.sequence.format), run.errors, run.status,
                   headers);
}

decoded mpeg2dec_decode(std::span<const uint8_t> stream) {
    const parsed_stream headers = parse_stream_as_decoders(stream);
    byte_string ended(stream.begin(), stream.end());
    if (!headers.has_end_code)
        ended.insert(ended.end(), {0, 0, 1, 0xB7});
    const scratch_folder folder;
    const command_result run =
        run_command("mpeg2dec -c -o pgmpipe '" + folder.write("stream", ended) + "'");
    // After exit status 0 mpeg2dec's messages are dropped, so only the number of pictures can
    // speak against the stream. Output that is no PGM image throws here instead of becoming a
    // complaint.
    return verdict(split_pgm_images(run.output, headers.sequence.format),
                   run.status == 0 ? "" : run.errors, run.status, headers);
}

std::string ffprobe_entries(std::span<const uint8_t> stream, const std::string& entries) {
    const scratch_folder folder;
    const byte_string listed =
        output_of("ffprobe -v error -f mpegvideo -i '" + folder.write("stream", stream) +
                  "' -show_entries " + entries + " -of csv=p=0");
    return {listed.begin(), listed.end()};
}

double ffmpeg_duration(std::span<const uint8_t> stream) {
    const std::string text = ffprobe_entries(stream, "packet=duration_time");
    double seconds = 0;
    // One number a line: strtod stops at the newline, so 0.04 and 0.06 on two lines add up to 0.1.
    // Text such as N/A converts nothing and throws; an empty list gives 0.
    for (const char* line = text.c_str(); *line != 0;) {
        char* end;
        seconds += std::strtod(line, &end);
        if (end == line || (*end != '\n' && *end != 0))
            throw std::runtime_error("ffprobe gave a duration that is no number: " + text);
        line = *end != 0 ? end + 1 : end;
    }
    return seconds;
}

std::string mpeg2dec_sequence(std::span<const uint8_t> stream) {
    const scratch_folder folder;
    const command_result run =
        run_command("mpeg2dec -v -o null '" + folder.write("stream", stream) + "'");
    std::istringstream report(run.errors);
    for (std::string line; std::getline(report, line);)
        if (const size_t found = line.find("SEQUENCE "); found != std::string::npos)
            return line.substr(found);
    throw std::runtime_error("mpeg2dec found no sequence header: " + run.errors);
}

double mpeg2dec_duration(std::span<const uint8_t> stream) {
    const scratch_folder folder;
    const command_result run =
        run_command("mpeg2dec -v -o null '" + folder.write("stream", stream) + "'");
    double rate = 0, fields = 0;
    std::istringstream report(run.errors);
    // Only the first rate is kept, while the numbers behind the word "fields" are added up.
    for (std::string word; report >> word;) {
        if (word == "fps" && rate == 0)
            report >> rate;
        else if (int count; word == "fields" && report >> count)
            fields += count;
    }
    if (run.status != 0 || rate <= 0)
        throw std::runtime_error("mpeg2dec gave no rate: " + run.errors);
    // A frame lasts two fields: 500 fields at 30 Hz take 500 / 60, or 8.33 seconds.
    return fields / (2 * rate);
}

byte_string ffmpeg_encode(const clip& source, const std::string& options,
                          const std::string& frame_rate) {
    byte_string raw;
    for (const picture& frame : source)
        raw.insert(raw.end(), frame.samples.begin(), frame.samples.end());
    const picture_format& format = source.at(0).format;
    const scratch_folder folder;
    // ffmpeg applies options to the file named after them, so the size and rate before -i describe
    // the raw input, and the caller's options behind it go to the encoder.
    return output_of(ffmpeg + "-f rawvideo" + pixel_format(format) + " -s " + size_text(format) +
                     " -r " + frame_rate + " -i '" + folder.write("source", raw) + "' -threads 1 " +
                     options + " -f rawvideo -");
}

clip footage(const picture_format& format, int count, const std::string& filters) {
    const std::string size = size_text(format);
    // Given as -s, the scaling would come after the filters, so with filters it has to lead their
    // chain.
    const std::string scaling = filters.empty()
                                    ? " -s " + size
                                    : " -vf scale=" + std::to_string(format.width) + ":" +
                                          std::to_string(format.height) + "," + filters;
    // The input is looped without end, so -frames:v is what stops ffmpeg.
    return split_pictures(output_of(ffmpeg +
                                    "-stream_loop -1 -i '" ZENTRA_FOOTAGE "' -an -frames:v " +
                                    std::to_string(count) + scaling + pixel_format(format) +
                                    " -fps_mode passthrough -f rawvideo -"),
                          format);
}

clip generated(const picture_format& format, int count, const std::string& source,
               const std::string& filters) {
    return split_pictures(output_of(ffmpeg + "-f lavfi -i " + source + " -frames:v " +
                                    std::to_string(count) +
                                    (filters.empty() ? "" : " -vf " + filters) +
                                    pixel_format(format) + " -f rawvideo -"),
                          format);
}

clip test_pattern(const picture_format& format, int count, const std::string& filters) {
    return generated(format, count, "testsrc2=size=" + size_text(format) + ":rate=25", filters);
}

} // namespace zentra::test
