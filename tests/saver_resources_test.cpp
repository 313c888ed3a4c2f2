// The resources compiled into the screen saver, read back from the built
// .scr as data: exactly the programs' icon, the string Windows lists the
// saver by, and the settings dialog in the look of the programs' About box.
//
//   saver_resources_tests [gtest flags] Cindrel.scr Cindrel.exe
//
// The program is the reference for the icon and the About box's look.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

const WORD kLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_CAN);

HMODULE saver, program;

typedef std::vector<uint8_t> Bytes;

Bytes ResourceBytes(HMODULE module, LPCSTR type, LPCSTR name)
{
    HRSRC info = FindResourceExA(module, type, name, kLanguage);
    if (info == NULL)
        return Bytes();
    const uint8_t *data = (const uint8_t *)LockResource(LoadResource(module, info));
    if (data == NULL)
        return Bytes();
    return Bytes(data, data + SizeofResource(module, info));
}

// A type or name as enumerated: "#n" for a number, else the (upper-cased)
// string the compiler stored.
std::string IdText(LPCSTR id)
{
    if (IS_INTRESOURCE(id))
        return "#" + std::to_string((ULONG_PTR)id);
    return id;
}

struct Listing {
    std::vector<std::string> entries;  // "type name language"
    std::string type;
};

BOOL CALLBACK OnLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param)
{
    char word[16];
    snprintf(word, sizeof word, "%04x", language);
    ((Listing *)param)->entries.push_back(IdText(type) + " " + IdText(name) + " " + word);
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param)
{
    EnumResourceLanguagesA(module, type, name, OnLanguage, param);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR param)
{
    EnumResourceNamesA(module, type, OnName, param);
    return TRUE;
}

std::vector<std::string> ListResources(HMODULE module)
{
    Listing listing;
    EnumResourceTypesA(module, OnType, (LONG_PTR)&listing);
    std::sort(listing.entries.begin(), listing.entries.end());
    return listing.entries;
}

// ---- A standard dialog template -------------------------------------------

class Reader {
public:
    explicit Reader(const Bytes &bytes) : bytes_(bytes) {}
    WORD Word()
    {
        if (pos_ + 2 > bytes_.size()) {
            overrun_ = true;
            return 0;
        }
        const WORD w = (WORD)(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return w;
    }
    DWORD Dword()
    {
        const DWORD low = Word();
        return low | (DWORD)Word() << 16;
    }
    // A string (ASCII kept, anything else '?') or "#n" for an ordinal.
    std::string SzOrOrd()
    {
        if (pos_ + 2 <= bytes_.size() && bytes_[pos_] == 0xFF && bytes_[pos_ + 1] == 0xFF) {
            Word();
            return "#" + std::to_string(Word());
        }
        return String();
    }
    std::string String()
    {
        std::string s;
        for (WORD c = Word(); c != 0 && !overrun_; c = Word())
            s += c < 0x80 ? (char)c : '?';
        return s;
    }
    void AlignTo(size_t n) { pos_ = std::min(bytes_.size(), pos_ + (n - pos_ % n) % n); }
    bool Overrun() const { return overrun_; }

private:
    const Bytes &bytes_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

struct Item {
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    std::string windowClass, text;
};

struct Dialog {
    DWORD style, exStyle;
    short cx, cy;
    std::string menu, windowClass, caption;
    WORD pointSize;
    std::string face;
    std::vector<Item> items;
    bool overrun;
};

Dialog ParseDialog(const Bytes &bytes)
{
    Dialog d{};
    Reader r(bytes);
    d.style = r.Dword();
    d.exStyle = r.Dword();
    const WORD count = r.Word();
    r.Word();
    r.Word();
    d.cx = (short)r.Word();
    d.cy = (short)r.Word();
    d.menu = r.SzOrOrd();
    d.windowClass = r.SzOrOrd();
    d.caption = r.String();
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Word();
        d.face = r.String();
    }
    for (int i = 0; i < count && !r.Overrun(); i++) {
        r.AlignTo(4);
        Item item;
        item.style = r.Dword();
        item.exStyle = r.Dword();
        item.x = (short)r.Word();
        item.y = (short)r.Word();
        item.cx = (short)r.Word();
        item.cy = (short)r.Word();
        item.id = r.Word();
        item.windowClass = r.SzOrOrd();
        item.text = r.SzOrOrd();
        r.Word();  // creation data: none in these templates
        d.items.push_back(item);
    }
    d.overrun = r.Overrun();
    return d;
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
    EXPECT_EQ(ListResources(saver), sorted);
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
    EXPECT_EQ(settings.menu, "");
    EXPECT_EQ(settings.windowClass, "");
    EXPECT_EQ(settings.caption, "Cindrel Settings");
    EXPECT_EQ(settings.cx, about.cx);

    // The icon control, as the About box has it.
    const Item &aboutIcon = about.items.back();
    ASSERT_FALSE(settings.items.empty());
    const Item &icon = settings.items.back();
    EXPECT_EQ(icon.windowClass, aboutIcon.windowClass);
    EXPECT_EQ(icon.text, aboutIcon.text);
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
    const Item &item = d.items[want.number - 1];
    EXPECT_EQ(item.windowClass, want.windowClass);
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(item.text, want.text);
    EXPECT_EQ(item.style, want.style) << std::hex << "0x" << item.style << " against 0x"
                                      << want.style;
    EXPECT_EQ(item.exStyle, 0u);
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
