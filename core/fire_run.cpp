#include "fire_run.h"

#include "checksum.h"

#include <string.h>

void FormatRate(char text[RATE_TEXT_SIZE], int rate)
{
    snprintf(text, RATE_TEXT_SIZE, "%d FPS", rate);
}

static int64_t RateInterval(const struct FireRun *run)
{
    return run->frequency / 1000 * RATE_INTERVAL_MS +
           run->frequency % 1000 * RATE_INTERVAL_MS / 1000;
}

void RestartRate(struct FireRun *run, int64_t now)
{
    StartRateMeter(&run->meter, run->frequency, now);
    run->rateDue = now + RateInterval(run);
    FormatRate(run->rateText, 0);
}

void RestartPacing(struct FireRun *run, int64_t now)
{
    StartStepPacer(&run->pacer, run->frequency, run->refresh, run->look.speed, now);
}

int StartFireRun(struct FireRun *run, const struct Look *look, int haveSeed, uint32_t seed,
                 uint8_t *surface, int64_t frequency, int64_t refresh, FILE *checksums,
                 int64_t now)
{
    run->look = *look;
    run->surface = surface != NULL ? surface : run->own;
    run->frequency = frequency;
    run->refresh = refresh;
    run->keepPaced = 0;
    run->steps = 0;
    run->checksums = checksums;
    run->checksumFailed = 0;
    InitFire(run->surface);
    if (haveSeed)
        SeedFire(seed);
    RestartPacing(run, now);
    RestartRate(run, now);
    return ApplyLook(&run->look, &run->palette);
}

int ChangeLook(struct FireRun *run, const struct Look *look, int64_t now)
{
    run->look = *look;
    RestartPacing(run, now);
    return ApplyLook(&run->look, &run->palette);
}

void SetRefresh(struct FireRun *run, int64_t refresh, int64_t now)
{
    run->refresh = refresh;
    RestartPacing(run, now);
}

void KeepPaced(struct FireRun *run, int paced, int64_t now)
{
    if (run->keepPaced != paced) {
        run->keepPaced = paced;
        RestartPacing(run, now);
    }
}

int RunsFlatOut(const struct FireRun *run)
{
    return run->look.fastest && !run->keepPaced;
}

int StepsDue(struct FireRun *run, int64_t now, int most)
{
    if (RunsFlatOut(run))
        return 1;
    return most > 0 ? StepsBeforePresentUpTo(&run->pacer, now, most)
                    : StepsBeforePresent(&run->pacer, now);
}

int64_t NextFrameDue(const struct FireRun *run, int64_t now)
{
    return RunsFlatOut(run) ? now : NextPresentDue(&run->pacer);
}

void TakeSteps(struct FireRun *run, int count)
{
    for (int i = 0; i < count; i++) {
        UpdateFire();
        run->steps++;
        if (run->checksums != NULL && !run->checksumFailed &&
            WriteChecksumLine(run->checksums, run->steps, run->surface) != 0)
            run->checksumFailed = 1;
    }
}

const uint8_t *FrameToShow(struct FireRun *run)
{
    if (run->look.palette == PALETTE_FIRE)
        return run->surface;
    RecolourFrame(&run->palette, run->surface, run->recoloured);
    return run->recoloured;
}

void CountPresent(struct FireRun *run, int64_t now)
{
    CountFrame(&run->meter, now);
}

void TakeRate(struct FireRun *run, int64_t now)
{
    FormatRate(run->rateText, TakeFrameRate(&run->meter, now));
}

int RenewRate(struct FireRun *run, int64_t now)
{
    if (now < run->rateDue)
        return 0;
    TakeRate(run, now);
    run->rateDue += RateInterval(run);
    /* Held up for longer than an interval: the next is one from now. */
    if (run->rateDue <= now)
        run->rateDue = now + RateInterval(run);
    return 1;
}
