// The resources compiled into the screen saver, read back from the built
// .scr as data: exactly the programs' icon, the string Windows lists the
// saver by, the settings dialog with every control, the version block and
// the manifest.
//
//   saver_resources_tests [gtest flags] Cindrel.scr Cindrel.exe NAME NUMBERS
//
// The program is the reference for the icon, in the dialog as in its About box;
// NAME ("1.2.0-dev") and NUMBERS ("1.1.65535.0") are the tree's one version
// and its Windows numbers, which the version block must carry: the name in
// its strings, the numbers in its fixed part, marked as a prerelease where
// the name is a development build's.
#include <windows.h>
#include <commctrl.h>

#include "resource_reader.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

HMODULE saver, program;
const char *saverPath;
const char *version;
const char *versionNumbers;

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

TEST(SaverResources, ExactlyIconStringSettingsDialogVersionAndManifestInEnglishCanada)
{
    // The string with id 1 lives in string block 1 (ids 0 to 15).
    const std::vector<std::string> expected = {
        "#14 CINDREL 1009",  // the icon group
        "#3 #1 1009",        // its two images
        "#3 #2 1009",
        "#5 SETTINGS 1009",  // the settings dialog
        "#6 #1 1009",        // the string block
        "#16 #1 1009",       // the version block
        "#24 #1 1009",       // the manifest the loader reads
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

const Dialog &SettingsTemplate()
{
    static const Dialog d = ParseDialog(ResourceBytes(saver, RT_DIALOG, "Settings"));
    return d;
}

TEST(SettingsDialog, IsAnExtendedTemplateInTheSystemsDialogFontCentredWithTheProgramsIcon)
{
    const Dialog &settings = SettingsTemplate();
    const Dialog about = ParseDialog(ResourceBytes(program, RT_DIALOG, "AboutBox"));
    ASSERT_FALSE(settings.overrun);
    ASSERT_FALSE(about.overrun);
    ASSERT_FALSE(about.items.empty());
    // DS_SHELLFONT with "MS Shell Dlg 2" is what gives the system's own
    // dialog font on every version; only an extended template carries it.
    // Centred on the screen rather than placed by its owner: it may have
    // no owner, or one of another program's.
    EXPECT_TRUE(settings.extended);
    EXPECT_EQ(settings.style, (DWORD)(DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP |
                                      WS_CAPTION | WS_SYSMENU))
        << std::hex << settings.style;
    EXPECT_EQ(settings.exStyle, 0u);
    EXPECT_EQ(settings.pointSize, 8);
    EXPECT_EQ(settings.face, "MS Shell Dlg 2");
    EXPECT_EQ(settings.weight, FW_NORMAL);
    EXPECT_EQ(settings.italic, 0);
    EXPECT_EQ(AsText(settings.menu), "");
    EXPECT_EQ(AsText(settings.windowClass), "");
    EXPECT_EQ(settings.caption, "Cindrel Settings");

    // The icon control, as the About box has it.
    const DialogItem &aboutIcon = about.items.back();
    ASSERT_FALSE(settings.items.empty());
    const DialogItem &icon = settings.items.back();
    EXPECT_EQ(AsText(icon.windowClass), AsText(aboutIcon.windowClass));
    EXPECT_EQ(AsText(icon.text), AsText(aboutIcon.text));
    EXPECT_EQ(icon.style, aboutIcon.style);
    EXPECT_EQ(icon.cx, aboutIcon.cx);
    EXPECT_EQ(icon.cy, aboutIcon.cy);
}

// The mnemonic of a control's text: the letter after a single "&", or 0.
char Mnemonic(const std::string &text)
{
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return (char)tolower((unsigned char)text[i + 1]);
        i++;
    }
    return 0;
}

bool IsStatic(const DialogItem &item)
{
    return AsText(item.windowClass) == "#130";
}

// From the keyboard alone: every control that takes the focus, but OK and
// Cancel (Enter and Escape), has one mnemonic of its own or from the label
// just before it, which the dialog manager moves on to the control; and no
// two mnemonics share a letter.
TEST(SettingsDialog, EveryControlHasItsOwnMnemonic)
{
    const Dialog &d = SettingsTemplate();
    ASSERT_FALSE(d.overrun);
    std::string letters;
    for (size_t i = 0; i < d.items.size(); i++) {
        const DialogItem &item = d.items[i];
        const char own = Mnemonic(AsText(item.text));
        if (own != 0) {
            SCOPED_TRACE(AsText(item.text));
            EXPECT_EQ(letters.find(own), std::string::npos) << "the letter " << own << " again";
            letters += own;
        }
        if (!(item.style & WS_TABSTOP) || item.id == IDOK || item.id == IDCANCEL)
            continue;
        SCOPED_TRACE("control " + std::to_string(item.id));
        const bool labelled = i > 0 && IsStatic(d.items[i - 1]) &&
                              Mnemonic(AsText(d.items[i - 1].text)) != 0;
        EXPECT_NE(own != 0, labelled) << "no mnemonic, or two";
    }
}

struct Control {
    int number;  // creation and tab order, from 1
    const char *windowClass;
    WORD id;
    const char *text;
    DWORD style;
};

const DWORD kChild = WS_CHILD | WS_VISIBLE;
const DWORD kList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
const DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
const char kStatic[] = "#130", kButton[] = "#128", kCombo[] = "#133";
// Class names are matched without regard to case; the resource compiler
// stores them upper-cased.
const char kTrackbar[] = "MSCTLS_TRACKBAR32";

const Control kControls[] = {
    {1, kStatic, 100, "", kChild | SS_BLACKRECT},  // where the preview goes
    {2, kButton, 0xFFFF, "Look", kChild | BS_GROUPBOX},
    {3, kStatic, 0xFFFF, "&Palette:", kChild | WS_GROUP},
    {4, kCombo, 101, "", kList},
    {5, kStatic, 0xFFFF, "Flame &height:", kChild | WS_GROUP},
    {6, kTrackbar, 102, "", kChild | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS},
    {7, kStatic, 0xFFFF, "Lower", kChild | WS_GROUP},
    {8, kStatic, 0xFFFF, "Taller", kChild | WS_GROUP},
    {9, kButton, 103, "Sm&ooth", kCheck},
    {10, kButton, 104, "Square &cells", kCheck},
    {11, kButton, 0xFFFF, "Running", kChild | BS_GROUPBOX},
    {12, kStatic, 0xFFFF, "&Speed:", kChild | WS_GROUP},
    {13, kTrackbar, 105, "", kChild | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS},
    {14, kStatic, 106, "", kChild | WS_GROUP},  // "N steps a second"
    {15, kButton, 107, "As &fast as possible (full screen only)", kCheck},
    {16, kStatic, 0xFFFF, "&Monitors:", kChild | WS_GROUP},
    {17, kCombo, 108, "", kList},
    {18, kButton, 109, "Show frame &rate", kCheck},
    {19, kButton, 110, "&Defaults", kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {20, kButton, IDOK, "OK", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {21, kButton, IDCANCEL, "Cancel", kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {22, kStatic, 0xFFFF, "Cindrel", kChild | SS_ICON},
};

void PrintTo(const Control &c, std::ostream *os) { *os << "control " << c.number; }

class SettingsControlTest : public ::testing::TestWithParam<Control> {};

TEST_P(SettingsControlTest, MatchesTable)
{
    const Control &want = GetParam();
    const Dialog &d = SettingsTemplate();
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

// ---- Version block -----------------------------------------------------------

// The file's version information as GetFileVersionInfo reads it.
class VersionBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(saverPath, &handle);
        ASSERT_NE(size, 0u) << "no version information (error " << GetLastError() << ")";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(saverPath, 0, size, data_.data()));
    }

    // The value under path; NULL when there is none.
    const void *Value(const char *path, UINT *length = NULL)
    {
        void *value = NULL;
        UINT size = 0;
        if (!VerQueryValueA(data_.data(), path, &value, &size))
            return NULL;
        if (length != NULL)
            *length = size;
        return value;
    }

    std::string Text(const char *name)
    {
        const std::string path = std::string("\\StringFileInfo\\100904b0\\") + name;
        const char *value = (const char *)Value(path.c_str());
        return value == NULL ? "(none)" : value;
    }

private:
    std::vector<char> data_;
};

// NUMBERS' four parts, a missing one being 0.
std::vector<WORD> VersionParts(const char *text)
{
    std::vector<WORD> parts;
    const char *p = text;
    while (*p != '\0' && parts.size() < 4) {
        char *end;
        parts.push_back((WORD)strtoul(p, &end, 10));
        p = *end == '.' ? end + 1 : end;
    }
    parts.resize(4, 0);
    return parts;
}

TEST_F(VersionBlock, FixedPartCarriesTheTreesVersion)
{
    UINT length = 0;
    const VS_FIXEDFILEINFO *info = (const VS_FIXEDFILEINFO *)Value("\\", &length);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(length, sizeof *info);
    EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
    const std::vector<WORD> want = VersionParts(versionNumbers);
    const DWORD ms = MAKELONG(want[1], want[0]), ls = MAKELONG(want[3], want[2]);
    EXPECT_EQ(info->dwFileVersionMS, ms) << std::hex << info->dwFileVersionMS;
    EXPECT_EQ(info->dwFileVersionLS, ls) << std::hex << info->dwFileVersionLS;
    EXPECT_EQ(info->dwProductVersionMS, ms) << std::hex << info->dwProductVersionMS;
    EXPECT_EQ(info->dwProductVersionLS, ls) << std::hex << info->dwProductVersionLS;
    const std::string name = version;
    const bool development = name.size() > 4 && name.compare(name.size() - 4, 4, "-dev") == 0;
    EXPECT_EQ(info->dwFileFlags & info->dwFileFlagsMask,
              development ? (DWORD)VS_FF_PRERELEASE : 0u) << "debug, prerelease or patched";
    EXPECT_EQ(info->dwFileOS, (DWORD)VOS_NT_WINDOWS32);
    EXPECT_EQ(info->dwFileType, (DWORD)VFT_APP);
}

TEST_F(VersionBlock, TranslationIsEnglishCanadaInUnicode)
{
    UINT length = 0;
    const WORD *translation = (const WORD *)Value("\\VarFileInfo\\Translation", &length);
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], kLanguage);
    EXPECT_EQ(translation[1], 1200);
}

