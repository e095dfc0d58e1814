// Drives the public interface: `encode` for a whole clip in one call, and `encoder` for a test that
// makes each call itself. To set the number of bands, hold a scoped_machine (runtime/test_seams.h).
#pragma once

#include "support/clips.h"
#include "support/host.h"

#include <functional>
#include <map>

namespace zentra::test {

// A preset, at another size if one is given, with the search ranges of the usual speed level.
mpeg_v_settings preset(int32_t type, bool pal = true, int width = 0, int height = 0);

// A picture as the library takes and gives it without changing a sample: "I420", or "YuYv" for
// 4:2:2.
class picture_buffer {
public:
    explicit picture_buffer(const picture& from);
    picture_buffer(const picture_buffer&) = delete;

    picture to_picture() const;

    host_picture_buffer record; // describes the bytes, and can be lent to receive a picture

private:
    picture_format format_;
    byte_string bytes_;
};

// What goes with one put. The order of the extra list is taken care of.
struct put_extras {
    uint32_t flags = 0;                     // those that take no record
    std::map<uint32_t, void*> records = {}; // by their flag
};

// An instance, which is finished and freed at the end of its scope.
class encoder {
public:
    encoder(host& its_host, mpeg_v_settings settings, int32_t cpu_mode = ZENTRA_CPU_DETECT,
            int32_t time_code_offset = 0);
    ~encoder();
    encoder(const encoder&) = delete;

    // Null if zentraVideoNew refused.
    zentra_video* get() const { return instance_; }

    // `arguments` holds a pointer for each option that takes one, but for the statistics stream,
    // which is the host's.
    int32_t init(uint32_t options = 0, const std::map<uint32_t, const void*>& arguments = {});
    int32_t put(const picture& source, const put_extras& extras = {});
    void done(bool abort = false);

private:
    host& host_;
    zentra_video* instance_;
    bool needs_done_ = false;
};

struct encode_options {
    host_options host = {};
    int32_t cpu_mode = ZENTRA_CPU_DETECT;
    bool two_pass = false;
    bool reconstructions = false;
    uint32_t init_options = 0;
    std::map<uint32_t, const void*> init_arguments = {};
    // Called before each put, in both passes, with the picture's index.
    std::function<put_extras(int index)> extras = nullptr;
};

// Of the last pass that ran.
struct encoded {
    int32_t status = ZENTRA_OK; // the first other result of New (ZENTRA_FAILED), Init or a put
    byte_string bytes;
    std::vector<notice> notices;
    messages printed;
    clip reconstructions; // those that were filled, in display order
    uint32_t max_bitrate = 0;
    size_t allocations = 0, leaks = 0;

    // Also looks for what only shows in a message.
    bool ok() const { return status == ZENTRA_OK && printed.errors.empty() && leaks == 0; }
};

// Stops putting at the first put that fails.
encoded encode(const mpeg_v_settings& settings, const clip& source,
               const encode_options& options = {});

} // namespace zentra::test
