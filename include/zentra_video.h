/* zentraVideo: an MPEG-1 (ISO/IEC 11172-2) and MPEG-2 (ISO/IEC 13818-2) video encoder.
 *
 * A host fills an mpeg_v_settings record with zentraVideoDefaults, has it checked, and then calls
 *
 *     zentraVideoNew, zentraVideoInit, one put for each picture, zentraVideoDone, zentraVideoFree.
 *
 * The video elementary stream leaves through a buffstream record that the host provides.
 *
 * Threads. The host calls one instance from one thread at a time; instances are independent. From
 * Init to Done an encoding thread runs beside the host's. Each callback below says which of the two
 * calls it. No other thread of the library ever calls the host.
 *
 * Ownership. The library keeps no pointer beyond the call it was given in, unless the comment on
 * the record says so, and never frees memory of the host's.
 *
 * Layout. Records without pointers have the same bytes on every platform. Records with pointers
 * hold them at native width and alignment. Members named "reserved" have no effect.
 *
 * This header is valid C99 and C++. */
#ifndef ZENTRA_VIDEO_H
#define ZENTRA_VIDEO_H

#include <stddef.h>
#include <stdint.h>

#if !defined(ZENTRA_BUILDING_LIBRARY)
#define ZENTRA_API
#elif defined(_WIN32)
#define ZENTRA_API __declspec(dllexport)
#else
#define ZENTRA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results -------------------------------------------------------------------------------- */

enum {
    ZENTRA_OK = 0,
    ZENTRA_FAILED = 2,  /* the reason, where there is one to give, went to "err_printf" */
    ZENTRA_ABORTED = -1 /* returned by no call: an abort shows as ZENTRA_FAILED */
};

/* ---- Settings ------------------------------------------------------------------------------- */

/* Stream types: mpeg_type, and the presets of zentraVideoDefaults. */
enum {
    ZENTRA_TYPE_MPEG1 = 0, /* the host sets the size */
    ZENTRA_TYPE_VCD = 1,
    ZENTRA_TYPE_MPEG2 = 2, /* the host sets the size */
    ZENTRA_TYPE_SVCD = 3,
    ZENTRA_TYPE_DVD = 4,
    ZENTRA_TYPE_RESERVED_5 = 5, /* the validator refuses 5, 6 and 7 */
    ZENTRA_TYPE_RESERVED_6 = 6,
    ZENTRA_TYPE_RESERVED_7 = 7,
    ZENTRA_TYPE_DVB = 8,
    ZENTRA_TYPE_MICROMV = 9,
    ZENTRA_TYPE_DVHS = 10,
    ZENTRA_TYPE_ATSC = 11,
    ZENTRA_TYPE_ATSC_HDR = 12,
    ZENTRA_TYPE_DVD_MPEG1 = 13, /* the host sets the size */
    ZENTRA_TYPE_DVD_VR = 14,
    ZENTRA_TYPE_DVD_VR_MPEG1 = 15, /* the host sets the size */
    ZENTRA_TYPE_MPEG2_16 = 16,     /* 16 and 17: as ZENTRA_TYPE_MPEG2, with a VBV size of 112 */
    ZENTRA_TYPE_MPEG2_17 = 17,
    ZENTRA_TYPE_HDV_HD1 = 18,
    ZENTRA_TYPE_HDV_HD2 = 19,
    ZENTRA_TYPE_D10_25 = 20,
    ZENTRA_TYPE_D10_30 = 21,
    ZENTRA_TYPE_D10_40 = 22,
    ZENTRA_TYPE_D10_50 = 23,
    ZENTRA_TYPE_CABLELABS = 24, /* the host sets the size */
    ZENTRA_TYPE_HD_DVD = 25,
    ZENTRA_TYPE_SD_8MBIT = 26,
    ZENTRA_TYPE_BD_HDMV = 27,
    ZENTRA_TYPE_D10_25_ALT = 28, /* 28 to 31: second codes for 20 to 23 */
    ZENTRA_TYPE_D10_30_ALT = 29,
    ZENTRA_TYPE_D10_40_ALT = 30,
    ZENTRA_TYPE_D10_50_ALT = 31,
    ZENTRA_TYPE_XDCAM_1080_CBR_25 = 32,
    ZENTRA_TYPE_XDCAM_1080_VBR_17 = 33,
    ZENTRA_TYPE_XDCAM_1080_VBR_35 = 34,
    ZENTRA_TYPE_XDCAM_540_CBR_12 = 35,
    ZENTRA_TYPE_XDCAM_540_VBR_8 = 36,
    ZENTRA_TYPE_XDCAM_540_VBR_17 = 37,
    ZENTRA_TYPE_COUNT = 38
};

/* Values of profile and level. */
enum {
    ZENTRA_PROFILE_HIGH = 1,
    ZENTRA_PROFILE_MAIN = 4,
    ZENTRA_PROFILE_SIMPLE = 5,
    ZENTRA_PROFILE_422 = 7,

    ZENTRA_LEVEL_HIGH = 4,
    ZENTRA_LEVEL_HIGH_1440 = 6,
    ZENTRA_LEVEL_MAIN = 8,
    ZENTRA_LEVEL_LOW = 10,
    ZENTRA_LEVEL_UNLIMITED = 15 /* only with ZENTRA_PROFILE_422 */
};

