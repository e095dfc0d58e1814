/*
 * Serves the statistics commands of a buffstream from up to eight C files. sidefile_stream_new
 * builds a sidefile and hands out its record, and the callbacks find their way back through priv.
 * sidefile_aux works on one channel's file and hands codes that it does not know to `inner`. Close
 * shuts the channels and may delete their files; destroy does so again, destroys `inner` and frees
 * the sidefile, so no callback may follow it.
 */
#include "runtime/sidefile_stream.h"

#include "runtime/numeric.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace zentra {
namespace {

constexpr uint32_t channel_count = 8;
constexpr size_t base_name_size = 2048;

struct sidefile {
    buffstream record{};
    buffstream* inner = nullptr;
    std::array<std::FILE*, channel_count> files{};
    char base_name[base_name_size]{};
    bool delete_on_close = false;
};

sidefile& sidefile_of(buffstream* stream) {
    return *static_cast<sidefile*>(stream->priv);
}

// The 16 spare bytes hold ".md", the digit and the zero: base name "pass" and channel 3 give
// "pass.md3".
auto file_name(const sidefile& side, uint32_t channel) {
    std::array<char, base_name_size + 16> name;
    std::snprintf(name.data(), name.size(), "%s.md%d", side.base_name, static_cast<int>(channel));
    return name;
}

bool open_channel(sidefile& side, uint32_t channel, const char* mode) {
    if (side.files[channel])
        return false;
    side.files[channel] = std::fopen(file_name(side, channel).data(), mode);
    return side.files[channel] != nullptr;
}

// Fails if buffered records could not be written; the channel is closed all the same.
bool close_channel(sidefile& side, uint32_t channel) {
    std::FILE* file = std::exchange(side.files[channel], nullptr);
    return !file || std::fclose(file) == 0;
}

// A file that does not exist counts as deleted. The flag makes close_channels also remove what is
// written later, on every channel.
bool delete_channel(sidefile& side, uint32_t channel) {
    if (side.files[channel])
        return false;
    std::remove(file_name(side, channel).data());
    side.delete_on_close = true;
    return true;
}

// Leaves the position as it was: at byte 100 of a file of 4096 bytes it stores 4096 and goes back
// to byte 100.
bool store_size(std::FILE* file, void* record) {
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return false;
    store_unaligned(record, static_cast<uint32_t>(std::ftell(file)));
    return std::fseek(file, position, SEEK_SET) == 0;
}

int32_t sidefile_aux(buffstream* stream, uint32_t channel, uint32_t code, void* record,
                     uint32_t size) {
    const auto result = [](bool succeeded) { return succeeded ? 0 : -1; };
    // Comes before the switch, so even a code meant for `inner` fails with a channel of 8 or
    // above.
    if (channel >= channel_count)
        return -1;
    sidefile& side = sidefile_of(stream);
    std::FILE* file = side.files[channel];
    switch (code) {
    case ZENTRA_STATS_OPEN_WRITE:
        return result(open_channel(side, channel, "wb"));
    case ZENTRA_STATS_OPEN_READ:
        return result(open_channel(side, channel, "rb"));
    case ZENTRA_STATS_CLOSE:
        return result(close_channel(side, channel));
    case ZENTRA_STATS_WRITE:
        return result(file && std::fwrite(record, 1, size, file) == size);
    case ZENTRA_STATS_READ:
        return result(file && std::fread(record, 1, size, file) == size);
    case ZENTRA_STATS_REWIND:
        return result(file && std::fseek(file, 0, SEEK_SET) == 0);
    case ZENTRA_STATS_DELETE:
        return result(delete_channel(side, channel));
    case ZENTRA_STATS_DELETE_ON_CLOSE:
        side.delete_on_close = true;
        return 0;
    case ZENTRA_STATS_SIZE:
        return result(file && record && store_size(file, record));
    default:
        return side.inner ? side.inner->aux(side.inner, channel, code, record, size) : -1;
    }
}

void close_channels(sidefile& side) {
    for (uint32_t channel = 0; channel < channel_count; ++channel) {
        // Closing comes first, since delete_channel refuses an open channel.
        close_channel(side, channel);
        if (side.delete_on_close)
            delete_channel(side, channel);
    }
}

void sidefile_close(buffstream* stream, int32_t flag) {
    sidefile& side = sidefile_of(stream);
    close_channels(side);
    if (side.inner)
        side.inner->close(side.inner, flag);
}

void sidefile_destroy(buffstream* stream) {
    // Frees the sidefile on return, once `inner` is gone; `stream` itself lies inside it.
    const std::unique_ptr<sidefile> side(&sidefile_of(stream));
    close_channels(*side);
    if (side->inner)
        side->inner->destroy(side->inner);
}

} // namespace

stream_ptr sidefile_stream_new(const char* base_name, buffstream* inner) {
    // On failure `inner` stays with the caller. A name of 2047 characters still leaves room for
    // the zero that strcpy adds.
    if (!base_name || !*base_name || std::strlen(base_name) >= base_name_size)
        return nullptr;
    auto* side = new (std::nothrow) sidefile;
    if (!side)
        return nullptr;
    side->record.aux = sidefile_aux;
    side->record.close = sidefile_close;
    side->record.destroy = sidefile_destroy;
    side->record.priv = side;
    side->inner = inner;
    std::strcpy(side->base_name, base_name);
    return stream_ptr(&side->record);
}

} // namespace zentra
