// The resources compiled into the programs, read back from the built .exe
// files as data and parsed by hand: the icon group and its images, the menu
// and the About box template. The programs to check are named on the
// command line after any GoogleTest flags; the first is the reference that
// every other one must equal resource for resource.
#include <windows.h>

#include "resource.h"
#include "resource_reader.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Program {
    std::string path;
    HMODULE module;
};
std::vector<Program> programs;

// Any non-trailing bytes after the parsed data would be a part the parser
// did not understand; the compiler may only pad to a DWORD.
void ExpectOnlyPaddingAfter(const Bytes &bytes, size_t end)
{
    ASSERT_LE(end, bytes.size());
    EXPECT_LT(bytes.size() - end, 4u) << "unparsed data after the template";
    for (size_t i = end; i < bytes.size(); i++)
        EXPECT_EQ(bytes[i], 0) << "non-zero padding at byte " << i;
}

// ---- The set of resources ------------------------------------------------

TEST(Resources, ExactlyIconGroupIconsMenuAndAboutBoxInEnglishCanada)
{
    std::vector<ResourceKey> expected = {
        {ResId::From(RT_GROUP_ICON), ResId{0, "CINDREL"}, kLanguage},
        {ResId::From(RT_ICON), ResId{1, ""}, kLanguage},
        {ResId::From(RT_ICON), ResId{2, ""}, kLanguage},
        {ResId::From(RT_MENU), ResId{0, "CINDREL"}, kLanguage},
        {ResId::From(RT_DIALOG), ResId{0, "ABOUTBOX"}, kLanguage},
    };
    std::sort(expected.begin(), expected.end());
    for (const Program &p : programs) {
        SCOPED_TRACE(p.path);
        EXPECT_EQ(ListResources(p.module), expected);
    }
}

TEST(Resources, IdenticalInEveryProgram)
{
    if (programs.size() < 2)
        GTEST_SKIP() << "only one program given";
    const Program &first = programs[0];
    const std::vector<ResourceKey> keys = ListResources(first.module);
    ASSERT_FALSE(keys.empty());
    for (size_t i = 1; i < programs.size(); i++) {
        SCOPED_TRACE(programs[i].path + " against " + first.path);
        EXPECT_EQ(ListResources(programs[i].module), keys);
        for (const ResourceKey &key : keys) {
            SCOPED_TRACE(::testing::PrintToString(key));
            const Bytes reference =
                ResourceBytes(first.module, key.type.Lookup(), key.name.Lookup(), key.language);
            ASSERT_FALSE(reference.empty());
            EXPECT_EQ(ResourceBytes(programs[i].module, key.type.Lookup(), key.name.Lookup(),
                                    key.language),
                      reference);
        }
    }
}

// ---- Icon group and images -----------------------------------------------

const size_t kGroupHeaderBytes = 6;
const size_t kGroupEntryBytes = 14;

struct IconImage {
    int position;    // in the group's directory
    BYTE size;       // width and height in pixels
    DWORD bytes;
    WORD id;         // the RT_ICON resource
};

const IconImage kIconImages[] = {
    {0, 16, 1384, 1},
    {1, 32, 2216, 2},
};

void PrintTo(const IconImage &image, std::ostream *os)
{
    *os << (int)image.size << "x" << (int)image.size;
}

TEST(IconGroup, DirectoryHoldsTwoIcons)
{
    for (const Program &p : programs) {
        SCOPED_TRACE(p.path);
        const Bytes group = ResourceBytes(p.module, RT_GROUP_ICON, "Cindrel");
        ASSERT_EQ(group.size(), kGroupHeaderBytes + 2 * kGroupEntryBytes);
        Reader r(group);
        EXPECT_EQ(r.Word(), 0) << "reserved";
        EXPECT_EQ(r.Word(), 1) << "type: icon";
        EXPECT_EQ(r.Word(), 2) << "count";
    }
}

class IconImageTest : public ::testing::TestWithParam<IconImage> {};