/* Bits of video_flags. */
#define ZENTRA_VIDEO_SCENE_CHECK 0x10u  /* a P picture after a scene cut may become an I picture */
#define ZENTRA_VIDEO_PRE_ANALYSIS 0x20u /* look for cuts and flashes two pictures ahead */
#define ZENTRA_VIDEO_CLOSED_GOPS 0x40u
#define ZENTRA_VIDEO_LEADING_B 0x80u     /* the first GOP, too, opens with B pictures */
#define ZENTRA_VIDEO_NOISE_FILTER 0x100u /* adaptive noise filter of strength search_param */
#define ZENTRA_VIDEO_STUDIO_RANGE 0x200u /* take the host's sample levels as they are */
#define ZENTRA_VIDEO_VOBU_CHECK 0x10000u /* keep DVD-Video's object units for any stream type */
#define ZENTRA_VIDEO_TOP_FIRST 0x100000u /* the host's field order; both bits: progressive */
#define ZENTRA_VIDEO_BOTTOM_FIRST 0x200000u
#define ZENTRA_VIDEO_CONSTANT_SIZE 0x1000000u /* every picture has the same size (D10) */
#define ZENTRA_VIDEO_TIME_CODES 0x2000000u    /* time-code user data before every picture */

/* Set in vbv_margin when its other bits count bits, not percent: fewer than the buffer holds. */
#define ZENTRA_VBV_MARGIN_IN_BITS 0x80000000u

#pragma pack(push, 1)

/* Search ranges in pels and lines, and the f_codes that bound the vectors. */
typedef struct mpeg_motion_data {
    int32_t forw_hor_f_code, forw_vert_f_code;
    int32_t sxf, syf;
    int32_t back_hor_f_code, back_vert_f_code;
    int32_t sxb, syb;
} mpeg_motion_data;

/* Every coding parameter of a stream: 877 bytes, without padding. Members that carry the name of a
 * syntax element take its values. Tables of three are indexed 0 for I, 1 for P, 2 for B. */
typedef struct mpeg_v_settings {
    int32_t mpeg_type;     /* ZENTRA_TYPE_* */
    int32_t pulldown_flag; /* 0 none; 1, 2, 4, 5 3:2 pulldown; 6, 7 25 Hz shown at 50 Hz */
    int32_t constrained_parameters_flag;
    int32_t i_frame_distance; /* N, the GOP length: 1 to 128 */
    int32_t p_frame_distance; /* M, the anchor distance: 1 to 8 */
    int32_t drop_frame_timecode;
    int32_t timestamp_frame_offset; /* pictures added to time stamps and time codes */
    int32_t gop_countdown;          /* close every n-th GOP; 0 off */
    int32_t field_conversion;       /* keep each picture's even rows, interpolate the odd ones */
    int32_t input_decimation;       /* drop every n-th picture that is put; 0 off */
    uint32_t video_flags;           /* ZENTRA_VIDEO_* */
    int32_t fieldpic;               /* accepted, but pictures are always coded as frames */
    int32_t aspect_ratio;
    int32_t frame_rate_code; /* 1 to 8: 23.976, 24, 25, 29.97, 30, 50, 59.94, 60 Hz */
    double frame_rate;       /* for the host's information; not read */
    double bit_rate;         /* bit/s of constant-rate coding */
    double max_bit_rate;     /* peak bit/s of the other modes */
    uint8_t reserved_80[4];
    int32_t vbv_buffer_size;  /* units of 16,384 bits; 0 derives it */
    int32_t constant_bitrate; /* if 0: variable rate, or constant quantiser at avg_bit_rate 0 */
    int32_t const_quant;      /* one quantiser, or those for I, P and B in bytes 1, 2 and 3 */
    int32_t write_sequence_header; /* repeat it before every GOP */
    int32_t sequence_end_code;     /* write it at the end */
    int32_t profile;               /* ZENTRA_PROFILE_* */
    int32_t level;                 /* ZENTRA_LEVEL_* */
    int32_t progressive_sequence;
    int32_t chroma_format;           /* 1 4:2:0, 2 4:2:2; with 3, 4:4:4, no pixels can be put */
    int32_t min_gop_length;          /* pictures before a scene cut may open a new GOP */
    mpeg_motion_data motion_data[8]; /* 0 for P pictures, i for the i-th B picture of a run */
    uint8_t reserved_380[12];
    int32_t video_format;
    int32_t color_primaries;
    int32_t transfer_characteristics;
    int32_t matrix_coefficients;
    int32_t display_horizontal_size;
    int32_t display_vertical_size;
    int32_t write_sequence_display_extension;
    int32_t prefilter;        /* smoothing strength in the low four bits; 0 off */
    int32_t target_reduction; /* percent taken off every picture's bit target */
    int32_t load_intra_matrix;
    int32_t load_non_intra_matrix;
    int32_t dc_precision; /* 0 to 3 for 8 to 11 bits */
    int32_t topfirst;
    int32_t frame_pred_dct_tab[3];
    int32_t conceal_tab[3]; /* checked, but concealment vectors are never written */
    int32_t qscale_tab[3];
    int32_t intravlc_tab[3];
    int32_t altscan_tab[3];
    int32_t repeatfirst;
    int32_t progressive_frame;
    int32_t reserved_512[3];
    int32_t reaction_parameter; /* averaging period of variable rate in pictures; 0 means 200 */
    int32_t rc_weight_i;        /* starting quantiser factors in percent; 0 means 100 */
    int32_t rc_weight_p;
    int32_t rc_weight_b;
    int32_t reserved_540;
    int32_t fixed_vbv_delay;      /* write 0xFFFF as every vbv_delay; 0 at constant rate, else 1 */
    int32_t vbv_margin;           /* how far below full the buffer starts: 0 .. 99 percent */
    int32_t fill_percent;         /* variable rate: pad pictures to this share of their target */
    uint8_t intra_matrix[64];     /* raster order */
    uint8_t non_intra_matrix[64]; /* raster order */
    uint8_t reserved_684[128];
    int8_t performance;         /* search level 0 to 15 in bits 1 to 4, half-pel search in bit 0 */
    int32_t stuffing_unit_log2; /* 1 to 10: pad pictures to a multiple of 2^n bytes */
    int32_t svcd_user_blocks;   /* read only by the SuperVCD rules, which demand 1 */
    double avg_bit_rate;        /* bit/s of variable-rate coding */
    double min_bit_rate;
    int32_t statistics; /* send picture_stats_info */
    int32_t reserved_841;
    int32_t scene_detect; /* has no effect; see ZENTRA_VIDEO_SCENE_CHECK */
    int32_t search_param; /* threshold below which a macroblock is not searched */
    int32_t reserved_853;
    int32_t write_picture_display_extension;
    int32_t frame_centre_horizontal_offset;
    int32_t frame_centre_vertical_offset;
    int32_t horizontal_size;
    int32_t vertical_size;
} mpeg_v_settings;

