/* A host in C99 that loads the real library at run time, calls every export, and codes one clip in
 * each rate-control mode. On 32 bits it calls with a misaligned stack, as Windows programs do.
 *
 *     c_host LIBRARY PROCESSORS OUTPUT_FOLDER */
#define _GNU_SOURCE
#include "zentra_video.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sched.h>
#endif

/* The condition is evaluated in every build, unlike with `assert`, so calls with side effects may
   stand inside it. */
#define REQUIRE(condition) require(condition, #condition, __LINE__)

/* Names the current mode, both in failure messages and in the names of the statistics files. */
static const char* stage = "start";
/* Holds the latest message from the library, so that a failed requirement can print it. */
static char last_error[256];

static void require(int holds, const char* condition, int line) {
    if (!holds) {
        fprintf(stderr, "c_host.c:%d (%s): not %s\n%s\n", line, stage, condition, last_error);
        exit(1);
    }
}

/* ---- Calling the library ---- */

/* Every export takes at most this many integers and pointers, and the caller clears the stack. */
typedef struct call_arguments {
    /* `CALL` fills this through a compound literal, so words that are not given are zero. */
    uintptr_t word[8];
} call_arguments;

/* Looks the export up again on each use and yields a raw word. Callers cast it to the real result
   type, for example to `int32_t` before comparing with a signed code. */
#define CALL(name, ...) call(entry("zentraVideo" #name), &(call_arguments){{__VA_ARGS__}})
#define AT(pointer) ((uintptr_t)(pointer))

#ifdef _WIN32

static HMODULE library;

static void load(const char* path) {
    library = LoadLibraryA(path);
}

static zentra_function find(const char* name) {
    return (zentra_function)GetProcAddress(library, name);
}

/* Returns how many processors the process may use afterwards. */
static int keep_processors(int wanted) {
    DWORD_PTR allowed, system, kept = 0;
    int count = 0;
    REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system));
    /* `allowed & -allowed` isolates the lowest set bit and `allowed & (allowed - 1)` clears it.
       With 10110 in binary and two wanted, 00110 is kept. If fewer processors exist, the count
       returned is smaller than asked. */
    for (; allowed && count < wanted; allowed &= allowed - 1, ++count)
        kept |= allowed & -allowed;
    REQUIRE(SetProcessAffinityMask(GetCurrentProcess(), kept));
    return count;
}

/* The stack is 4, 8 and 12 bytes off a multiple of 16 in turn. */
static uintptr_t call(zentra_function function, const call_arguments* arguments) {
    static unsigned calls;
    uintptr_t result, skew = 4 + 4 * (calls++ % 3);
    /* The old stack pointer waits in `esi`, which the callee must preserve, and restoring it also
       drops the arguments. The words are pushed from last to first, leaving word 0 on top. They
       take 32 bytes, so the skew from the aligned address is still there at the call. */
    __asm__ volatile("movl %%esp, %%esi\n"
                     "andl $-16, %%esp\n"
                     "subl %%ecx, %%esp\n"
                     ".irp offset, 28, 24, 20, 16, 12, 8, 4, 0\n"
                     "pushl \\offset(%%edx)\n"
                     ".endr\n"
                     "call *%%eax\n"
                     "movl %%esi, %%esp"
                     : "=a"(result), "+c"(skew), "+d"(arguments)
                     : "0"(function)
                     : "esi", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc",
                       "memory");
    return result;
}

#else

static void* library;

static void load(const char* path) {
    /* `RTLD_NOW` resolves the symbols at once, so a library with an undefined one fails to load
       instead of failing in a later call. */
    library = dlopen(path, RTLD_NOW);
}

static zentra_function find(const char* name) {
    /* Goes through an integer because ISO C defines no direct conversion from an object pointer to
       a function pointer. */
    return (zentra_function)(uintptr_t)dlsym(library, name);
}