TEST_P(IconImageTest, DirectoryEntryMatchesImage)
{
    const IconImage &want = GetParam();
    for (const Program &p : programs) {
        SCOPED_TRACE(p.path);
        const Bytes group = ResourceBytes(p.module, RT_GROUP_ICON, "Cindrel");
        ASSERT_EQ(group.size(), kGroupHeaderBytes + 2 * kGroupEntryBytes);
        Reader r(group);
        r.Skip(kGroupHeaderBytes + want.position * kGroupEntryBytes);
        EXPECT_EQ(r.Word(), want.size | want.size << 8) << "width, height";
        EXPECT_EQ(r.Word(), 0) << "colour count (0: 256 colours), reserved";
        EXPECT_EQ(r.Word(), 1) << "planes";
        EXPECT_EQ(r.Word(), 8) << "bits per pixel";
        EXPECT_EQ(r.Dword(), want.bytes) << "bytes";
        EXPECT_EQ(r.Word(), want.id) << "icon resource";

        const Bytes image = ResourceBytes(p.module, RT_ICON, MAKEINTRESOURCEA(want.id));
        ASSERT_EQ(image.size(), want.bytes);
        BITMAPINFOHEADER header;
        memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, want.size);
        EXPECT_EQ(header.biHeight, 2 * want.size) << "colour image and mask";
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 8);
        EXPECT_EQ(header.biCompression, (DWORD)BI_RGB);
        EXPECT_TRUE(header.biClrUsed == 0 || header.biClrUsed == 256) << header.biClrUsed;
        // Header, 256 colours, one byte a pixel, and the mask's rows of
        // one bit a pixel padded to 32 bits.
        const size_t maskRow = (want.size + 31) / 32 * 4;
        EXPECT_EQ(image.size(), 40 + 256 * 4 + want.size * want.size + maskRow * want.size);

        // The system picks this image for its size and can make an icon of it.
        EXPECT_EQ(LookupIconIdFromDirectoryEx((PBYTE)group.data(), TRUE, want.size, want.size,
                                              LR_DEFAULTCOLOR),
                  want.id);
        HICON icon = CreateIconFromResourceEx((PBYTE)image.data(), (DWORD)image.size(), TRUE,
                                              0x00030000, want.size, want.size, LR_DEFAULTCOLOR);
        EXPECT_NE(icon, (HICON)NULL);
        if (icon)
            DestroyIcon(icon);
    }
}

INSTANTIATE_TEST_SUITE_P(Cindrel, IconImageTest, ::testing::ValuesIn(kIconImages),
                         [](const ::testing::TestParamInfo<IconImage> &info) {
                             return "Icon" + std::to_string(info.param.size);
                         });

// ---- Menu ----------------------------------------------------------------

struct MenuItem {
    WORD flags;
    WORD id;    // none for a popup
    std::string text;
    std::vector<MenuItem> items;
};

// A standard menu template's item list, up to and including its MF_END item.
std::vector<MenuItem> ReadMenuItems(Reader &r)
{
    std::vector<MenuItem> items;
    while (!r.Overrun()) {
        MenuItem item;
        item.flags = r.Word();
        item.id = (item.flags & MF_POPUP) ? 0 : r.Word();
        item.text = r.String();
        if (item.flags & MF_POPUP)
            item.items = ReadMenuItems(r);
        items.push_back(item);
        if (item.flags & MF_END)
            break;
    }
    return items;
}