#pragma pack(pop)

/* ---- Host callbacks ------------------------------------------------------------------------- */

typedef struct zentra_video zentra_video; /* an encoder instance */

typedef void* (*zentra_malloc_fn)(size_t size);
typedef void (*zentra_free_fn)(void* memory);
typedef void (*zentra_printf_fn)(const char* format, ...);
typedef void (*zentra_debug_fn)(zentra_video* instance, int32_t level, const char* format, ...);

/* Returns the host's function for a name, cast to zentra_function, or null for the default.
 *
 *     "malloc", "free"    zentra_malloc_fn, zentra_free_fn; give both or neither
 *     "err_printf", "wrn_printf", "inf_printf", "prg_printf"    zentra_printf_fn; default silent
 *     "dbg_printf"        zentra_debug_fn; default "inf_printf", gated by the profile key "Trace"
 *
 * The host's thread and the encoding thread may call these functions at the same time. Most
 * messages end without a line feed. */
typedef void (*zentra_function)(void);
typedef zentra_function (*zentra_get_callback_fn)(const char* name);

/* ---- Filling and checking settings ---------------------------------------------------------- */

/* Fills the whole record for a stream type, in the 625-line flavour if `pal` is nonzero and else in
 * the 525-line one. Returns a display name that the library owns, or null for a null record. */
ZENTRA_API const char* zentraVideoDefaults(mpeg_v_settings* settings, int32_t type, int32_t pal);

/* Modes of zentraVideoPerformance. */
enum {
    ZENTRA_PERFORMANCE_FINE = 0,   /* levels 0 (fastest) to 31; the presets use 16 */
    ZENTRA_PERFORMANCE_COARSE = 1, /* levels 0 to 31, starting from no search at all */
    ZENTRA_PERFORMANCE_RANGE = 2   /* the level is the search range per picture, in pels */
};

/* Trades speed for quality, and fills motion_data. Call it after any change to the size, M,
 * mpeg_type, level or constrained_parameters_flag. A null record is ignored. */
ZENTRA_API void zentraVideoPerformance(mpeg_v_settings* settings, int32_t mode, int32_t level);

/* Options of zentraVideoChkSettings. */
#define ZENTRA_CHECK_GENERIC_ONLY 0x1u /* skip the rules of the stream type */
#define ZENTRA_CHECK_ALL 0x2u          /* print every breach, not only the first */

/* A check returns ZENTRA_OK, ZENTRA_FAILED for a null record (with V165), or the code of the first
 * broken rule: one of these bases plus a small number for the parameter concerned. */
enum {
    ZENTRA_BREACH_VCD = 0x100,
    ZENTRA_BREACH_SVCD = 0x800,
    ZENTRA_BREACH_DVD = 0x4000,
    ZENTRA_BREACH_DVB = 0x12000,
    ZENTRA_BREACH_MICROMV = 0x13000,
    ZENTRA_BREACH_DVHS = 0x14000,
    ZENTRA_BREACH_ATSC = 0x15000,
    ZENTRA_BREACH_HDV = 0x16000,
    ZENTRA_BREACH_CABLELABS = 0x17000,
    ZENTRA_BREACH_XDCAM = 0x18000,
    ZENTRA_BREACH_D10 = 0x18500,
    ZENTRA_BREACH_HD_DVD = 0x19000,
    ZENTRA_BREACH_BD_HDMV = 0x19500,
    ZENTRA_BREACH_GENERIC = 0x20000 /* the rules of every type; MPEG-1 DVD borrows some codes */
};

/* Checks a record and prints a numbered message for a breach through "err_printf". */
ZENTRA_API int32_t zentraVideoChkSettings(zentra_get_callback_fn get_callback,
                                          const mpeg_v_settings* settings, uint32_t options);
/* The same with options 0, silently or not. */
ZENTRA_API int32_t zentraVideoCheckSettings(const mpeg_v_settings* settings);
ZENTRA_API int32_t zentraVideoCheckFirst(zentra_get_callback_fn get_callback,
                                         const mpeg_v_settings* settings);
