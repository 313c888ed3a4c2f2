/* What the page's script calls in WebAssembly: the engine and the picture
 * library behind a few plain functions on one record. The script keeps the
 * record's address and hands it back; numbers cross as ints and doubles,
 * text as C strings in the module's memory.
 *
 * The page draws the fire at its own size (200 x 100) into a canvas that
 * the browser scales to the window, pixelated or smooth; the square cells'
 * box comes from the picture library, as the saver's does. */
#include "checksum.h"
#include "command_line.h"
#include "fire_run.h"
#include "look.h"
#include "pacing.h"
#include "picture.h"

#include <stdio.h>
#include <string.h>

/* The page's clock: requestAnimationFrame's timestamps, in microseconds. */
enum { TICKS_PER_SECOND = 1000000 };

struct PageFire {
    struct FireRun run;
    uint8_t picture[WIDTH * HEIGHT * 4]; /* the frame as the canvas takes it: RGBA, top row first */
    int restartPacer;                 /* at the next frame: speed changed, or the page was away */
    char text[32];                    /* a string handed to the script */
    struct FireBox box;
    int transparent;                  /* black see-through, the brightest channel the opacity */
};

/* The most bytes of an address value the script copies into the module:
 * twice the longest value the table takes (a choice's key of 16). A longer
 * one never crosses, and is refused as the parser would refuse it. */
enum { PAGE_VALUE_BYTES = 32 };

/* Where the script puts a value for PageParseValue. */
static char pageValue[PAGE_VALUE_BYTES + 1];

/* A time of the script's (milliseconds since the page began) in ticks. */
static int64_t Ticks(double milliseconds)
{
    return (int64_t)(milliseconds * 1000.0);
}

/* The page's one fire. */
static struct PageFire page;

/* Transparent: the pixel's colour is the premultiplied colour and its
 * brightest channel the opacity, so that over black it is the opaque
 * fire's pixel and black is not there at all. The canvas takes
 * unpremultiplied pixels: channel c of opacity a goes in as c * 255 / a
 * rounded, which the browser multiplies back to c exactly. */
static void MakeSeeThrough(uint8_t *out)
{
    uint8_t alpha = out[0] > out[1] ? out[0] : out[1];
    if (out[2] > alpha)
        alpha = out[2];
    out[3] = alpha;
    if (alpha != 0 && alpha != 255)
        for (int c = 0; c < 3; c++)
            out[c] = (uint8_t)((out[c] * 255 + alpha / 2) / alpha);
}

/* The frame, recoloured when the look asks, into the canvas's pixels. */
static void Paint(struct PageFire *fire)
{
    const uint8_t *frame = FrameToShow(&fire->run);
    uint8_t *out = fire->picture;
    for (int y = HEIGHT - 1; y >= 0; y--) {
        const uint8_t *pixel = frame + (size_t)y * WIDTH * BPP;
        for (int x = 0; x < WIDTH; x++, pixel += BPP, out += 4) {
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
            out[3] = 255;
            if (fire->transparent)
                MakeSeeThrough(out);
        }
    }
}

static const struct Setting *SettingAt(int index)
{
    return index >= 0 && index < LOOK_SETTING_COUNT ? &LOOK_SETTINGS[index] : NULL;
}