static int keep_processors(int wanted) {
    cpu_set_t allowed;
    REQUIRE(sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    /* Drops processors from number 0 upwards until few enough remain; clearing one that is not in
       the set changes nothing. A set that is already small enough is kept whole. */
    for (int processor = 0; CPU_COUNT(&allowed) > wanted; ++processor)
        CPU_CLR(processor, &allowed);
    REQUIRE(sched_setaffinity(0, sizeof allowed, &allowed) == 0);
    return CPU_COUNT(&allowed);
}

static uintptr_t call(zentra_function function, const call_arguments* arguments) {
    typedef uintptr_t word;
    const word* in = arguments->word;
    /* Passes eight words whatever the export takes. */
    return ((word(*)(word, word, word, word, word, word, word, word))function)(
        in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7]);
}

#endif

static zentra_function entry(const char* name) {
    const zentra_function function = find(name);
    /* Calls `require` directly so that a failure shows the name of the export instead of the text
       of the test. */
    require(function != NULL, name, __LINE__);
    return function;
}

/* ---- What the library calls ---- */

static int errors, processors_seen, pictures_heard;
/* The one output buffer: `request` hands it out and `confirm` writes it to the file at once, so it
   can be handed out again. */
static uint8_t chunk[5000];
static FILE* output;
static FILE* channels[8];

static void print_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(last_error, sizeof last_error, format, arguments);
    va_end(arguments);
    /* The count lets a pass fail on an error message even when the calls themselves report
       success. */
    ++errors;
}

static void note_processors(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    /* Matches the format string, not the printed text, so the library's wording must stay as it is
       here. The first integer has to be consumed to reach the second, the number available. */
    if (strstr(format, "Number of CPU: %d, available: %d")) {
        (void)va_arg(arguments, int);
        processors_seen = va_arg(arguments, int);
    }
    va_end(arguments);
}

static zentra_function get_callback(const char* name) {
    if (strcmp(name, "err_printf") == 0)
        return (zentra_function)print_error;
    /* For names other than these two the host supplies nothing and returns NULL. */
    return strcmp(name, "inf_printf") == 0 ? (zentra_function)note_processors : NULL;
}

static uint32_t chunk_size(buffstream* stream) {
    (void)stream;
    return sizeof chunk;
}

static uint8_t* request(buffstream* stream, uint32_t size) {
    /* A request larger than the buffer is refused with NULL. */
    return size <= chunk_size(stream) ? chunk : NULL;
}

static uint32_t confirm(buffstream* stream, uint32_t size) {
    (void)stream;
    /* Returns the bytes really written, so a full disk shows up as a short count. */
    return (uint32_t)fwrite(chunk, 1, size, output);
}

static const char* folder;

static FILE* open_file(const char* name, const char* extension, const char* mode) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.%s", folder, name, extension);
    return fopen(path, mode);
}

/* Serves both streams. The statistics go to files, so that they can be compared too. */
static int32_t aux(buffstream* stream, uint32_t arg, uint32_t code, void* record, uint32_t size) {
    (void)stream;
    /* `arg` selects the statistics channel. The file is named after the stage, which is the same
       in both passes of a mode, so the second pass reads what the first one wrote. */
    switch (code) {
    case ZENTRA_AUX_PICTURE_END:
        ++pictures_heard;
        return 0;
    case ZENTRA_STATS_OPEN_WRITE:
    case ZENTRA_STATS_OPEN_READ:
        channels[arg] =
            open_file(stage, arg ? "md1" : "md0", code == ZENTRA_STATS_OPEN_READ ? "rb" : "wb");
        return channels[arg] ? 0 : -1;
    case ZENTRA_STATS_WRITE:
        /* The record is written as one item, so the result is 1 for a complete write and 0
           otherwise. Reading below works the same way. */
        return fwrite(record, size, 1, channels[arg]) == 1 ? 0 : -1;
    case ZENTRA_STATS_READ:
        return fread(record, size, 1, channels[arg]) == 1 ? 0 : -1;
    case ZENTRA_STATS_CLOSE:
        /* Closing a channel that was never opened is accepted, and a failed flush stops the
           program. */
        REQUIRE(!channels[arg] || fclose(channels[arg]) == 0);
        channels[arg] = NULL;
        return 0;
    default:
        return 0;
    }
}

/* ---- The encodes ---- */

enum { width = 176, height = 144, picture_count = 40, cut_at = 22 };

