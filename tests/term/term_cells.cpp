/* The cells cindrel-term shows of a fire, for its end-to-end tests to
 * compare with what the terminal holds:
 *
 *   term_cells --seed N --frames K --columns C --rows R --colours 24|256 [--LOOK=VALUE]...
 *
 * prints R lines of C cells, each "TOP,BOTTOM": the inks of its upper and
 * lower pixel (0xRRGGBB or the 256-colour index, in decimal). The look's
 * options are the table's, given with '='. */
#include "fire.h"
#include "look.h"
#include "picture.h"
#include "screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static int Usage(const char *why)
{
    fprintf(stderr, "term_cells: %s\n", why);
    return 2;
}

int main(int argc, char **argv)
{
    struct Look look;
    DefaultLook(&look);
    unsigned long seed = 0, frames = 0;
    int columns = 0, rows = 0;
    enum ColourDepth depth = COLOURS_24BIT;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : "";
        if (strcmp(arg, "--seed") == 0)
            seed = strtoul(value, NULL, 10), i++;
        else if (strcmp(arg, "--frames") == 0)
            frames = strtoul(value, NULL, 10), i++;
        else if (strcmp(arg, "--columns") == 0)
            columns = atoi(value), i++;
        else if (strcmp(arg, "--rows") == 0)
            rows = atoi(value), i++;
        else if (strcmp(arg, "--colours") == 0)
            depth = strcmp(value, "256") == 0 ? COLOURS_256 : COLOURS_24BIT, i++;
        else if (strncmp(arg, "--", 2) == 0 && strchr(arg, '=') != NULL) {
            const std::string name(arg + 2, strchr(arg, '='));
            const struct Setting *s = FindSetting(LOOK_SETTINGS, LOOK_SETTING_COUNT, name.c_str());
            if (s == NULL || ParseSettingValue(s, strchr(arg, '=') + 1, SettingField(&look, s)) != 0)
                return Usage(arg);
        } else
            return Usage(arg);
    }
    if (columns <= 0 || rows <= 0)
        return Usage("--columns and --rows are needed");

    static uint8_t surface[FIRE_SURFACE_BYTES], recoloured[FIRE_SURFACE_BYTES];
    InitFire(surface);
    SeedFire((uint32_t)seed);
    SetFireCooling(FlameCooling(look.flameHeight));
    for (unsigned long k = 0; k < frames; k++)
        UpdateFire();
    const uint8_t *frame = surface;
    static struct PaletteMap map;
    if (look.palette != PALETTE_FIRE) {
        if (BuildPaletteMap(&map, look.palette) != 0)
            return Usage("no palette map");
        RecolourFrame(&map, surface, recoloured);
        frame = recoloured;
    }
    const struct FireLayout layout = LayOutFire(columns, rows, look.squareCells, look.smooth);
    struct ComposeRoom room;
    struct CellPicture picture;
    ComposeFire(&layout, frame, depth, &room, &picture);
    for (int row = 0; row < rows; row++) {
        std::string line;
        for (int x = 0; x < columns; x++) {
            const Cell &c = picture.cells[(size_t)row * columns + x];
            char cell[48];
            snprintf(cell, sizeof cell, "%s%u,%u", x > 0 ? " " : "", c.top, c.bottom);
            line += cell;
        }
        puts(line.c_str());
    }
    return 0;
}
