// plainrender: a plain, unoptimised implementation of the Cindrel fire engine
// for the command line. It steps the fire on an in-memory 200x100 surface and
// can print a per-frame FNV-1a hash of the surface bytes.
//
//   plainrender [--seed N] [--frames N] [--checksum]
//
// This is deliberately the simple version: every pixel is read back through
// the palette's reverse colour search, one random draw per use, no caching.
// It is written apart from the engine, from the fire's description alone,
// and includes none of its headers: firerender's test compares the two.

#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Engine constants

static const int WIDTH = 200;
static const int HEIGHT = 100;
static const int BPP = 3;
static const int PALETTE_SIZE = 256;

static const int HEAT_CELLS = 180;
static const int FIRE_LEFT = 10;

typedef uint32_t Color;  // bytes in memory order: red, green, blue, 0

static inline int ColorRed(Color c) { return (int)(c & 0xFF); }
static inline int ColorGreen(Color c) { return (int)((c >> 8) & 0xFF); }
static inline int ColorBlue(Color c) { return (int)((c >> 16) & 0xFF); }
static inline Color MakeColor(int r, int g, int b)
{
    return (Color)(r & 0xFF) | ((Color)(g & 0xFF) << 8) | ((Color)(b & 0xFF) << 16);
}

// ---------------------------------------------------------------------------
// Random generator: classic linear congruential rule, results 0..32767.

static uint32_t randState = 1;

static void SeedRandom(uint32_t seed) { randState = seed; }

static int NextRandom()
{
    randState = randState * 214013u + 2531011u;  // wraps modulo 2^32
    return (int)((randState >> 16) & 0x7FFF);
}

// ---------------------------------------------------------------------------
// Palette

static Color palette[PALETTE_SIZE];  // zero at load

// Channels come out on a 0..63 scale (they can reach 64).
static Color HsvToColor(float h, float s, float v)
{
    const double t = 2.0 * (double)3.14159f / 3.0;
    float rp = (float)(std::sin((double)h - t) * (double)s + 1.0);
    float gp = (float)(std::sin((double)h) * (double)s + 1.0);
    float bp = (float)(std::sin((double)h + t) * (double)s + 1.0);
    float m = (float)((double)63.999f * (double)v / 2.0);
    int red = (int)((double)rp * (double)m);
    int green = (int)((double)gp * (double)m);
    int blue = (int)((double)bp * (double)m);
    return MakeColor(red, green, blue);
}

static void BuildPalette()
{
    // Pass 1: hue sweep for the dark-to-orange part.
    for (int i = 1; i <= 110; i++) {
        float h = (float)((double)4.6f - ((double)i / 110.0) * 1.5);
        float s = (float)((double)i / 110.0);
        float v = (float)((double)i * (double)1.1f / 110.0);
        palette[i] = HsvToColor(h, s, v);
    }

    // Pass 2: from 110 on, each entry brightens the previous one a little.
    for (int i = 110; i <= 255; i++) {
        Color prev = palette[i - 1];
        int r = ColorRed(prev);
        int g = ColorGreen(prev);
        int b = ColorBlue(prev);
        if (r < 63) r += 1;
        if (r < 63) r += 1;
        if (i % 2 == 0) {
            if (g < 53) g += 1;
        }
        if (i % 2 == 0) {
            if (b < 63) b += 1;
        }
        palette[i] = MakeColor(r, g, b);
    }

    // Pass 3: scale 0..63 up to 0..255, saturating.
    for (int i = 0; i < PALETTE_SIZE; i++) {
        Color c = palette[i];
        int r = ColorRed(c) * 4;
        int g = ColorGreen(c) * 4;
        int b = ColorBlue(c) * 4;
        if (r >= 256) r = 255;
        if (g >= 256) g = 255;
        if (b >= 256) b = 255;
        palette[i] = MakeColor(r, g, b);
    }
}

static Color PaletteColor(int index)
{
    assert((index >= 0) && (index < PALETTE_SIZE));
    return palette[index];
}