/* The validator keeps no state: these always return 0 and an empty string. */
ZENTRA_API int32_t zentraVideoCheckNext(void);
ZENTRA_API const char* zentraVideoGetLastErrString(void);

/* ---- The output stream ---------------------------------------------------------------------- */

/* A byte stream. Of the host's output stream the library calls chunk_size, request, confirm and aux
 * only, from the encoding thread, and from the host's thread within Init and Done. Of a statistics
 * stream it calls aux only. Init refuses a stream that leaves one of these null. The host keeps
 * both alive until Done returns, and closes them itself.
 *
 * The library asks for a chunk of chunk_size bytes, fills its start and confirms that many; it does
 * so at least once a picture. The first call of confirm precedes any request and has a count of 0.
 * A null chunk, or a confirm that returns another count, fails the encode. */
typedef struct buffstream buffstream;
struct buffstream {
    uint32_t (*free)(buffstream* stream);
    uint8_t* (*request)(buffstream* stream, uint32_t size);
    uint32_t (*confirm)(buffstream* stream, uint32_t size);
    uint32_t (*write)(buffstream* stream, uint8_t* bytes, uint32_t size);
    uint32_t (*chunk_size)(buffstream* stream);
    int32_t (*aux)(buffstream* stream, uint32_t arg, uint32_t code, void* record, uint32_t size);
    uint32_t (*spare)(buffstream* stream);
    void (*close)(buffstream* stream, int32_t flag);
    void (*destroy)(buffstream* stream);
    buffstream* outer; /* this and the next three link layered streams */
    uint32_t (*chain_notify)(buffstream* stream);
    uint32_t chain_word;
    uint32_t (*chain_op)(buffstream* stream);
    void* priv; /* the implementation's own */
};

/* Notices sent to the output stream's aux. Its result is ignored, and a record lives for the call.
 * A start code is announced before it is written, with `arg` its position in the current chunk;
 * slices only as far as the encoding thread codes them itself. */
enum {
    ZENTRA_AUX_PICTURE_HEADER = 0x100, /* picture_header_info */
    ZENTRA_AUX_FIRST_SLICE = 0x101,
    ZENTRA_AUX_LAST_SLICE = 0x1AF,
    ZENTRA_AUX_USER_DATA = 0x1B2,       /* its first two bytes; null for a time code */
    ZENTRA_AUX_SEQUENCE_HEADER = 0x1B3, /* sequence_header_info */
    ZENTRA_AUX_EXTENSION = 0x1B5,
    ZENTRA_AUX_SEQUENCE_END = 0x1B7,
    ZENTRA_AUX_GOP_HEADER = 0x1B8,
    ZENTRA_AUX_PICTURE_END = 0xF0001,     /* picture_info, after the last byte is confirmed */
    ZENTRA_AUX_UNIT_START = 0xF0008,      /* picture_start_info or gop_start_info, by size */
    ZENTRA_AUX_BYTES_DELIVERED = 0xF0010, /* a query of memory streams; never sent to the host */
    ZENTRA_AUX_PICTURE_STATS = 0xF000001, /* picture_stats_info, if `statistics` is set */
    ZENTRA_AUX_VBV_FULLNESS = 0xF000002   /* vbv_fullness_info */
};

enum { ZENTRA_PICTURE_I = 1, ZENTRA_PICTURE_P = 2, ZENTRA_PICTURE_B = 3 };

typedef struct sequence_header_info {
    uint32_t mpeg_type;
    uint32_t frame_rate_code; /* of the settings; pulldown writes another */
    uint32_t bit_rate;
    uint32_t max_bit_rate;
    uint32_t pulldown;
    uint32_t vbv_buffer_size;
} sequence_header_info;

typedef struct picture_header_info {
    uint32_t picture_coding_type;
    uint32_t temporal_reference;
    uint32_t repeat_first_field;
    uint32_t vbv_delay; /* as computed, also where the header carries 0xFFFF */
    uint32_t top_field_first;
    uint32_t progressive_frame;
} picture_header_info;

/* Bits of header_flags. */
#define ZENTRA_HEADER_SEQUENCE 0x1u
#define ZENTRA_HEADER_GOP 0x2u
#define ZENTRA_HEADER_SCAN_INFO 0x4u
#define ZENTRA_HEADER_SEQUENCE_USER_DATA 0x8u
#define ZENTRA_HEADER_PICTURE_USER_DATA 0x10u

/* A unit is a picture with the headers before it. Times are in ticks of 27 MHz. */
typedef struct picture_info {
    uint32_t unit_size; /* bytes */
    uint16_t picture_coding_type;
    uint16_t header_flags;     /* ZENTRA_HEADER_* */
    uint16_t user_data_offset; /* in the unit: the end of the picture's headers and time code */
    uint16_t picture_offset;   /* in the unit: the picture start code */
    uint32_t i_display_delay;  /* of an I picture within its GOP, else 0 */
    uint64_t decode_time_stamp;
    uint64_t presentation_time_stamp;
} picture_info;

/* Sent before a unit: only the type and the two time stamps are set. */
typedef picture_info picture_start_info;

/* Follows the picture_start_info of an I picture. */
typedef struct gop_start_info {
    uint32_t forced;          /* 1 if a scene cut or the host asked for this GOP */
    uint32_t time_code_frame; /* the frame count in the GOP header's time code */
    uint32_t time_stamp_frame;
    uint32_t zero;
} gop_start_info;

