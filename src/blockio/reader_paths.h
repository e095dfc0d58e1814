// The operations that go into a frame reader's `get_mb`, `prepare_frame` and `convert_rows` slots.
// Each serves every source layout; frame_reader.h has their contracts.
#pragma once

#include "blockio/frame_reader.h"

namespace zentra::blockio {

// Straight from the source.
void get_mb_420_direct(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);
void get_mb_422_direct(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);
void get_mb_hd_direct(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);

// Straight from a source of half the width and half the height.
void get_mb_420_half(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);
void get_mb_411_half(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);

// Through a work buffer of cells.
void prepare_frame_411(const frame_reader& reader);
void get_mb_411_buffered(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);

// Through a work buffer of planes, whose rows follow each other without a gap.
inline constexpr int reader_row_gap = 0;
void convert_rows_hd(const frame_reader& reader, uint32_t first, uint32_t count);
void prepare_frame_hd(const frame_reader& reader);
void get_mb_hd_buffered(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);

} // namespace zentra::blockio
