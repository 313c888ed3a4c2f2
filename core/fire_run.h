/* One fire as a host runs it: the engine started and seeded, the steps
 * due from the pacer (one a frame when as fast as possible), the frame
 * recoloured for the look, the checksum lines, and the rate shown as
 * "N FPS" from the rate meter. A host keeps only its window or terminal,
 * its present and its events; times are ticks of the host's own clock.
 * No platform header. */
#ifndef CINDREL_FIRE_RUN_H
#define CINDREL_FIRE_RUN_H

#include <stdint.h>
#include <stdio.h>

#include "fire.h"
#include "look.h"
#include "pacing.h"
#include "picture.h"
#include "rate.h"

/* The rate text is renewed every RATE_INTERVAL_MS; it sits RATE_MARGIN
 * pixels in from its corner, in a font RATE_POINTS high, both at 96 dots
 * per inch (a host scales them to its screen). */
enum { RATE_INTERVAL_MS = 500, RATE_MARGIN = 8, RATE_POINTS = 8 };

/* Room for "N FPS" with any int N and the terminating zero. */
enum { RATE_TEXT_SIZE = 16 };

/* "N FPS". */
void FormatRate(char text[RATE_TEXT_SIZE], int rate);

struct FireRun {
    struct Look look;
    uint8_t *surface;        /* the engine's surface: own, or the host's (a bitmap's pixels) */
    uint8_t own[FIRE_SURFACE_BYTES];
    uint8_t recoloured[FIRE_SURFACE_BYTES];
    struct PaletteMap palette; /* the programs' colours into the look's */
    int64_t frequency;       /* ticks a second of the host's clock */
    int64_t refresh;         /* ticks a refresh of the display the fire is shown on */
    int keepPaced;           /* as fast as possible is not honoured: a preview's fire */
    struct StepPacer pacer;
    unsigned long long steps; /* taken since the start */
    FILE *checksums;         /* a checksum line a step; NULL: none */
    int checksumFailed;      /* writing one failed: the host reports it */
    struct RateMeter meter;
    int64_t rateDue;         /* when the rate text is next renewed */
    char rateText[RATE_TEXT_SIZE];
};

/* The engine started as the programs start it on surface (NULL: the
 * run's own), seeded with the request's seed where it has one, the look
 * applied, the pacer and the rate started at now with "0 FPS". refresh is
 * the display's period in ticks (FramePeriod), checksums where the lines
 * go (NULL: none). 0, or -1 when the look's palette cannot be mapped and
 * the programs' is shown instead (look.palette then says so). */
int StartFireRun(struct FireRun *run, const struct Look *look, int haveSeed, uint32_t seed,
                 uint8_t *surface, int64_t frequency, int64_t refresh, FILE *checksums,
                 int64_t now);

/* A new look from the next frame on, the pacer started afresh at now;
 * as StartFireRun's result. */
int ChangeLook(struct FireRun *run, const struct Look *look, int64_t now);

/* The display's refresh period changed (another monitor, a measured rate). */
void SetRefresh(struct FireRun *run, int64_t refresh, int64_t now);

/* The pacer started afresh at now: after a pause or a time away the fire
 * goes on from where it stood instead of catching up. */
void RestartPacing(struct FireRun *run, int64_t now);

/* Whether the fire keeps to the pacer even when the look asks for as fast
 * as possible: a preview, drawn for a small window beside others, keeps
 * to the display's rate whatever the setting. Off when the run starts. */
void KeepPaced(struct FireRun *run, int paced, int64_t now);

/* Whether the fire runs flat out: the look asks for it and the host allows it. */
int RunsFlatOut(const struct FireRun *run);

/* The steps to take before presenting at now: one when flat out (RunsFlatOut), else the pacer's (0: nothing to present yet). With `most`
 * above 0, a host that dropped presents still runs their steps, up to
 * most (StepsBeforePresentUpTo). */
int StepsDue(struct FireRun *run, int64_t now, int most);

/* When the next frame falls due: now when flat out. */
int64_t NextFrameDue(const struct FireRun *run, int64_t now);

/* count steps of the engine, each with its checksum line. */
void TakeSteps(struct FireRun *run, int count);

/* The frame to show: the surface, recoloured for the look. */
const uint8_t *FrameToShow(struct FireRun *run);

/* A frame was presented at now: the rate counts it. */
void CountPresent(struct FireRun *run, int64_t now);

/* At or after rateDue, the rate text renewed from the meter and 1
 * returned; else 0. */
int RenewRate(struct FireRun *run, int64_t now);

/* The rate text renewed from the meter now, whenever rateDue falls: for a
 * host whose own timer renews it. */
void TakeRate(struct FireRun *run, int64_t now);

/* The rate measured afresh from now, the text "0 FPS": after a time in
 * which nothing was to be drawn. */
void RestartRate(struct FireRun *run, int64_t now);

#endif