/* In percent of the buffer, or in bits if vbv_margin counts bits. */
typedef struct vbv_fullness_info {
    int32_t start; /* before the picture leaves the buffer */
    int32_t end;   /* after */
    uint32_t zero[10];
} vbv_fullness_info;

/* PSNR in dB of Y, Cb and Cr. */
typedef struct picture_stats_info {
    uint32_t zero_0[10];
    double psnr[3];
    uint32_t zero_64[2];
    double average_psnr[3]; /* over the pictures so far */
    uint32_t zero_96[2];
} picture_stats_info;

/* ---- Two passes ----------------------------------------------------------------------------- */

/* Commands sent to a statistics stream's aux, with `arg` a channel 0 to 7 that behaves like a file.
 * WRITE and READ pass one vbrdata_record in `record` and its size in `size`, the others null and 0.
 * The result is 0, or -1 on failure; a short read or write is a failure. */
enum {
    ZENTRA_STATS_OPEN_WRITE = 0x100001, /* creates or empties the channel; fails if it is open */
    ZENTRA_STATS_OPEN_READ = 0x100002,  /* fails if it is open or does not exist */
    ZENTRA_STATS_CLOSE = 0x100003,
    ZENTRA_STATS_WRITE = 0x100004,
    ZENTRA_STATS_READ = 0x100005,
    ZENTRA_STATS_REWIND = 0x100006, /* this and the rest are never sent to a host's stream */
    ZENTRA_STATS_DELETE = 0x100007,
    ZENTRA_STATS_DELETE_ON_CLOSE = 0x100008,
    ZENTRA_STATS_SIZE = 0x100009
};

/* What the first pass learnt of one picture. Channel 0 holds the records in coding order, channel 1
 * in display order and with their allotments. */
typedef struct vbrdata_record {
    uint32_t picture_type;
    uint32_t closed_gop;
    uint32_t forced_type;
    uint32_t scene_flags;
    uint32_t frame_number;
    uint32_t model_value;
    uint32_t header_bits_per_mb;
    uint32_t activity;      /* square root */
    uint32_t complexity[3]; /* square roots: intra, one-directional, bidirectional */
    int32_t allotment;      /* bits */
} vbrdata_record;

/* ---- Pictures ------------------------------------------------------------------------------- */

#define ZENTRA_FOURCC(a, b, c, d)                                                                  \
    ((uint32_t)(a) | (uint32_t)(b) << 8 | (uint32_t)(c) << 16 | (uint32_t)(d) << 24)

/* Pixel layouts, for input and output unless marked. A planar input is one buffer: the luma plane,
 * then the two chroma planes at half its stride. A packed one may have a negative stride: row r of
 * the picture starts at buffer + r * stride, so a picture stored bottom up is put with a pointer to
 * its last row in memory. */
#define ZENTRA_FOURCC_I420 ZENTRA_FOURCC('I', '4', '2', '0')     /* planes Y, Cb, Cr */
#define ZENTRA_FOURCC_YV12 ZENTRA_FOURCC('Y', 'V', '1', '2')     /* planes Y, Cr, Cb */
#define ZENTRA_FOURCC_YUY2 ZENTRA_FOURCC('Y', 'U', 'Y', '2')     /* clamped to studio range */
#define ZENTRA_FOURCC_YUYV ZENTRA_FOURCC('Y', 'U', 'Y', 'V')     /* the same as YUY2 */
#define ZENTRA_FOURCC_YUYV_RAW ZENTRA_FOURCC('Y', 'u', 'Y', 'v') /* not clamped */
#define ZENTRA_FOURCC_UYVY ZENTRA_FOURCC('U', 'Y', 'V', 'Y')     /* clamped to studio range */
#define ZENTRA_FOURCC_UYVY_RAW ZENTRA_FOURCC('U', 'y', 'V', 'y') /* not clamped; input only */
#define ZENTRA_FOURCC_VUYA ZENTRA_FOURCC('V', 'U', 'Y', 'A')     /* input only */
#define ZENTRA_FOURCC_BGR3 ZENTRA_FOURCC('B', 'G', 'R', '3')     /* full range */
#define ZENTRA_FOURCC_BGR4 ZENTRA_FOURCC('B', 'G', 'R', '4')     /* full range */
#define ZENTRA_FOURCC_BGRA ZENTRA_FOURCC('B', 'G', 'R', 'A')     /* the same as BGR4 */
#define ZENTRA_FOURCC_R24C ZENTRA_FOURCC('R', '2', '4', 'C')     /* studio BGR3; input only */
#define ZENTRA_FOURCC_R32C ZENTRA_FOURCC('R', '3', '2', 'C')     /* BGR4 in studio range */
#define ZENTRA_FOURCC_R555 ZENTRA_FOURCC('R', '5', '5', '5')     /* output only */
#define ZENTRA_FOURCC_R565 ZENTRA_FOURCC('R', '5', '6', '5')     /* output only */

/* Put flags. The low four bits are a skip level, read from I and P pictures only: 0 lets the
 * encoder repeat pictures when it is starved of bits, and 1 to 4 make it repeat more and more. A
 * picture so repeated carries no user data, and its reconstruction is not delivered. An abort at
 * level 13 or 14 prints "Abort.", as a warning or an error, and fails the encode: from then on
 * every put returns ZENTRA_FAILED. */
