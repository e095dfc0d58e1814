#include "motion/block_search.h"

#include <array>

namespace zentra {
namespace {

// Passes over positions whose mean is further from the block's than that of the last one measured.
class mean_filter {
public:
    mean_filter(const search_request& request, pre_test share)
        : map_(request.reference.mean_map + request.plane_offset), stride_(request.block.stride),
          both_fields_(request.block.rows == mb_size), wanted_((request.block.sum + 63) >> 7),
          threshold_(both_fields_ ? 511 : 255) {
        const int deviation = (static_cast<int>(request.block.deviation.sum) + 63) >> 7;
        const int base =
            share == pre_test::three_eighths ? (3 * deviation + 7) >> 3 : (3 * deviation + 3) >> 2;
        floor_ = both_fields_ ? base + 1 : (base + 2) >> 1;
    }

    bool admits(point at) {
        const uint8_t* means = map_ + at.y * stride_ + at.x;
        const int difference = std::abs(means[0] + (both_fields_ ? means[stride_] : 0) - wanted_);
        if (difference >= threshold_)
            return false;
        threshold_ = std::max(floor_, difference);
        return true;
    }

private:
    const uint8_t* map_;
    ptrdiff_t stride_;
    bool both_fields_;
    int wanted_, threshold_, floor_;
};

struct no_filter {
    no_filter(const search_request&, pre_test) {}
    bool admits(point) const { return true; }
};

template <const search_traits& Traits>
class integer_search {
public:
    integer_search(const search_context& context, const search_request& request)
        : request_(request), threshold_(context.threshold),
          sad_(request.block.rows == mb_size ? context.kernels.sad_limit_16
                                             : context.kernels.sad_limit_8),
          area_(request.bounds.around(request.centre, request.range)),
          filter_(request, Traits.maps), best_(request.centre) {
        use_plane(Traits.plane == spiral_plane::source ? request.reference.source
                                                       : request.reference.recon);
    }

    block_match run() {
        // A flat block matches anywhere. Its error may be that of the source picture.
        if (has_maps && static_cast<int>(request_.block.deviation.largest) < threshold_)
            return {best_ * 2, measure(best_, no_sad_limit)};

        walk_spiral();
        if constexpr (Traits.plane == spiral_plane::source) {
            use_plane(request_.reference.recon);
            best_error_ = measure(best_, no_sad_limit);
        }
        limit_ = best_error_;
        refine();
        return {best_ * 2, best_error_};
    }

private:
    static constexpr bool has_maps = Traits.maps != pre_test::none;

    void use_plane(const uint8_t* plane) { plane_ = plane + request_.plane_offset; }

    int measure(point at, int limit) const {
        const search_block& block = request_.block;
        return sad_(plane_ + at.y * block.stride + at.x,
                    {block.samples, block.stride, block.rows, limit});
    }

    // Of equal errors the first wins.
    void offer(point at) {
        const int error = measure(at, limit_);
        if (error < limit_) {
            limit_ = best_error_ = error;
            best_ = at;
            stalled_laps_ = 0;
        }
    }

    void offer_if_likely(point at) {
        if (filter_.admits(at))
            offer(at);
    }

    void walk_spiral() {
        const int reach = std::max(request_.range.x, request_.range.y);
        const int stall_limit = ((Traits.stall_eighths * reach + 7) >> 3) + Traits.stall_laps;
        const int good_enough = threshold_ * mb_size * request_.block.rows + Traits.bias;
        for (int lap = 1;; ++lap) {
            walk_lap<Traits.grid>(area_, request_.centre, lap,
                                  [this](point at) { offer_if_likely(at); });
            if (lap > reach || stalled_laps_++ > stall_limit || limit_ < good_enough)
                return;
            limit_ -= Traits.bias;
        }
    }

    void step(const std::array<point, 4>& directions, int distance) {
        const point from = best_;
        for (const point direction : directions)
            if (const point at = from + direction * distance; area_.contains(at))
                offer_if_likely(at);
    }

