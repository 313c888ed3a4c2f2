// The resources compiled into the screen saver, read back from the built
// .scr as data: exactly the programs' icon, the string Windows lists the
// saver by, and the settings dialog in the look of the programs' About box.
//
//   saver_resources_tests [gtest flags] Cindrel.scr Cindrel.exe
//
// The program is the reference for the icon and the About box's look.
#include <windows.h>

#include "resource_reader.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

HMODULE saver, program;

// A type, a name or a template's sz_Or_Ord field as text: "#n" for a
// number, else the (upper-cased, for a type or name) string the compiler
// stored.
std::string AsText(const ResId &id)
{
    return id.number ? "#" + std::to_string(id.number) : id.name;
}

std::string AsText(const SzOrOrd &field)
{
    return field.isOrdinal ? "#" + std::to_string(field.ordinal) : field.text;
}

// Every resource as "type name language", sorted as text.
std::vector<std::string> ListEntries(HMODULE module)
{
    std::vector<std::string> entries;
    for (const ResourceKey &key : ListResources(module)) {
        char word[16];
        snprintf(word, sizeof word, "%04x", key.language);
        entries.push_back(AsText(key.type) + " " + AsText(key.name) + " " + word);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// ---- Tests -------------------------------------------------------------------

TEST(SaverResources, ExactlyIconStringAndSettingsDialogInEnglishCanada)
{
    // The string with id 1 lives in string block 1 (ids 0 to 15).
    const std::vector<std::string> expected = {
        "#14 CINDREL 1009",  // the icon group
        "#3 #1 1009",        // its two images
        "#3 #2 1009",
        "#5 SETTINGS 1009",  // the settings dialog
        "#6 #1 1009",        // the string block
    };
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ListEntries(saver), sorted);
}

TEST(SaverResources, IconIsTheProgramsIcon)
{
    const Bytes group = ResourceBytes(saver, RT_GROUP_ICON, "Cindrel");
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(group, ResourceBytes(program, RT_GROUP_ICON, "Cindrel"));
    for (WORD id = 1; id <= 2; id++) {
        SCOPED_TRACE(id);
        const Bytes image = ResourceBytes(saver, RT_ICON, MAKEINTRESOURCEA(id));
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image, ResourceBytes(program, RT_ICON, MAKEINTRESOURCEA(id)));
    }
}

TEST(SaverResources, StringOneIsTheNameWindowsListsItBy)
{
    char text[64] = "";
    EXPECT_EQ(LoadStringA(saver, 1, text, sizeof text), 7);
    EXPECT_STREQ(text, "Cindrel");
}

TEST(SettingsDialog, LooksLikeTheAboutBox)
{
    const Dialog settings = ParseDialog(ResourceBytes(saver, RT_DIALOG, "Settings"));
    const Dialog about = ParseDialog(ResourceBytes(program, RT_DIALOG, "AboutBox"));
    ASSERT_FALSE(settings.overrun);
    ASSERT_FALSE(about.overrun);
    ASSERT_FALSE(about.items.empty());
    EXPECT_EQ(settings.style, about.style) << std::hex << settings.style;
    EXPECT_EQ(settings.exStyle, about.exStyle);
    EXPECT_EQ(settings.pointSize, about.pointSize);
    EXPECT_EQ(settings.face, about.face);
    EXPECT_EQ(AsText(settings.menu), "");
    EXPECT_EQ(AsText(settings.windowClass), "");
    EXPECT_EQ(settings.caption, "Cindrel Settings");
    EXPECT_EQ(settings.cx, about.cx);

    // The icon control, as the About box has it.
    const DialogItem &aboutIcon = about.items.back();
    ASSERT_FALSE(settings.items.empty());
    const DialogItem &icon = settings.items.back();
    EXPECT_EQ(AsText(icon.windowClass), AsText(aboutIcon.windowClass));
    EXPECT_EQ(AsText(icon.text), AsText(aboutIcon.text));
    EXPECT_EQ(icon.style, aboutIcon.style);
    EXPECT_EQ(icon.x, aboutIcon.x);
    EXPECT_EQ(icon.cx, aboutIcon.cx);
    EXPECT_EQ(icon.cy, aboutIcon.cy);
}

struct Control {
    int number;  // creation and tab order, from 1
    const char *windowClass;
    WORD id;
    const char *text;
    DWORD style;
};

const DWORD kChild = WS_CHILD | WS_VISIBLE;

const Control kControls[] = {
    {1, "#128", 0xFFFF, "Frame rate", kChild | BS_GROUPBOX},
    {2, "#128", 101, "&Match the display", kChild | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
    {3, "#128", 102, "As &fast as possible", kChild | BS_AUTORADIOBUTTON},
    {4, "#128", 103, "&Show frame rate", kChild | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX},
    {5, "#128", IDOK, "OK", kChild | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {6, "#128", IDCANCEL, "Cancel", kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {7, "#130", 0xFFFF, "Cindrel", kChild | SS_ICON},
};

void PrintTo(const Control &c, std::ostream *os) { *os << "control " << c.number; }

class SettingsControlTest : public ::testing::TestWithParam<Control> {};

TEST_P(SettingsControlTest, MatchesTable)
{
    const Control &want = GetParam();
    const Dialog d = ParseDialog(ResourceBytes(saver, RT_DIALOG, "Settings"));
    ASSERT_FALSE(d.overrun);
    ASSERT_EQ(d.items.size(), std::size(kControls));
    const DialogItem &item = d.items[want.number - 1];
    EXPECT_EQ(AsText(item.windowClass), want.windowClass);
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(AsText(item.text), want.text);
    EXPECT_EQ(item.style, want.style) << std::hex << "0x" << item.style << " against 0x"
                                      << want.style;
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.creationBytes, 0);
}

INSTANTIATE_TEST_SUITE_P(Saver, SettingsControlTest, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<Control> &info) {
                             return "Control" + std::to_string(info.param.number);
                         });

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s [gtest flags] Cindrel.scr Cindrel.exe\n", argv[0]);
        return 2;
    }
    saver = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    program = LoadLibraryExA(argv[2], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (saver == NULL || program == NULL) {
        fprintf(stderr, "cannot load %s and %s as data files (error %lu)\n", argv[1], argv[2],
                (unsigned long)GetLastError());
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    FreeLibrary(program);
    FreeLibrary(saver);
    return result;
}