#define ZENTRA_PUT_SKIP_MASK 0xFu
#define ZENTRA_PUT_NEVER_SKIP_ABORT_ON_VBV 13u /* abort when the buffer underflows */
#define ZENTRA_PUT_ABORT_RATHER_THAN_SKIP 14u
#define ZENTRA_PUT_NEVER_SKIP 15u
#define ZENTRA_PUT_TOP_FIRST 0x10u /* this picture's field order; both: progressive */
#define ZENTRA_PUT_BOTTOM_FIRST 0x20u
/* The buffer is not read, and the picture repeats the one before it; but as the last of two or more
 * B pictures in a row it repeats the one after it, the anchor that ends the run. Before the first
 * picture with data or coded bytes, and without a start picture, it is refused. */
#define ZENTRA_PUT_NO_DATA 0x100u
#define ZENTRA_PUT_LOW_PASS 0x200u    /* filter the picture horizontally */
#define ZENTRA_PUT_SCENE_CHECK 0x400u /* invert ZENTRA_VIDEO_SCENE_CHECK for this picture */
/* With an output record: only fills the one or two given. The list then holds nothing else. */
#define ZENTRA_PUT_CONVERT_ONLY 0x4000u

/* Each of these flags takes one pointer, which may be null, from extra_list, in this order. With a
 * null list all flags above 0xFFF are ignored. */
#define ZENTRA_PUT_VBV_TARGET 0x1000000u /* vbv_target_record */
#define ZENTRA_PUT_VBV_FLOOR 0x2000000u  /* vbv_floor_record */
#define ZENTRA_PUT_SOURCE_OUT 0x1000u    /* host_picture_buffer for the filtered source */
#define ZENTRA_PUT_RECON_OUT 0x2000u     /* host_picture_buffer for the reconstruction */
#define ZENTRA_PUT_USER_DATA 0x10000u    /* user_data_record */
#define ZENTRA_PUT_VBV_LEVEL 0x20000u    /* vbv_level_record; with a null buffer, queues nothing */
#define ZENTRA_PUT_PRECODED 0x40000u     /* raw_picture_record */
#define ZENTRA_PUT_ANALYSIS 0x100000u    /* analysis_record */
#define ZENTRA_PUT_CALLBACK 0x80000u     /* frame_callback_record */

/* Bits that the library sets in the flags of a record it was lent. */
#define ZENTRA_RECORD_FILLED 0x20u /* a picture was written into it */
#define ZENTRA_RECORD_DONE 0x100u  /* the record is the host's again */

/* Receives a picture. Lent to the library, with its planes, until ZENTRA_RECORD_DONE is set, which
 * happens exactly once on every path, on either thread and at the latest within Done. A record
 * larger than the coded picture is given back unfilled, and so is one with a plane whose rows would
 * reach more than 2^31 - 1 bytes beyond its first. */
typedef struct host_picture_buffer {
    int32_t width, height;
    uint32_t fourcc;
    uint32_t flags;
    uint8_t* plane[3]; /* in the layout's order; packed layouts use the first */
    uint32_t reserved;
    int32_t stride[3];
} host_picture_buffer;

/* User data. Bytes that hold a start-code prefix (00 00 01) anywhere are left out of the stream
 * whole, and no notice announces them. With a put, record and bytes are lent until `release` is
 * called or, if that is null, ZENTRA_RECORD_DONE is set: exactly once, on either thread and at the
 * latest within Done. Init copies the bytes and does neither. */
typedef struct user_data_record {
    uint32_t flags;
    void (*release)(struct user_data_record* record);
    int32_t length;
    const uint8_t* data;
} user_data_record;

typedef struct vbv_level_record {
    uint32_t reserved[2];
    int32_t level; /* accepted; has no effect */
} vbv_level_record;

/* Steers the buffer towards a level, or keeps it above one, over the next pictures. The levels of
 * the two count differently: a target is the buffer's size less its fullness, as in frame_report,
 * and a floor is the fullness itself. */
typedef struct vbv_target_record {
    uint32_t reserved;
    int32_t level; /* bits */
    int32_t count; /* pictures */
} vbv_target_record;
typedef vbv_target_record vbv_floor_record;

/* Bits of raw_picture_record's flags. */
#define ZENTRA_RAW_CLOSED_GOP 0x10u   /* passing through: this I picture opens a closed GOP */
#define ZENTRA_RAW_IGNORE 0x1000000u  /* code the put's pixels, not these bytes */
#define ZENTRA_RAW_DECODE 0x80000000u /* decode it even when passing through */

/* One coded picture, put in display order, with any sequence and GOP header before it. The put
 * copies the bytes. If they hold no I, P or B picture, the put's pixels are coded. The picture is
 * kept if it is near its bit target and plays in this stream as in its own; else it is coded again.
 * A picture that does not decode whole, or that decoders may play otherwise, is reported through
 * "wrn_printf", and so is one of another size, chroma format or syntax than the stream, which is
 * not decoded. Both fields of a pair go into one record; a further picture is left out, and
 * reported. */
typedef struct raw_picture_record {
    uint32_t flags;
    uint32_t reserved;
    const uint8_t* data;
    int32_t size;
    uint32_t host_word;
} raw_picture_record;

/* vbv_level follows rate control's plan of the buffer, which stops short of full; the decoder's
 * buffer, which vbv_fullness_info follows, may fill further at variable rate. */