// Reverse lookup: search a small window of the palette chosen from the
// colour's channels; 0 when nothing in the window matches.
static int ColorToIndex(Color color)
{
    int R = ColorRed(color);
    int G = ColorGreen(color);
    int B = ColorBlue(color);

    if (B == 252)
        return 226;

    int first, last;
    if (G == 212) {
        int c = (G + B) / 2;
        first = c - 6;
        if (first < 144) first = 144;
        last = c;
    } else if (G >= 164) {
        first = 120;
        last = 143;
    } else {
        int c = ((R + G + B) / 3 + (G + B) / 2) / 2;
        first = c - 6;
        if (first < 0) first = 0;
        last = c + 3;
        if (last > 119) last = 119;
    }

    for (int i = first; i <= last; i++) {
        Color p = PaletteColor(i);
        if (ColorRed(p) == R && ColorGreen(p) == G && ColorBlue(p) == B)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Fire surface: 200x100, 24-bit blue-green-red, stride 600, row 0 first.

static unsigned char* fireSurface = nullptr;

static void BindFireSurface(unsigned char* surface) { fireSurface = surface; }

static void SetFirePixel(unsigned char* surface, int x, int y, int index)
{
    int offset = y * (WIDTH * BPP) + x * BPP;
    assert(offset < WIDTH*HEIGHT*BPP);
    Color c = PaletteColor(index);
    surface[offset] = (unsigned char)ColorBlue(c);
    surface[offset + 1] = (unsigned char)ColorGreen(c);
    surface[offset + 2] = (unsigned char)ColorRed(c);
}

static int GetFirePixel(unsigned char* surface, int x, int y)
{
    int offset = y * (WIDTH * BPP) + x * BPP;
    assert(offset < WIDTH*HEIGHT*BPP);
    Color c = MakeColor(surface[offset + 2], surface[offset + 1], surface[offset]);
    return ColorToIndex(c);
}

// ---------------------------------------------------------------------------
// Fire step

static unsigned char heatRow[HEAT_CELLS];  // zero at load, never cleared
static int hotBoost = 3;
static int warmRange = 3;

static double RandomUnit()
{
    return (double)(NextRandom() % 1010) / 1000.0;
}

static void InitFire(unsigned char* surface)
{
    SeedRandom((uint32_t)std::time(nullptr));
    BuildPalette();
    BindFireSurface(surface);
}

static void UpdateFire()
{
    unsigned char* s = fireSurface;

    // 1. Draw the heat row along the bottom.
    for (int i = 0; i < HEAT_CELLS; i++)
        SetFirePixel(s, FIRE_LEFT + i, 0, heatRow[i]);

    // 2. Move every heat one row up, cooling and drifting, in place.
    for (int x = 10; x <= 190; x++) {
        for (int y = 98; y >= 0; y--) {
            int v = GetFirePixel(s, x, y);
            if (v == 0 || v < 6 || x <= 10 || x >= 190) {
                SetFirePixel(s, x, y + 1, 0);
            } else {
                int d = NextRandom() % 6;
                int j = NextRandom() % 3;
                SetFirePixel(s, x - (j - 1), y + 1, v - d);
            }
        }
    }

    // 3. A burst of full heat somewhere on the row.
    int p = NextRandom() % 175;
    for (int i = p; i <= p + 4; i++)
        heatRow[i] = 255;

    // 4. Warm and hot cells grow.
    for (int i = 0; i < HEAT_CELLS; i++) {
        int c = heatRow[i];
        if (c >= 50)
            c = c + (NextRandom() % 20) + hotBoost;
        else if (c > 10)
            c = c + (NextRandom() % warmRange);
        heatRow[i] = (unsigned char)(c > 255 ? 255 : c);
    }

    // 5. Random ramps at both ends.
    for (int n = 0; n < 21; n++) {
        double u = RandomUnit();
        int k = (int)(22.0 * u * u);
        heatRow[k] = (unsigned char)(10 * k);
        heatRow[179 - k] = (unsigned char)(10 * k);
    }

    // 6. Smooth in place over five cells.
    for (int i = 2; i <= 177; i++) {
        heatRow[i] = (unsigned char)((heatRow[i - 2] + heatRow[i - 1] + heatRow[i] +
                                      heatRow[i + 1] + heatRow[i + 2]) / 5);
    }
}

// ---------------------------------------------------------------------------
// Command line

static const char* USAGE = "usage: plainrender [--seed N] [--frames N] [--checksum]";

static int BadArgs(const std::string& msg)
{
    std::fprintf(stderr, "plainrender: %s\n%s\n", msg.c_str(), USAGE);
    return 2;
}

// Parses a non-negative decimal number no larger than maxValue.
static bool ParseNumber(const char* text, unsigned long long maxValue,
                        unsigned long long* out)
{
    if (text == nullptr || *text == '\0')
        return false;
    unsigned long long value = 0;
    for (const char* c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return false;
        unsigned digit = (unsigned)(*c - '0');
        if (value > (maxValue - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

static uint64_t Fnv1a(const unsigned char* data, size_t size)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

int main(int argc, char** argv)
{
    bool haveSeed = false;
    uint32_t seed = 0;
    unsigned long long frames = 100;
    bool checksum = false;

    for (int a = 1; a < argc; a++) {
        std::string arg = argv[a];
        if (arg == "--seed" || arg == "--frames") {
            if (a + 1 >= argc)
                return BadArgs(arg + " needs a value");
            const char* val = argv[++a];
            unsigned long long n = 0;
            if (arg == "--seed") {
                if (!ParseNumber(val, 4294967295ull, &n))
                    return BadArgs("--seed needs a whole number 0..4294967295, not '" +
                                   std::string(val) + "'");
                seed = (uint32_t)n;
                haveSeed = true;
            } else {
                if (!ParseNumber(val, 1000000000000ull, &n))
                    return BadArgs("--frames needs a whole number 0..1000000000000, not '" +
                                   std::string(val) + "'");
                frames = n;
            }
        } else if (arg == "--checksum") {
            checksum = true;
        } else {
            return BadArgs("unknown option '" + arg + "'");
        }
    }

    if (!haveSeed)
        seed = (uint32_t)std::time(nullptr);

    std::vector<unsigned char> surface(WIDTH * HEIGHT * BPP, 0);
    InitFire(surface.data());
    SeedRandom(seed);

    for (unsigned long long f = 1; f <= frames; f++) {
        UpdateFire();
        if (checksum)
            std::printf("%llu %016" PRIx64 "\n", f, Fnv1a(surface.data(), surface.size()));
    }
    return 0;
}
