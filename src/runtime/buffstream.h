// The library's own byte streams: one that collects in memory and one that passes calls through. A
// stream is used by one thread at a time.
#pragma once

#include "zentra_video.h"

#include <cstdint>
#include <memory>

namespace zentra {

// Closes and destroys the stream that `holder` holds, if any, and clears the holder.
void stream_close_destroy(buffstream*& holder, int32_t flag);

struct stream_deleter {
    void operator()(buffstream* stream) const { stream_close_destroy(stream, 0); }
};

// Owns one of the library's streams; never one of the host's.
using stream_ptr = std::unique_ptr<buffstream, stream_deleter>;

using text_printer = void (*)(const char* text);

// A memory stream stages bytes in one chunk of `size` bytes, and delivers them to a `destination`
// of the same size when the chunk is needed again. With a null destination that fails, so the chunk
// is all the stream can hold. The chunk is not cleared: pages that are never written cost no
// memory.
stream_ptr membuf_stream_new(uint8_t* destination, uint32_t size, text_printer error = nullptr);
// The same in a record of the caller's, which must be closed and not destroyed. Returns 0 or -1.
int membuf_stream_init(buffstream& stream, uint8_t* destination, uint32_t size, text_printer error);

// Makes `stream` forward its data operations to `inner`, and links the two. aux, close and destroy
// stay as they are. `stream.priv` must point to room for a pointer.
void passthru_stream_attach(buffstream& stream, buffstream& inner);

} // namespace zentra