typedef struct frame_report {
    uint32_t version; /* 3 */
    uint32_t host_word[2];
    uint32_t vbv_level;          /* the buffer's size less its planned fullness, in bits */
    uint32_t picture_bits;       /* without the headers before the picture */
    uint32_t picture_bits_total; /* with them */
    uint32_t picture_coding_type;
    uint32_t position_in_gop;   /* in display order */
    uint32_t i_position_in_gop; /* the same for the GOP's I picture */
    uint32_t coded_count;       /* pictures coded before this one */
    uint32_t gop_base;          /* display number of the GOP's first picture */
    uint32_t mean_quantiser;
    uint32_t activity;
    uint32_t complexity;
    uint32_t quality; /* an estimate of the signal-to-noise ratio in dB */
    uint32_t zero;
} frame_report;

/* The put copies this record. The encoding thread calls `callback` once the picture is coded. */
typedef struct frame_callback_record {
    uint32_t reserved;
    uint32_t host_word[2];
    void (*callback)(frame_report* report);
} frame_callback_record;

/* Values of forced_type. */
enum { ZENTRA_FORCE_NONE = 0, ZENTRA_FORCE_SCENE_CUT = 2, ZENTRA_FORCE_I = 3 };

/* Bits of scene_flags. */
#define ZENTRA_SCENE_CUT 0x1u
#define ZENTRA_SCENE_FLASH 0x2u
#define ZENTRA_SCENE_STRONG_CHANGE 0x4u /* only in vbrdata_record */

/* Bits of user_flags, which go with a forced I picture. */
#define ZENTRA_GOP_KEEP_COUNTDOWN 0x1u /* without it the new GOP is closed */
#define ZENTRA_GOP_AT_ONCE 0x2u        /* no B pictures before the I picture */
#define ZENTRA_GOP_RENUMBER 0x4u       /* the picture takes the number in bits 8 to 31 */

/* Requests for a picture, and the pre-analysis's verdict on it. The host's thread calls `callback`:
 * with ZENTRA_VIDEO_PRE_ANALYSIS two puts later or within Done, on a copy of the record; without it
 * within the put, on the record itself. A second pass ignores the record. */
typedef struct analysis_record {
    uint32_t reserved_0;
    void (*callback)(struct analysis_record* record);
    uint32_t host_word[2];
    uint32_t host_scene_flags; /* stand in for the verdict when the pre-analysis is off */
    uint32_t reserved_20[3];
    uint32_t forced_type; /* ZENTRA_FORCE_* */
    uint32_t user_flags;  /* ZENTRA_GOP_*; read only if the pre-analysis is on */
    uint32_t scene_flags; /* out: ZENTRA_SCENE_* */
    uint32_t strength;    /* out: how clear the verdict is */
} analysis_record;

/* The arguments of zentraVideoPutFrame as a record. */
typedef struct frame_info {
    const uint8_t* buffer;
    int32_t stride, width, height;
    uint32_t fourcc;
    uint32_t put_flags;
    uint32_t reserved;
    void (*release)(struct frame_info* info); /* called before the put returns; may be null */
} frame_info;

/* ---- Encoding ------------------------------------------------------------------------------- */

/* Values of cpu_mode. All but ZENTRA_CPU_PLAIN select the same SIMD kernels. */
enum {
    ZENTRA_CPU_DETECT = -1,
    ZENTRA_CPU_PLAIN = 0,
    ZENTRA_CPU_MMX = 1,
    ZENTRA_CPU_3DNOW = 2,
    ZENTRA_CPU_SSE = 3,
    ZENTRA_CPU_3DNOW_EXT = 4,
    ZENTRA_CPU_SSE2 = 5
};

/* Creates an instance, or returns null if memory is short or the settings are null or break a
 * generic rule. get_callback may be null. Only the optional settings dialog writes to `settings`.
 * time_code_offset is added, in pictures, to every time stamp. */
ZENTRA_API zentra_video* zentraVideoNew(zentra_get_callback_fn get_callback,
                                        mpeg_v_settings* settings, uint32_t unused,
                                        int32_t cpu_mode, int32_t time_code_offset,
                                        uint32_t reserved_word);

/* Options of zentraVideoInit. */
#define ZENTRA_INIT_NOISE_FILTER 0x2u /* as ZENTRA_VIDEO_NOISE_FILTER */
/* Pre-coded pictures are always kept, and not decoded unless their record has ZENTRA_RAW_DECODE;
 * the output records of one that is not decoded come back without ZENTRA_RECORD_FILLED. */
#define ZENTRA_INIT_PASS_THROUGH 0x10000000u
/* Two passes. With the files vbrdata.md0 and vbrdata.md1 in the working directory, a variable-rate
 * run is the second pass if a first has left vbrdata.md0 there, and else the first; a run at
 * constant rate or constant quantiser deletes both. The other two modes include
 * ZENTRA_INIT_STATS_STREAM, and so take the host's statistics stream. There, too, the channels have
 * the last word: a first pass that finds records runs as the second, and a second pass that finds
 * none runs as a single one. */
#define ZENTRA_INIT_MULTIPASS 0x800u
#define ZENTRA_INIT_FIRST_PASS 0x900u
#define ZENTRA_INIT_SECOND_PASS 0xF00u
#define ZENTRA_INIT_PASS_MASK 0xF00u