TEST_F(VersionBlock, Strings)
{
    const std::string copyright = "Copyright (C) 2026 The Cindrel authors";
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"FileDescription", "Cindrel"},
        {"ProductName", "Cindrel"},
        {"LegalCopyright", copyright},
        {"FileVersion", version},
        {"ProductVersion", version},
        // Nothing that would name a company.
        {"CompanyName", "(none)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Text(c.name), c.text) << c.name;
}

// ---- Manifest -----------------------------------------------------------------

// The manifest as the system's loader reads it: an activation context made
// from the .scr's manifest resource, which fails for one that does not
// parse.
class Manifest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ACTCTXA request;
        memset(&request, 0, sizeof request);
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = saverPath;
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        context_ = CreateActCtxA(&request);
        ASSERT_NE(context_, INVALID_HANDLE_VALUE)
            << "the manifest does not parse (error " << GetLastError() << ")";
    }
    void TearDown() override
    {
        if (context_ != INVALID_HANDLE_VALUE)
            ReleaseActCtx(context_);
    }

    // A windowsSettings value in its namespace; "(none)" when it has none.
    std::wstring Setting(const wchar_t *space, const wchar_t *name)
    {
        wchar_t value[128] = L"";
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, context_, space, name, value, ARRAYSIZE(value), &written))
            return L"(none)";
        return value;
    }

    HANDLE context_ = INVALID_HANDLE_VALUE;
};

