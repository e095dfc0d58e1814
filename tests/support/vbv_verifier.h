// The video buffering verifier of ISO/IEC 13818-2 annex C, for streams of frame pictures, MPEG-1
// included. It knows nothing but the stream's bytes.
//
// Where the pictures carry a vbv_delay, that gives the time at which each start code enters the
// buffer (C.3.1). Where all carry 0xFFFF, bits enter at the header's rate unless the buffer is full
// (C.3.2). Times are allowed to be off by one tick of 90 kHz, the precision of vbv_delay. The
// input rate gets a byte's time on top, for a delay taken before the padding of the header above.
#pragma once

#include "support/stream_parser.h"

#include <iosfwd>

namespace zentra::test {

enum class vbv_fault_kind {
    underflow, // a picture is not complete when it is due
    overflow,
    too_fast, // the vbv_delays need more than the header's bit rate
    too_slow, // MPEG-1 only: they need less, where the rate has to be constant
    malformed // nothing to verify, field pictures, or 0xFFFF among real delays
};

struct vbv_fault {
    vbv_fault_kind kind;
    size_t picture; // in coding order
    double bits;    // by how much
};

struct vbv_report {
    std::vector<vbv_fault> faults;
    bool has_delays = false;
    bool constant_rate = false; // the vbv_delays follow the header's rate, as far as that is exact
    std::vector<double> fullness_before, fullness_after; // bits, around each picture's removal

    bool ok() const { return faults.empty(); }
    int count(vbv_fault_kind kind) const;
};

// For `EXPECT_TRUE(report.ok()) << report`.
std::ostream& operator<<(std::ostream& out, const vbv_report& report);

// `peak_rate` stands in for the header's, which variable-rate MPEG-1 leaves unsaid.
vbv_report verify_vbv(std::span<const uint8_t> bytes, double peak_rate = 0);

} // namespace zentra::test