TEST(Menu, HelpPopupWithTheAboutItemOnly)
{
    for (const Program &p : programs) {
        SCOPED_TRACE(p.path);
        const Bytes menu = ResourceBytes(p.module, RT_MENU, "Cindrel");
        ASSERT_FALSE(menu.empty());
        Reader r(menu);
        EXPECT_EQ(r.Word(), 0) << "version: a standard template, not an extended one";
        EXPECT_EQ(r.Word(), 0) << "header size";
        const std::vector<MenuItem> bar = ReadMenuItems(r);
        ASSERT_FALSE(r.Overrun());
        ExpectOnlyPaddingAfter(menu, r.Position());

        // Exact flags: enabled, unchecked, not right-justified, no breaks.
        ASSERT_EQ(bar.size(), 1u);
        EXPECT_EQ(bar[0].flags, (WORD)(MF_POPUP | MF_END));
        EXPECT_EQ(bar[0].text, "&Help");
        ASSERT_EQ(bar[0].items.size(), 1u);
        const MenuItem &about = bar[0].items[0];
        EXPECT_EQ(about.flags, (WORD)MF_END) << "a plain, enabled, unchecked command";
        EXPECT_EQ(about.id, IDM_ABOUT);
        EXPECT_EQ(about.text, "&About Cindrel");
    }
}

// ---- About box -----------------------------------------------------------

TEST(AboutBox, StandardTemplateHeader)
{
    for (const Program &p : programs) {
        SCOPED_TRACE(p.path);
        const Bytes bytes = ResourceBytes(p.module, RT_DIALOG, "AboutBox");
        ASSERT_FALSE(bytes.empty());
        const Dialog d = ParseDialog(bytes);
        ASSERT_FALSE(d.extended) << "DLGTEMPLATEEX instead of DLGTEMPLATE";
        ASSERT_FALSE(d.overrun);
        ExpectOnlyPaddingAfter(bytes, d.end);

        EXPECT_EQ(d.style, (DWORD)(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT))
            << std::hex << d.style;
        EXPECT_EQ(d.exStyle, 0u);
        EXPECT_EQ(d.x, 0);
        EXPECT_EQ(d.y, 0);
        EXPECT_EQ(d.cx, 217);
        EXPECT_EQ(d.cy, 146);
        EXPECT_EQ(d.count, 8);
        EXPECT_FALSE(d.menu.isOrdinal);
        EXPECT_EQ(d.menu.text, "") << "no menu";
        EXPECT_FALSE(d.windowClass.isOrdinal);
        EXPECT_EQ(d.windowClass.text, "") << "the default dialog class";
        EXPECT_EQ(d.caption, "Cindrel");
        EXPECT_EQ(d.pointSize, 8);
        EXPECT_EQ(d.face, "MS Sans Serif");
    }
}

const WORD kButton = 0x0080;
const WORD kStatic = 0x0082;
const WORD kUnaddressed = 0xFFFF;  // -1

// How a control's text is checked: exactly, or for the credit lines, their
// fixed labels and layout around names that are the authors' to choose.
enum class Text { Exact, CodedBy, Email, FireCredit };

struct Control {
    int number;  // creation and tab order, from 1
    WORD windowClass;
    WORD id;
    Text rule;
    const char *text;
    short x, y, cx, cy;
    DWORD style;
};

const DWORD kLeftText = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;