typedef struct coding_mode {
    const char* name;
    int32_t type, constant;
    double rate; /* 0 for a constant quantiser */
    int two_pass, pulldown;
} coding_mode;

/* A mode with two passes codes the same clip twice under one name. The rate of 0 in "quantiser"
   also switches off the bitrate check in `run_pass`. */
static const coding_mode modes[] = {{"constant", ZENTRA_TYPE_MPEG2, 1, 600e3, 0, 0},
                                    {"variable", ZENTRA_TYPE_MPEG2, 0, 500e3, 0, 0},
                                    {"quantiser", ZENTRA_TYPE_MPEG2, 0, 0, 0, 0},
                                    {"two-pass-constant", ZENTRA_TYPE_MPEG2, 1, 600e3, 1, 0},
                                    {"two-pass-variable", ZENTRA_TYPE_MPEG2, 0, 500e3, 1, 0},
                                    {"pulldown", ZENTRA_TYPE_DVD, 0, 500e3, 0, 1},
                                    {"mpeg1", ZENTRA_TYPE_MPEG1, 1, 500e3, 0, 0},
                                    {"constant-size", ZENTRA_TYPE_D10_50, 1, 3e6, 0, 0}};

static mpeg_v_settings settings_for(const coding_mode* mode) {
    mpeg_v_settings settings;
    /* Fills the whole structure, so it must come before the changes below. The returned text is
       checked to name the television standard asked for. */
    REQUIRE(strstr((const char*)CALL(Defaults, AT(&settings), mode->type, 0), "NTSC") != NULL);
    settings.horizontal_size = width;
    settings.vertical_size = height;
    settings.constant_bitrate = mode->constant;
    settings.fixed_vbv_delay = !mode->constant;
    settings.avg_bit_rate = mode->rate;
    settings.min_bit_rate = 0;
    /* A constant rate uses the same figure for average and maximum; the variable modes may peak at
       900000. */
    settings.bit_rate = settings.max_bit_rate = mode->constant ? mode->rate : 900e3;
    settings.vbv_buffer_size = 20;
    settings.video_flags |= ZENTRA_VIDEO_SCENE_CHECK | ZENTRA_VIDEO_PRE_ANALYSIS;
    if (mode->pulldown) {
        /* Frame rate code 1 is 24000/1001 pictures a second, the film rate that pulldown stretches
           to NTSC. The pictures are progressive, so frame prediction and frame DCT are set for the
           three picture types. */
        settings.pulldown_flag = settings.frame_rate_code = settings.progressive_frame = 1;
        for (int type = 0; type < 3; ++type)
            settings.frame_pred_dct_tab[type] = 1;
    }
    CALL(Performance, AT(&settings), ZENTRA_PERFORMANCE_FINE, 16);
    /* Checked last, so the settings returned are the ones that passed. */
    REQUIRE((int32_t)CALL(ChkSettings, AT(get_callback), AT(&settings),
                          ZENTRA_CHECK_GENERIC_ONLY) == ZENTRA_OK);
    return settings;
}

/* Drifting ripples with a little grain, and a cut. */
static void paint(uint8_t* pixels, int index) {
    /* The scene number changes both the ripples and the brightness at picture 22, which makes the
       cut. */
    const int scene = index < cut_at ? 3 : 7;
    /* Seeding with the index makes each picture reproducible, so repeated runs and both passes see
       the same clip. */
    uint32_t grain = index;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 4 * width; ++x) {
            const int across = x / 4 + 3 * index, down = y + index, colour = x % 4;
            const int ripple = (across * across / (8 * scene) + down * (scene + colour)) % 256;
            grain = grain * 1664525 + 1013904223;
            *pixels++ = (uint8_t)(10 * scene + abs(ripple - 128) + (grain >> 29));
        }
    }
}

