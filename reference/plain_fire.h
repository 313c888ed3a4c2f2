/* The fire step written the straightforward way: every pixel through the
 * bounds-checked accessors and the windowed search, one generator call per
 * draw. It is the yardstick for the engine's speed, and the tests hold the
 * engine to its frames. */
#ifndef CINDREL_PLAIN_FIRE_H
#define CINDREL_PLAIN_FIRE_H

#include <stdint.h>

namespace plain {

/* coolingExtra as the engine's SetFireCooling takes it (0..4). */
void InitFire(uint8_t *zeroedSurface, uint32_t seed, int coolingExtra = 0);
void UpdateFire(void);

} // namespace plain

#endif