    void scan_window(point range) {
        const search_window window = area_.around(best_, range);
        for (int y = window.low.y; y <= window.high.y; ++y)
            for (int x = window.low.x; x <= window.high.x; ++x)
                offer({x, y});
    }

    void refine() {
        constexpr std::array<point, 4> diagonals = {{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
        constexpr std::array<point, 4> axes = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

        if (Traits.after == refinement::none)
            return;
        if (Traits.after == refinement::axial_1)
            return step(axes, 1);
        if (Traits.after == refinement::diagonal_directed)
            step(diagonals, 2);
        const point before = best_;
        step(axes, 2);
        const bool square = Traits.after == refinement::square || best_ == before;
        scan_window(square ? point{1, 1} : magnitudes(best_ - before) / 2);
    }

    const search_request& request_;
    const int threshold_;
    const sad_limit_fn sad_;
    const search_window area_;
    std::conditional_t<has_maps, mean_filter, no_filter> filter_;
    const uint8_t* plane_ = nullptr;
    point best_;
    int best_error_ = no_sad_limit;
    int limit_ = no_sad_limit; // the best error, less a bias for each lap since it was found
    int stalled_laps_ = 0;
};

// All nine positions are allowed: ties go to the centre, then to the axes.
block_match refine_inside(const kernel_table& kernels, const uint8_t* recon,
                          const sad_limit_desc& block, point centre) {
    constexpr std::array<point, 9> halfpel_offsets = {
        {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
    square_sads sads;
    kernels.sad_halfpel_square(locate(recon, block.stride, centre).samples, block, sads);
    block_match best;
    for (const point offset : halfpel_offsets)
        if (const int sad = sads[3 * (offset.y + 1) + offset.x + 1]; sad < best.sad)
            best = {centre + offset, sad};
    return best;
}

// Ties go to the first in line order.
block_match refine_at_edge(const kernel_table& kernels, const uint8_t* recon,
                           const sad_limit_desc& block, const search_window& allowed) {
    block_match best;
    for (int y = allowed.low.y; y <= allowed.high.y; ++y)
        for (int x = allowed.low.x; x <= allowed.high.x; ++x)
            if (const int sad = kernels.sad_halfpel(locate(recon, block.stride, {x, y}), block);
                sad < best.sad)
                best = {{x, y}, sad};
    return best;
}

template <const search_traits& Traits>
block_match block_search(const search_context& context, const search_request& request) {
    return integer_search<Traits>(context, request).run();
}

template <block_search_fn IntegerSearch>
block_match block_search_halfpel(const search_context& context, const search_request& request) {
    const point centre = IntegerSearch(context, request).at;
    const search_window allowed = request.bounds.in_half_samples().around(centre, {1, 1});
    const uint8_t* recon = request.reference.recon + request.plane_offset;
    const sad_limit_desc block{request.block.samples, request.block.stride, request.block.rows};
    return allowed.high - allowed.low == point{2, 2}
               ? refine_inside(context.kernels, recon, block, centre)
               : refine_at_edge(context.kernels, recon, block, allowed);
}

template <const search_traits& First, const search_traits&... Others>
block_search_fn select_among(const search_traits& traits, bool halfpel) {
    if constexpr (sizeof...(Others) > 0)
        if (&traits != &First)
            return select_among<Others...>(traits, halfpel);
    return halfpel ? block_search_halfpel<block_search<First>> : block_search<First>;
}

} // namespace

block_search_fn select_block_search(const search_traits& traits, bool halfpel) {
    return select_among<block_search_lattice8, block_search_lattice4_a, block_search_lattice4_b,
                        block_search_lattice4_c, block_search_checker_a, block_search_checker_b,
                        block_search_dense_maps, block_search_dense, block_search_dense48>(traits,
                                                                                           halfpel);
}

} // namespace zentra
