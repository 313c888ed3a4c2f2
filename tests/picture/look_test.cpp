/* The settings' table and its parser: every host reads its ranges,
 * defaults and names from here, so a fault in a row or in the parser
 * reaches all of them at once. */
#include <gtest/gtest.h>

#include "look.h"

#include <string.h>

#include <set>
#include <string>

TEST(LookTable, RowsAreWellFormed)
{
    std::set<std::string> stored, options;
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        SCOPED_TRACE(s->option);
        EXPECT_TRUE(stored.insert(s->stored).second) << "stored name used twice";
        EXPECT_TRUE(options.insert(s->option).second) << "option used twice";
        EXPECT_LE(s->lowest, s->highest);
        EXPECT_TRUE(SettingAllows(s, s->fallback)) << "default outside its range";
        EXPECT_NE(strlen(s->label), 0u);
        EXPECT_NE(strlen(s->help), 0u);
        for (const char *c = s->option; *c != '\0'; c++)
            EXPECT_TRUE((*c >= 'a' && *c <= 'z') || *c == '-') << "option " << s->option;
        if (s->kind == SETTING_SWITCH) {
            EXPECT_EQ(s->lowest, 0);
            EXPECT_EQ(s->highest, 1);
        }
        if (s->kind == SETTING_CHOICE) {
            ASSERT_NE(s->names, nullptr);
            ASSERT_NE(s->keys, nullptr);
            EXPECT_EQ(s->lowest, 0);
            std::set<std::string> keys;
            for (int k = 0; k <= s->highest; k++) {
                EXPECT_TRUE(keys.insert(s->keys[k]).second) << "key used twice: " << s->keys[k];
                EXPECT_NE(strlen(s->names[k]), 0u);
                EXPECT_EQ(strspn(s->keys[k], "abcdefghijklmnopqrstuvwxyz-"), strlen(s->keys[k]))
                    << "key " << s->keys[k];
            }
        }
    }
}

TEST(LookTable, IndicesNameTheirRows)
{
    const struct {
        int index;
        const char *option;
        size_t offset;
    } rows[] = {
        {LOOK_PALETTE, "palette", offsetof(struct Look, palette)},
        {LOOK_FLAME_HEIGHT, "flame-height", offsetof(struct Look, flameHeight)},
        {LOOK_SMOOTH, "smooth", offsetof(struct Look, smooth)},
        {LOOK_SQUARE_CELLS, "square-cells", offsetof(struct Look, squareCells)},
        {LOOK_SPEED, "speed", offsetof(struct Look, speed)},
        {LOOK_FASTEST, "fast", offsetof(struct Look, fastest)},
        {LOOK_SHOW_RATE, "fps", offsetof(struct Look, showRate)},
    };
    for (const auto &row : rows) {
        EXPECT_STREQ(LOOK_SETTINGS[row.index].option, row.option);
        EXPECT_EQ(LOOK_SETTINGS[row.index].offset, row.offset) << row.option;
        EXPECT_EQ(FindSetting(LOOK_SETTINGS, LOOK_SETTING_COUNT, row.option),
                  &LOOK_SETTINGS[row.index]);
    }
    EXPECT_EQ(FindSetting(LOOK_SETTINGS, LOOK_SETTING_COUNT, "flame"), nullptr);
    EXPECT_EQ(FindSetting(LOOK_SETTINGS, LOOK_SETTING_COUNT, "--speed"), nullptr);
}

/* A new user's look is the programs' fire: the engine's own palette and
 * full flame height, at 60 steps a second, pixelated and stretched. */
TEST(LookTable, DefaultIsTheProgramsFire)
{
    struct Look look;
    memset(&look, 0x5A, sizeof look);
    DefaultLook(&look);
    EXPECT_EQ(look.palette, PALETTE_FIRE);
    EXPECT_EQ(look.flameHeight, FLAME_HEIGHT_TALLEST);
    EXPECT_EQ(FlameCooling(look.flameHeight), 0);
    EXPECT_EQ(look.speed, 60);
    EXPECT_EQ(look.smooth, 0);
    EXPECT_EQ(look.squareCells, 0);
    EXPECT_EQ(look.fastest, 0);
    EXPECT_EQ(look.showRate, 0);
}

TEST(LookTable, ParsesValuesInRangeOnly)
{
    const struct {
        int setting;
        const char *text;
        int parsed; /* -1: refused */
    } cases[] = {
        {LOOK_PALETTE, "fire", 0},
        {LOOK_PALETTE, "blue-gas", 1},
        {LOOK_PALETTE, "white-hot-embers", 4},
        {LOOK_PALETTE, "3", 3},
        {LOOK_PALETTE, "5", -1},
        {LOOK_PALETTE, "Blue gas", -1},
        {LOOK_PALETTE, "Fire", -1},
        {LOOK_PALETTE, "", -1},
        {LOOK_FLAME_HEIGHT, "1", 1},
        {LOOK_FLAME_HEIGHT, "5", 5},
        {LOOK_FLAME_HEIGHT, "0", -1},
        {LOOK_FLAME_HEIGHT, "6", -1},
        {LOOK_SPEED, "10", 10},
        {LOOK_SPEED, "240", 240},
        {LOOK_SPEED, "060", 60},
        {LOOK_SPEED, "9", -1},
        {LOOK_SPEED, "241", -1},
        {LOOK_SPEED, "-60", -1},
        {LOOK_SPEED, "+60", -1},
        {LOOK_SPEED, " 60", -1},
        {LOOK_SPEED, "60 ", -1},
        {LOOK_SPEED, "0x3c", -1},
        {LOOK_SPEED, "4294967356", -1}, /* 60 past 2^32 */
        {LOOK_SPEED, "99999999999999999999", -1},
        {LOOK_SMOOTH, "1", 1},
        {LOOK_SMOOTH, "0", 0},
        {LOOK_SMOOTH, "2", -1},
        {LOOK_SMOOTH, "yes", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(LOOK_SETTINGS[c.setting].option) + " " + c.text);
        int value = -7;
        const int status = ParseSettingValue(&LOOK_SETTINGS[c.setting], c.text, &value);
        if (c.parsed < 0) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(value, -7) << "a refused value was stored";
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(value, c.parsed);
        }
    }
}

/* What FormatSettingValue writes reads back as the same value, for every
 * value of every setting. */
TEST(LookTable, FormattedValuesReadBack)
{
    for (int i = 0; i < LOOK_SETTING_COUNT; i++) {
        const struct Setting *s = &LOOK_SETTINGS[i];
        for (int v = s->lowest; v <= s->highest; v++) {
            char text[32];
            int back = -1;
            ASSERT_EQ(ParseSettingValue(s, FormatSettingValue(s, v, text, sizeof text), &back), 0)
                << s->option << " " << text;
            EXPECT_EQ(back, v) << s->option;
        }
    }
    char text[32];
    EXPECT_STREQ(FormatSettingValue(&LOOK_SETTINGS[LOOK_PALETTE], 1, text, sizeof text),
                 "blue-gas");
}

/* The keys a help or an error message lists, in the table's order, and
 * cut short rather than overrun in a small buffer. */
TEST(LookTable, ChoiceKeysAreListedInOrder)
{
    char text[160];
    EXPECT_STREQ(SettingKeys(&LOOK_SETTINGS[LOOK_PALETTE], text, sizeof text),
                 "fire, blue-gas, green, violet, white-hot-embers");
    char small[10];
    memset(small, 'x', sizeof small);
    EXPECT_STREQ(SettingKeys(&LOOK_SETTINGS[LOOK_PALETTE], small, sizeof small), "fire, blu");
}
