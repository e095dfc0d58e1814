// What a picture would take with every macroblock at the coarsest quantiser: a prior from its
// measures, corrected by what pictures of the same kind of video took there. Rate control records
// the pictures that came near it, and the planner asks, both on the encoding thread.
#pragma once

#include "mpeg/sequence.h"

#include <array>

namespace zentra {

// What a picture that came within half of the coarsest quantiser would have taken there, in bits,
// its model value and the macroblocks that the motion search found intra; 0 until one has.
struct coarsest_record {
    double bits = 0, model_value = 0;
    int intra_macroblocks = 0;
};

// Whether two measures of video, such as model values or priors, show video of one kind: whether
// they lie within a factor of the square root of 2 of each other. 0 is of a kind only with 0.
bool of_one_kind(double measure, double other);

// The latest record of each of a few kinds of video, newest first: two records are of one kind
// where their priors are.
struct coarsest_records {
    std::array<coarsest_record, 4> kinds{};

    bool empty() const { return kinds.front().bits <= 0; }
};

// What a picture of the type (its type_index) and model value, with `intra_macroblocks` that the
// motion search found intra, would take at the coarsest quantiser, before records correct it: what
// full-range noise would take at that model value, and the floor that each block of an intra
// macroblock, or each other macroblock of a P or B picture, takes however flat. Every macroblock of
// an I picture is intra. It overstates the I pictures of every kind of video, and a B picture of
// full-range noise only slightly, which the records correct.
double coarsest_prior(const sequence_params& seq, int type_index, double model_value,
                      int intra_macroblocks);

// The same at the rate of full-range noise, which no picture exceeds.
double coarsest_at_noise_rate(const sequence_params& seq, int type_index, double model_value,
                              int intra_macroblocks);

// What a P or B picture that took `bits` at a mean quantiser_scale of `scale_share` of the coarsest
// would have taken at the coarsest: its coefficients scaled by that share, which overstates them,
// and its floor as it was, since headers, vectors and the least of intra blocks take no fewer bits
// at a finer quantiser. An I picture's is scaled whole.
double coarsest_from(const sequence_params& seq, int type_index, double model_value,
                     int intra_macroblocks, double bits, double scale_share);

// Whether the records hold one of the kind of a picture of this model value and intra macroblocks.
bool holds_coarsest_kind(const coarsest_records& records, const sequence_params& seq,
                         int type_index, double model_value, int intra_macroblocks);

// Keeps a record of the type's in place of the one of its kind, or else of the oldest.
void keep_coarsest_record(coarsest_records& records, const sequence_params& seq, int type_index,
                          const coarsest_record& record);

// By how much the records put a picture of this model value beneath the prior or above it: as the
// record nearest in its prior says near its own measure, less and less further away, and not at
// all at twice or half its prior, so that a record of flat video is not carried to noise nor one
// of noise to footage. 1 where no record is near. `type_index` is that of the records' pictures.
double coarsest_correction(const coarsest_records& records, const sequence_params& seq,
                           int type_index, double model_value, int intra_macroblocks);

} // namespace zentra
