/*
 * Implements a stream that collects bytes in memory and the forwarding that puts one stream in
 * front of another. In the memory stream, a request lends room behind the staged bytes, confirm
 * adds to them, and deliver moves them to the destination once the room is needed, on a query for
 * the delivered count, or at close. The forwarding functions find the inner stream through priv on
 * each call, while notifications travel the other way through outer.
 */
#include "runtime/buffstream.h"

#include "runtime/numeric.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zentra {
namespace {

struct membuf {
    uint8_t* destination;
    uint32_t size; // of the destination and of the chunk
    std::unique_ptr<uint8_t[]> chunk;
    // Bytes already in the destination; the next delivery goes behind them.
    uint32_t delivered = 0;
    // Confirmed bytes at the front of the chunk that are not yet delivered.
    uint32_t staged = 0;
};

membuf& membuf_of(buffstream* stream) {
    return *static_cast<membuf*>(stream->priv);
}

// Returns whether the chunk is empty afterwards.
bool deliver(membuf& memory) {
    if (memory.staged == 0)
        return true;
    // Delivery is all or nothing. With size 100, 60 delivered and 50 staged, only 40 fit, so
    // nothing is copied and the 50 stay staged. Comparing with the difference avoids a sum that
    // could wrap around.
    if (!memory.destination || memory.staged > memory.size - memory.delivered)
        return false;
    std::memcpy(memory.destination + memory.delivered, memory.chunk.get(), memory.staged);
    memory.delivered += memory.staged;
    memory.staged = 0;
    return true;
}

uint32_t membuf_chunk_size(buffstream* stream) {
    return membuf_of(stream).size;
}

uint32_t membuf_free(buffstream* stream) {
    return membuf_chunk_size(stream) - membuf_of(stream).staged;
}

uint8_t* membuf_request(buffstream* stream, uint32_t size) {
    membuf& memory = membuf_of(stream);
    // Delivers only if the room behind the staged bytes is too small. With size 100 and 30 staged,
    // a request for 70 gets chunk + 30; one for 71 first delivers the 30 and gets the start of the
    // chunk.
    if (size > memory.size || (size > membuf_free(stream) && !deliver(memory)))
        return nullptr;
    return memory.chunk.get() + memory.staged;
}

uint32_t membuf_confirm(buffstream* stream, uint32_t size) {
    // The size is not checked here: it must not exceed what the last request granted, or staged
    // would pass the chunk's end.
    membuf_of(stream).staged += size;
    return size;
}

uint32_t membuf_write(buffstream* stream, uint8_t* bytes, uint32_t size) {
    uint8_t* room = membuf_request(stream, size);
    if (!room) {
        membuf_of(stream).staged = 0;
        return 0;
    }
    std::memcpy(room, bytes, size);
    return membuf_confirm(stream, size);
}

int32_t membuf_aux(buffstream* stream, uint32_t, uint32_t code, void* record, uint32_t size) {
    membuf& memory = membuf_of(stream);
    // Staged bytes are delivered first, so the count includes them. If that fails the record stays
    // untouched, and the result is 0 all the same.
    if (code == ZENTRA_AUX_BYTES_DELIVERED && record && size == sizeof(uint32_t) && deliver(memory))
        store_unaligned(record, memory.delivered);
    return 0;
}

void membuf_close(buffstream* stream, int32_t) {
    if (!stream->priv)
        return;
    deliver(membuf_of(stream));
    delete &membuf_of(stream);
    // The null pointer makes a second close do nothing, which membuf_destroy relies on when the
    // stream was closed before. The other operations need priv and must not follow a close.
    stream->priv = nullptr;
}

void membuf_destroy(buffstream* stream) {
    membuf_close(stream, 0);
    delete stream;
}

int report(text_printer error, const char* text) {
    if (error)
        error(text);
    return -1;
}

// Calls the same slot of the inner stream.
template <auto Slot, typename... Arguments>
auto forward(buffstream* stream, Arguments... arguments) {
    // priv points to storage that holds the pointer; it is not itself the inner stream.
    buffstream* inner = load_unaligned<buffstream*>(stream->priv);
    return (inner->*Slot)(inner, arguments...);
}

uint32_t notify_outer(buffstream* stream) {
    buffstream* outer = stream->outer;
    return outer->chain_notify ? outer->chain_notify(outer) : 0;
}

} // namespace

void stream_close_destroy(buffstream*& holder, int32_t flag) {
    if (!holder)
        return;
    holder->close(holder, flag);
    holder->destroy(holder);
    holder = nullptr;
}

int membuf_stream_init(buffstream& stream, uint8_t* destination, uint32_t size,
                       text_printer error) {
    std::unique_ptr<membuf> memory(new (std::nothrow) membuf{destination, size, nullptr});
    if (!memory)
        return report(error, "Unable to allocate memory for memory buffstream");
    memory->chunk.reset(new (std::nothrow) uint8_t[size]);
    if (!memory->chunk) {
        char text[80];
        std::snprintf(text, sizeof text, "Unable to allocate memory for bitstream buffer=%d",
                      static_cast<int>(size));
        return report(error, text);
    }
    // The record is filled in only after both allocations succeeded, so a failure leaves the
    // caller's stream as it was. From here priv owns the membuf, and membuf_close frees it.
    stream = {.free = membuf_free,
              .request = membuf_request,
              .confirm = membuf_confirm,
              .write = membuf_write,
              .chunk_size = membuf_chunk_size,
              .aux = membuf_aux,
              .spare = [](buffstream*) { return uint32_t{0}; },
              .close = membuf_close,
              .destroy = membuf_destroy,
              .outer = nullptr,
              .chain_notify = nullptr,
              .chain_word = 1,
              .chain_op = nullptr,
              .priv = memory.release()};
    return 0;
}

stream_ptr membuf_stream_new(uint8_t* destination, uint32_t size, text_printer error) {
    std::unique_ptr<buffstream> stream(new (std::nothrow) buffstream{});
    // Until the set-up succeeds a plain unique_ptr holds the record, because stream_deleter would
    // call close and destroy slots that are still null.
    if (!stream || membuf_stream_init(*stream, destination, size, error) != 0)
        return nullptr;
    return stream_ptr(stream.release());
}

void passthru_stream_attach(buffstream& stream, buffstream& inner) {
    store_unaligned(stream.priv, &inner);
    stream.free = forward<&buffstream::free>;
    stream.request = forward<&buffstream::request, uint32_t>;
    stream.confirm = forward<&buffstream::confirm, uint32_t>;
    stream.write = forward<&buffstream::write, uint8_t*, uint32_t>;
    stream.chunk_size = forward<&buffstream::chunk_size>;
    stream.spare = forward<&buffstream::spare>;
    stream.chain_op = forward<&buffstream::chain_op>;

    // The inner stream's old links must be copied before they are replaced. A notification from
    // inner then reaches this stream through notify_outer and goes on to the former receiver.
    // Since inner keeps the address of this stream, the record must not move while they are
    // linked.
    stream.outer = inner.outer;
    stream.chain_notify = inner.chain_notify;
    stream.chain_word = inner.chain_word;
    inner.outer = &stream;
    inner.chain_notify = notify_outer;
}

} // namespace zentra
