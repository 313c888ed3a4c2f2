/* The six stages of UpdateFire, in the order it runs them. They are
 * separate functions so that tests can examine each stage's rules; the
 * programs only ever call UpdateFire. */
#ifndef CINDREL_FIRE_STAGES_H
#define CINDREL_FIRE_STAGES_H

/* Draws heatRow into row 0 of the bound surface. */
void EmitHeatRow(void);

/* Moves every heat of columns FIRE_LEFT..FIRE_LEFT+HEAT_CELLS one row up,
 * cooling it by 0..5 and drifting it one column at random. */
void RiseFire(void);

/* Sets five neighbouring heat row cells at a random place to 255. */
void BurstHeatRow(void);

/* Hot cells (50 and above) grow by 0..19 + hotBoost, warm cells (11..49) by
 * 0..warmRange-1, both capped at 255; colder cells stay and draw nothing. */
void GrowHeatRow(void);

/* 21 times sets cell k and its mirror HEAT_CELLS-1-k to 10k, for a random
 * k in 0..22 that favours small values. */
void RampHeatRowEnds(void);

/* Averages cells 2..HEAT_CELLS-3 over five neighbours, in place from the left. */
void SmoothHeatRow(void);

#endif