const Control kControls[] = {
    {1, kButton, IDOK, Text::Exact, "OK", 83, 120, 50, 14,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {2, kStatic, kUnaddressed, Text::CodedBy, "Coded by:\t", 75, 20, 100, 10, kLeftText},
    {3, kStatic, kUnaddressed, Text::Email, "Email:\t\t", 75, 30, 120, 8, kLeftText},
    {4, kStatic, kUnaddressed, Text::Exact, "Original fire code by:", 75, 45, 65, 8, kLeftText},
    {5, kStatic, kUnaddressed, Text::FireCredit, "", 75, 55, 80, 25, kLeftText},
    {6, kButton, kUnaddressed, Text::Exact, "A Fire Effect For Windows", 70, 10, 135, 95,
     WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
    {7, kStatic, kUnaddressed, Text::Exact, "Please distribute freely!", 95, 90, 85, 10,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER},
    {8, kStatic, kUnaddressed, Text::Exact, "Cindrel", 25, 45, 21, 20,
     WS_CHILD | WS_VISIBLE | SS_ICON},
};

void PrintTo(const Control &c, std::ostream *os) { *os << "control " << c.number; }

bool StartsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name or alias: printable, no tabs or line breaks, no stray spaces at
// either end.
bool IsPlainText(const std::string &s)
{
    if (s.empty() || s.front() == ' ' || s.back() == ' ')
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsExampleOrgAddress(const std::string &s)
{
    return IsPlainText(s) && s.find(' ') == std::string::npos &&
           std::count(s.begin(), s.end(), '@') == 1 && s.front() != '@' &&
           EndsWith(s, "@example.org");
}

std::vector<std::string> SplitLines(const std::string &s)
{
    std::vector<std::string> lines(1);
    for (char c : s) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

void ExpectText(const Control &want, const std::string &text)
{
    switch (want.rule) {
    case Text::Exact:
        EXPECT_EQ(text, want.text);
        break;
    case Text::CodedBy:
        // The label, one tab (the static expands it), the author's name.
        ASSERT_TRUE(StartsWith(text, want.text)) << text;
        EXPECT_TRUE(IsPlainText(text.substr(strlen(want.text)))) << text;
        break;
    case Text::Email:
        ASSERT_TRUE(StartsWith(text, want.text)) << text;
        EXPECT_TRUE(IsExampleOrgAddress(text.substr(strlen(want.text)))) << text;
        break;
    case Text::FireCredit: {
        // Name, alias, address in parentheses: separated by line feeds alone.
        EXPECT_EQ(text.find('\r'), std::string::npos) << "CR in the credit text";
        const std::vector<std::string> lines = SplitLines(text);
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_TRUE(IsPlainText(lines[0])) << lines[0];
        ASSERT_TRUE(StartsWith(lines[1], "Alias: ")) << lines[1];
        EXPECT_TRUE(IsPlainText(lines[1].substr(7))) << lines[1];
        const std::string &address = lines[2];
        ASSERT_GE(address.size(), 2u);
        EXPECT_EQ(address.front(), '(') << address;
        EXPECT_EQ(address.back(), ')') << address;
        EXPECT_TRUE(IsExampleOrgAddress(address.substr(1, address.size() - 2))) << address;
        break;
    }
    }
}

class AboutBoxControlTest : public ::testing::TestWithParam<Control> {};

TEST_P(AboutBoxControlTest, MatchesTable)
{
    const Control &want = GetParam();
    for (const Program &p : programs) {
        SCOPED_TRACE(p.path);
        const Dialog d = ParseDialog(ResourceBytes(p.module, RT_DIALOG, "AboutBox"));
        ASSERT_FALSE(d.extended);
        ASSERT_FALSE(d.overrun);
        ASSERT_EQ(d.items.size(), std::size(kControls));
        const DialogItem &item = d.items[want.number - 1];

        EXPECT_TRUE(item.windowClass.isOrdinal) << "class stored as \"" << item.windowClass.text << '"';
        EXPECT_EQ(item.windowClass.ordinal, want.windowClass);
        EXPECT_EQ(item.id, want.id);
        ASSERT_FALSE(item.text.isOrdinal) << "text stored as ordinal " << item.text.ordinal;
        ExpectText(want, item.text.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_EQ(item.style, want.style) << std::hex << "0x" << item.style << " against 0x" << want.style;
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.creationBytes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cindrel, AboutBoxControlTest, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<Control> &info) {
                             return "Control" + std::to_string(info.param.number);
                         });

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s [gtest flags] program.exe...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        HMODULE module = LoadLibraryExA(argv[i], NULL, LOAD_LIBRARY_AS_DATAFILE);
        if (module == NULL) {
            fprintf(stderr, "%s: cannot load as a data file (error %lu)\n", argv[i],
                    (unsigned long)GetLastError());
            return 2;
        }
        programs.push_back(Program{argv[i], module});
    }
    const int result = RUN_ALL_TESTS();
    for (const Program &p : programs)
        FreeLibrary(p.module);
    return result;
}