const wchar_t kSettings2005[] = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const wchar_t kSettings2016[] = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

TEST(ManifestResource, IsTheLoadersOne)
{
    const Bytes manifest = ResourceBytes(saver, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
    ASSERT_FALSE(manifest.empty());
    const std::string text(manifest.begin(), manifest.end());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
    EXPECT_TRUE(std::all_of(manifest.begin(), manifest.end(), [](uint8_t b) { return b < 0x80; }))
        << "not plain ASCII";
}

TEST_F(Manifest, DeclaresPerMonitorV2AwarenessWithTheOlderFormsAfterIt)
{
    EXPECT_EQ(Setting(kSettings2016, L"dpiAwareness"), L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(Setting(kSettings2005, L"dpiAware"), L"true/pm");
    // Each only in its own namespace, where the system looks for it.
    EXPECT_EQ(Setting(kSettings2005, L"dpiAwareness"), L"(none)");
    EXPECT_EQ(Setting(kSettings2016, L"dpiAware"), L"(none)");
}

// The identities of the assemblies the activation context resolved: the
// .scr's own first, then those it depends on, as the loader found them.
std::vector<std::string> AssemblyIdentities(HANDLE context)
{
    std::vector<std::string> identities;
    alignas(8) BYTE buffer[4096];
    SIZE_T size = 0;
    if (!QueryActCtxW(0, context, NULL, ActivationContextDetailedInformation, buffer,
                      sizeof buffer, &size))
        return identities;
    const DWORD count = ((const ACTIVATION_CONTEXT_DETAILED_INFORMATION *)buffer)->ulAssemblyCount;
    for (DWORD index = 1; index <= count; index++) {
        if (!QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext,
                          buffer, sizeof buffer, &size))
            continue;
        const wchar_t *identity =
            ((const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION *)buffer)
                ->lpAssemblyEncodedAssemblyIdentity;
        std::string text;
        for (const wchar_t *c = identity; c != NULL && *c != 0; c++)
            text += *c < 0x80 ? (char)*c : '?';
        identities.push_back(text);
    }
    return identities;
}

// Version 6 of the common controls, which themes the dialog's controls: an
// assembly the loader must find for the saver to start at all.
TEST_F(Manifest, DependsOnCommonControls6)
{
    const std::vector<std::string> identities = AssemblyIdentities(context_);
    ASSERT_GE(identities.size(), 2u) << "no dependency resolved";
    int found = 0;
    for (const std::string &identity : identities) {
        if (identity.find("Microsoft.Windows.Common-Controls") == std::string::npos)
            continue;
        found++;
        // The system's policy may resolve 6.0.0.0 to a later 6.0 build.
        EXPECT_NE(identity.find("version=\"6.0."), std::string::npos) << identity;
        EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos)
            << identity;
        EXPECT_NE(identity.find("type=\"win32\""), std::string::npos) << identity;
    }
    EXPECT_EQ(found, 1) << ::testing::PrintToString(identities);
}