/* The three puts take turns. */
static int32_t put(uintptr_t encoder, int index) {
    /* Reused for every picture, so the library must have finished with the pixels when a put
       returns. */
    static uint8_t pixels[4 * width * height];
    frame_info info = {pixels, 4 * width, width, height, ZENTRA_FOURCC_BGR4, 0, 0, NULL};
    paint(pixels, index);
    switch (index % 3) {
    case 0:
        /* This form carries no dimensions, so the picture has to match the size in the settings;
           the other two state it. */
        return (int32_t)CALL(Put, encoder, AT(pixels));
    case 1:
        return (int32_t)CALL(PutFrameV, encoder, AT(&info));
    default:
        return (int32_t)CALL(PutFrame, encoder, AT(pixels), 4 * width, width, height, info.fourcc);
    }
}

static void run_pass(const coding_mode* mode, uint32_t pass) {
    buffstream stream = {
        .request = request, .confirm = confirm, .chunk_size = chunk_size, .aux = aux};
    buffstream statistics = {.aux = aux};
    const uintptr_t arguments[] = {AT(&statistics)};
    mpeg_v_settings settings = settings_for(mode);
    const uintptr_t encoder =
        CALL(New, AT(get_callback), AT(&settings), 0, (uintptr_t)ZENTRA_CPU_DETECT);
    REQUIRE(encoder != 0);

    /* Reset before the encoder starts, because `aux` counts finished pictures during the pass. */
    pictures_heard = 0;
    /* Opening for writing truncates the file, so after two passes it holds the stream of the
       second. */
    output = open_file(mode->name, "mpv", "wb");
    REQUIRE(output != NULL);
    REQUIRE((int32_t)CALL(Init, encoder, AT(&stream), pass, AT(arguments)) == ZENTRA_OK);
    for (int index = 0; index < picture_count; ++index)
        REQUIRE(put(encoder, index) == ZENTRA_OK);
    CALL(Done, encoder, 0);
    /* Asked after `Done` but before `Free`, while the encoder still exists. */
    REQUIRE(mode->rate == 0 || (uint32_t)CALL(GetMaxBitrate, encoder) > mode->rate / 4);
    CALL(Free, encoder);
    /* Checked after `Free`, so messages and picture reports that arrive during shutdown count too. */
    REQUIRE(errors == 0 && pictures_heard == picture_count);
    /* Forty pictures must make more than 8000 bytes. The position is read before `fclose`, whose
       result reveals a write that failed at the last flush. */
    REQUIRE(ftell(output) > 200 * picture_count && fclose(output) == 0);
}

static void check_the_validator(void) {
    mpeg_v_settings settings;
    CALL(Defaults, AT(&settings), ZENTRA_TYPE_DVD, 1);
    REQUIRE((int32_t)CALL(CheckSettings, AT(&settings)) == ZENTRA_OK);
    /* MPEG-2 defines frame rate codes 1 to 8, so 9 must be rejected. `CheckFirst` should report
       this one breach through the callback, and `CheckNext` should find no other. */
    settings.frame_rate_code = 9;
    REQUIRE((int32_t)CALL(CheckFirst, AT(get_callback), AT(&settings)) >= ZENTRA_BREACH_GENERIC);
    REQUIRE(errors == 1 && (int32_t)CALL(CheckNext, 0) == 0);
    REQUIRE(*(const char*)CALL(GetLastErrString, 0) == '\0');
    /* The error was provoked on purpose. Without this reset the first pass would fail on `errors
       == 0`, and later failures would print the old message. */
    errors = last_error[0] = 0;
}

int main(int count, char** arguments) {
    REQUIRE(count == 4);
    /* Restricts the process before the library is loaded, so whenever the library counts
       processors it sees the reduced number. */
    const int processors = keep_processors(atoi(arguments[2]));
    folder = arguments[3];
    load(arguments[1]);
    REQUIRE(library != NULL);

    check_the_validator();
    for (const coding_mode* mode = modes; mode < modes + sizeof modes / sizeof *modes; ++mode) {
        /* Must be set before the passes, since `aux` builds the statistics file names from it. */
        stage = mode->name;
        if (mode->two_pass)
            run_pass(mode, ZENTRA_INIT_FIRST_PASS);
        run_pass(mode, mode->two_pass ? ZENTRA_INIT_SECOND_PASS : 0);
        /* Confirms that the library reported the same number of available processors as the host
           left it. */
        REQUIRE(processors_seen == processors);
    }
    return 0;
}