/* Each of these options takes one word from extra_args, in this order; the last two share one. */
#define ZENTRA_INIT_SKIP_ARGUMENT 0x10u       /* ignored */
#define ZENTRA_INIT_STATS_STREAM 0x100u       /* buffstream*, kept until Done */
#define ZENTRA_INIT_FORCED_TYPES 0x1000u      /* forced_type_entry*, kept until Done */
#define ZENTRA_INIT_START_PICTURE 0x2000u     /* start_picture* */
#define ZENTRA_INIT_USER_DATA_ONCE 0x10000u   /* user_data_record*, for the first sequence header */
#define ZENTRA_INIT_USER_DATA_ALWAYS 0x20000u /* user_data_record*, for every one */

/* Asks for an I picture. A list is in ascending order and ends with ZENTRA_FORCED_TYPES_END. The
 * picture becomes the I picture of a new GOP or, unless ZENTRA_GOP_AT_ONCE is set, a B picture that
 * leads up to it in a closed GOP. A pre-coded picture keeps its type, and one that is not an I
 * picture is reported through "wrn_printf". */
typedef struct forced_type_entry {
    uint32_t frame_number;
    uint32_t user_flags; /* ZENTRA_GOP_* */
} forced_type_entry;
#define ZENTRA_FORCED_TYPES_END 0xFFFFFFFFu

/* The last reference picture of a stream that this one continues, as a decoder holds it. Init
 * fails, naming the field, if vbv_level lies outside 0 .. the buffer's size, and it refuses a
 * picture that a put would refuse. */
typedef struct start_picture {
    uint32_t reserved_0[2];
    int32_t gop_offset;       /* pictures of the current GOP that are already coded */
    int32_t i_picture_offset; /* display position of that GOP's I picture */
    int32_t vbv_level;        /* the buffer's size less its fullness, in bits; 0 for the default */
    uint32_t reserved_20[3];
    int32_t width, height;
    uint32_t fourcc;
    uint32_t reserved_44;
    const uint8_t* buffer;
    uint32_t reserved_52[3];
    int32_t stride;
} start_picture;

/* Starts encoding into `stream`. Returns ZENTRA_OK or ZENTRA_FAILED; call Done after either. A null
 * instance fails, and so, before the stream hears a call, does a null stream (V001) and one that
 * lacks request, confirm, chunk_size or aux, or a statistics stream of two passes without aux
 * (V004). A null extra_args gives each option that takes a word a null one. */
ZENTRA_API int32_t zentraVideoInit(zentra_video* instance, buffstream* stream, uint32_t options,
                                   const uintptr_t* extra_args);

/* Queues the next picture in display order, waiting while the queue is full. The pixels are copied
 * before the call returns. Nothing is scaled: a wider picture is cropped around its centre, a
 * taller one at the bottom, and black fills what a smaller one leaves.
 *
 * Returns ZENTRA_OK; ZENTRA_FAILED if this picture was refused, which leaves the encoder usable; or
 * ZENTRA_FAILED from the moment that coding has stopped. A null instance is refused. So is, before
 * a byte of it is read, a picture whose rows, and with a planar layout the chroma planes after
 * them, would reach more than 2^31 - 1 bytes beyond its first (V005). Where the pixels are read, a
 * null buffer, a negative width or height, or a layout that cannot be put draws "Cannot convert a
 * picture of %d x %d with FourCC 0x%08X"; a picture without data that has none before it to
 * repeat draws "can't insert! previous framebuffer does not exists!". */
ZENTRA_API int32_t zentraVideoPutFrame(zentra_video* instance, const uint8_t* buffer,
                                       int32_t stride, int32_t width, int32_t height,
                                       uint32_t fourcc, uint32_t put_flags,
                                       void* const* extra_list);
/* The same, with the arguments in a record, whose release is called before the put returns. A null
 * `info` is refused with ZENTRA_FAILED. */
ZENTRA_API int32_t zentraVideoPutFrameV(zentra_video* instance, frame_info* info,
                                        void* const* extra_list);
/* Puts a "BGR4" picture of the settings' size. Its stride is 4 bytes times the *coded* width, that
 * is, the width rounded up to a multiple of 16. A null instance or buffer is refused. */
ZENTRA_API int32_t zentraVideoPut(zentra_video* instance, const uint8_t* buffer);

/* Codes the pictures still queued, or drops them if `abort` is nonzero, and ends the stream. Always
 * returns 0: a failure or an abort among the last pictures shows only through the printers. A null
 * instance is ignored.
 *
 * An abort, from here or from a put's skip field, stops after the picture being coded: its bytes
 * are written, but no ZENTRA_AUX_VBV_FULLNESS or ZENTRA_AUX_PICTURE_END follows them, and the
 * stream has no sequence end code. */
ZENTRA_API int32_t zentraVideoDone(zentra_video* instance, int32_t abort);

/* The highest rate over about a second, in bit/s. Final after Done. 0 for a null instance. */
ZENTRA_API uint32_t zentraVideoGetMaxBitrate(zentra_video* instance);

/* Releases the instance; a null one is ignored. Without Done before it, at any point after New, it
 * stops coding as an abort does and drops the pictures still queued: once it returns the output
 * stream hears no more, and bytes not yet confirmed are lost. Either way every lent record comes
 * back, and nothing that the library allocated is left. */
ZENTRA_API void zentraVideoFree(zentra_video* instance);

#ifdef __cplusplus
}
#endif

#endif