TEST_F(Manifest, SupportsVistaTo11)
{
    alignas(8) BYTE buffer[512];
    SIZE_T size = 0;
    ASSERT_TRUE(QueryActCtxW(0, context_, NULL, CompatibilityInformationInActivationContext,
                             buffer, sizeof buffer, &size))
        << GetLastError();
    // Windows 10 1903 and later give each element its highest version
    // tested, which makes it 32 bytes long and the list 8-byte aligned.
    DWORD count;
    memcpy(&count, buffer, sizeof count);
    size_t offset, stride;
    if (size == 4 + count * sizeof(COMPATIBILITY_CONTEXT_ELEMENT)) {
        offset = 4;
        stride = sizeof(COMPATIBILITY_CONTEXT_ELEMENT);
    } else {
        ASSERT_EQ(size, 8 + count * 32u) << count << " elements";
        offset = 8;
        stride = 32;
    }
    std::vector<std::string> found;
    for (DWORD i = 0; i < count; i++) {
        COMPATIBILITY_CONTEXT_ELEMENT element;
        memcpy(&element, buffer + offset + i * stride, sizeof element);
        if (element.Type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            continue;
        char text[40];
        snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                 (unsigned long)element.Id.Data1, element.Id.Data2, element.Id.Data3,
                 element.Id.Data4[0], element.Id.Data4[1], element.Id.Data4[2],
                 element.Id.Data4[3], element.Id.Data4[4], element.Id.Data4[5],
                 element.Id.Data4[6], element.Id.Data4[7]);
        found.push_back(text);
    }
    const std::vector<std::string> expected = {
        "e2011457-1546-43c5-a5fe-008deee3d3f0",  // Vista
        "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // 7
        "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // 8
        "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // 8.1
        "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // 10 and 11
    };
    EXPECT_EQ(found, expected);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 5) {
        fprintf(stderr, "usage: %s [gtest flags] Cindrel.scr Cindrel.exe NAME NUMBERS\n",
                argv[0]);
        return 2;
    }
    saverPath = argv[1];
    version = argv[3];
    versionNumbers = argv[4];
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
