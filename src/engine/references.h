// The two reference pictures and the place where a B picture is reconstructed. The encoding thread
// rotates them at every anchor; no sample is copied.
#pragma once

#include "engine/ref_frame.h"
#include "motion/estimator.h"

#include <array>
#include <optional>
#include <utility>

namespace zentra {

// How a reference's reconstruction stands to what the stream's decoders hold.
enum class reference_kind {
    none,    // there has been no such anchor
    exact,   // the same
    recoded, // the same, but not what the source's next pre-coded pictures were predicted from
    unknown  // the anchor was not reconstructed, or passed through without being decoded
};

class reference_set {
public:
    // Until there have been anchors, the references are black.
    [[nodiscard]] bool allocate(const allocator& heap, const picture_geometry& geometry) {
        if (!store_.allocate(heap, geometry, std::ssize(frames_)))
            return false;
        for (ref_frame& frame : frames_)
            store_.ref_buffer_alloc(frame);
        forward_ = {&frames_[1], &frames_[1]};
        backward_ = {&frames_[0], &frames_[0]};
        return true;
    }

    // The backward reference becomes the forward one, and the anchor takes its place, to be
    // reconstructed over the oldest. `source` stays in the queue while it is a reference.
    void rotate(const ref_frame& source) {
        std::swap(forward_, backward_);
        backward_.source = &source;
        backward_.kind = reference_kind::exact;
    }

    // Says how the anchor has turned out.
    void settle(reference_kind kind) { backward_.kind = kind; }

    reference_kind kind(direction_index direction) const { return of(direction).kind; }
    bool is_known(direction_index direction) const {
        return kind(direction) == reference_kind::exact ||
               kind(direction) == reference_kind::recoded;
    }

    // The samples from which a pre-coded picture is decoded.
    std::optional<const_plane_set> precoded_reference(direction_index direction) const {
        const reference& chosen = of(direction);
        if (chosen.kind == reference_kind::none)
            return std::nullopt;
        return (chosen.kind == reference_kind::exact ? chosen.recon : chosen.source)->view();
    }

    reference_picture forward_reference() const { return forward_.view(); }
    reference_picture backward_reference() const { return backward_.view(); }

    const ref_frame& recon_target(int picture_coding_type) const {
        return picture_coding_type == b_picture ? frames_[2] : *backward_.recon;
    }

private:
    struct reference {
        const ref_frame* source = nullptr;
        const ref_frame* recon = nullptr;
        reference_kind kind = reference_kind::none;

        reference_picture view() const { return {source->view(), recon->view()}; }
    };

    const reference& of(direction_index direction) const {
        return direction == forward ? forward_ : backward_;
    }

    frame_store store_;
    std::array<ref_frame, 3> frames_;
    reference forward_, backward_;
};

} // namespace zentra