extern "C" {

/* The engine started as the programs start it, then seeded with `seed`
 * when hasSeed; the default look, its first picture black. */
struct PageFire *PageStart(int hasSeed, double seed)
{
    struct PageFire *fire = &page;
    memset(fire, 0, sizeof *fire);
    struct Look look;
    DefaultLook(&look);
    StartFireRun(&fire->run, &look, hasSeed, (uint32_t)seed, NULL, TICKS_PER_SECOND,
                 FramePeriod(TICKS_PER_SECOND, DEFAULT_REFRESH_HZ, 1), NULL, 0);
    fire->restartPacer = 1;
    Paint(fire);
    return fire;
}

/* ---- The settings' table, read by the script to build its controls ---- */

int PageSettingCount(void) { return LOOK_SETTING_COUNT; }

/* What a field of the setting at index is: 0 option, 1 label, 2 help, 3 kind
 * ("switch", "number" or "choice"); NULL past the table. */
const char *PageSettingText(int index, int field)
{
    static const char *const KINDS[] = {"switch", "number", "choice"};
    const struct Setting *s = SettingAt(index);
    if (s == NULL)
        return NULL;
    switch (field) {
    case 0: return s->option;
    case 1: return s->label;
    case 2: return s->help;
    case 3: return KINDS[s->kind];
    }
    return NULL;
}

/* 0 lowest, 1 highest, 2 default. */
int PageSettingNumber(int index, int field)
{
    const struct Setting *s = SettingAt(index);
    if (s == NULL)
        return 0;
    return field == 0 ? s->lowest : field == 1 ? s->highest : s->fallback;
}

/* A choice's option as shown (field 0) or as an address spells it (1). */
const char *PageChoiceText(int index, int choice, int field)
{
    const struct Setting *s = SettingAt(index);
    if (s == NULL || s->kind != SETTING_CHOICE || choice < 0 || choice > s->highest)
        return NULL;
    return field == 0 ? s->names[choice] : s->keys[choice];
}

/* Where the script writes an address value's UTF-8 bytes, and how many
 * it may write there. */
char *PageValueBuffer(void) { return pageValue; }
int PageValueBytes(void) { return PAGE_VALUE_BYTES; }

/* The `length` bytes at PageValueBuffer read as a value of the setting, or
 * -1: what the address holds is parsed by the table's own rule. A value
 * with a zero byte in it is refused whole, not cut short there. */
int PageParseValue(int index, int length)
{
    const struct Setting *s = SettingAt(index);
    int value;
    if (s == NULL || length < 0 || length > PAGE_VALUE_BYTES ||
        memchr(pageValue, '\0', (size_t)length) != NULL)
        return -1;
    pageValue[length] = '\0';
    return ParseSettingValue(s, pageValue, &value) == 0 ? value : -1;
}

/* The `length` bytes at PageValueBuffer read as a seed, by the rule every
 * command line reads --seed with, or -1. */
double PageParseSeed(int length)
{
    struct OptionValue value;
    if (length < 0 || length > PAGE_VALUE_BYTES || memchr(pageValue, '\0', (size_t)length) != NULL)
        return -1;
    pageValue[length] = '\0';
    return ReadOptionValue(&SEED_OPTION, pageValue, &value) == 0 ? (double)value.number : -1;
}

/* How the address writes a value of the setting. */
const char *PageFormatSetting(struct PageFire *fire, int index, int value)
{
    const struct Setting *s = SettingAt(index);
    if (s == NULL)
        return NULL;
    return FormatSettingValue(s, value, fire->text, sizeof fire->text);
}

int PageSetting(const struct PageFire *fire, int index)
{
    const struct Setting *s = SettingAt(index);
    return s != NULL ? SettingValue(&fire->run.look, s) : 0;
}

/* Sets a setting when value is in its range; the look applies from the
 * next picture. Returns whether it was set. */
int PageSetSetting(struct PageFire *fire, int index, int value)
{
    const struct Setting *s = SettingAt(index);
    if (s == NULL || !SettingAllows(s, value))
        return 0;
    struct Look look = fire->run.look;
    *SettingField(&look, s) = value;
    ChangeLook(&fire->run, &look, 0);
    fire->restartPacer = 1;
    Paint(fire);
    return 1;
}

/* ---- Frames ------------------------------------------------------------ */

/* The display's refresh as the script measures it from its frames'
 * timestamps; a period the pacer cannot use keeps the last. */
void PageSetRefresh(struct PageFire *fire, double microseconds)
{
    if (microseconds >= 1000 && microseconds <= 1000000) {
        fire->run.refresh = (int64_t)microseconds;
        fire->run.pacer.refresh = fire->run.refresh;
    }
}

/* After a pause or a hidden tab the fire goes on from where it stood
 * instead of catching up. */
void PageResume(struct PageFire *fire)
{
    fire->restartPacer = 1;
}

/* A display frame at requestAnimationFrame's timestamp (milliseconds):
 * the steps due (StepPacer; one a frame when as fast as possible), and the
 * picture painted when there were any. Returns the steps, 0 when nothing
 * is to be drawn. The script's frames arrive once a refresh, their
 * timestamps a little early or late of it: the pacer is asked a quarter
 * of a refresh ahead, so that a frame early by a hair still presents
 * rather than skipping a refresh. */
int PageFrame(struct PageFire *fire, double milliseconds)
{
    const int64_t now = Ticks(milliseconds) + fire->run.refresh / 4;
    if (fire->restartPacer) {
        RestartPacing(&fire->run, now);
        fire->restartPacer = 0;
    }
    const int steps = StepsDue(&fire->run, now, 0);
    TakeSteps(&fire->run, steps);
    if (steps > 0) {
        Paint(fire);
        CountPresent(&fire->run, Ticks(milliseconds));
    }
    return steps;
}

/* The earliest milliseconds PageFrame presents at: when the pacer's next
 * present falls due, less the quarter of a period it is asked ahead (0
 * when the pacer starts afresh at the next frame). A page that sleeps
 * between its presents wakes for that. */
double PagePresentDue(const struct PageFire *fire)
{
    if (fire->restartPacer)
        return 0;
    return (double)(NextFrameDue(&fire->run, 0) - fire->run.refresh / 4) / 1000.0;
}

/* count more steps and one picture after them, whatever the pacing: as
 * fast as possible, the script runs the engine for part of each display
 * frame; one at a time they are the still frame of a page that starts
 * paused, and the test hook's frames. */
void PageSteps(struct PageFire *fire, int count)
{
    TakeSteps(&fire->run, count);
    Paint(fire);
}

/* The black of the picture see-through and its heat its opacity (1), or
 * the opaque fire (0), from this picture on. */
void PageSetTransparent(struct PageFire *fire, int transparent)
{
    fire->transparent = transparent != 0;
    Paint(fire);
}

const uint8_t *PagePicture(const struct PageFire *fire) { return fire->picture; }

/* The FNV-1a hash of the engine's surface as 16 hex digits, as firerender
 * --checksum prints it. */
const char *PageChecksum(struct PageFire *fire)
{
    FormatChecksum(fire->text, fire->run.surface);
    return fire->text;
}

/* "N FPS" from the frames shown since the last call, which the script
 * makes every RATE_INTERVAL_MS, at its clock's milliseconds. */
const char *PageRateText(struct PageFire *fire, double milliseconds)
{
    TakeRate(&fire->run, Ticks(milliseconds));
    return fire->run.rateText;
}

/* The rate measured afresh: the fire starts or goes on after a pause. */
void PageRestartRate(struct PageFire *fire, double milliseconds)
{
    RestartRate(&fire->run, Ticks(milliseconds));
}

int PageRateInterval(void) { return RATE_INTERVAL_MS; }

/* The square cells' box in a window width x height; its four numbers are
 * left, top, width and height at the address returned. */
const int *PageSquareCellBox(struct PageFire *fire, int width, int height)
{
    fire->box = SquareCellBox(width, height);
    return &fire->box.left;
}

} /* extern "C" */
