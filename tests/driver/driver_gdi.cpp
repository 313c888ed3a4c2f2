/* What the program shows and holds, read through GDI and from outside it:
 * the fire's pixels copied from its window, and its memory, object and
 * handle counts, its windows and the live entries of its GDI handle table.
 * The counts need no main window, only a process, so a program that
 * stopped at a message box can be counted too. */
#include "driver.h"

#include "fire.h"
#include "picture.h"
#include "checksum.h"

#include <psapi.h>
#include <winternl.h>

#include <stdio.h>
#include <string.h>

void BuildFireColours(Driver *driver)
{
    BuildPalette();
    driver->fireColours.assign(1 << 21, 0);
    for (int i = 0; i < PALETTE_SIZE; i++) {
        const Color c = PaletteColor(i);
        const uint32_t rgb = ColorRed(c) << 16 | ColorGreen(c) << 8 | ColorBlue(c);
        if (rgb != 0)
            driver->fireColours[rgb >> 3] |= (uint8_t)(1 << (rgb & 7));
    }
}

static bool IsFireColour(const Driver *driver, uint32_t rgb)
{
    return (driver->fireColours[rgb >> 3] >> (rgb & 7)) & 1;
}

void CmdPalette(Driver *, const Args &args)
{
    /* The saver's palettes by number; the programs' own without one. */
    const long long palette = args.numbers.empty() ? 0 : args.numbers[0];
    if (palette < 0 || palette >= PALETTE_COUNT) {
        Reply("err no palette %lld", palette);
        return;
    }
    std::string line = "ok";
    for (int i = 0; i < PALETTE_SIZE; i++) {
        char word[8];
        snprintf(word, sizeof word, "%06x", (unsigned)PaletteHeatColour((int)palette, i));
        line += ' ';
        line += word;
    }
    Reply("%s", line.c_str());
}

/* Copies the rectangle of the window's client area through GDI and counts
 * the pixels that have a fire colour. */
static void ReplyFirePixels(const Driver *driver, RECT area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) {
        Reply("err empty rectangle");
        return;
    }

    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; /* top-down: row 0 is the top */
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap == NULL) {
        Reply("err CreateDIBSection failed");
        return;
    }
    HDC window = GetDC(driver->mainWindow);
    HDC memory = CreateCompatibleDC(window);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const BOOL copied =
        BitBlt(memory, 0, 0, width, height, window, area.left, area.top, SRCCOPY);
    GdiFlush();

    long count = 0;
    int left = -1, top = -1, right = -1, bottom = -1;
    uint64_t hash = FNV1A64_OFFSET_BASIS;
    const uint32_t *pixels = (const uint32_t *)bits;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint32_t rgb = pixels[y * width + x] & 0xFFFFFF;
            const uint8_t bytes[3] = {(uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb};
            hash = Fnv1a64Add(hash, bytes, sizeof bytes);
            if (!IsFireColour(driver, rgb))
                continue;
            count++;
            if (left < 0 || x < left)
                left = x;
            if (x > right)
                right = x;
            if (top < 0)
                top = y;
            bottom = y;
        }
    }

    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(driver->mainWindow, window);
    DeleteObject(bitmap);

    if (!copied) {
        Reply("err BitBlt failed");
        return;
    }
    Reply("ok %ld %d %d %d %d %016llx", count, left, top, right, bottom,
          (unsigned long long)hash);
}

void CmdCapture(Driver *driver, const Args &args)
{
    RECT area;
    GetClientRect(driver->mainWindow, &area);
    const std::vector<long long> &n = args.numbers;
    if (!n.empty())
        SetRect(&area, (int)n[0], (int)n[1], (int)n[2], (int)n[3]);
    ReplyFirePixels(driver, area);
}

/* Under Wine the memory figures come from the host's view of the process;
 * the object counts are whatever its GetGuiResources returns, which need
 * not be a real count. */
void CmdMemory(Driver *driver, const Args &)
{
    PROCESS_MEMORY_COUNTERS_EX counters;
    memset(&counters, 0, sizeof counters);
    if (!K32GetProcessMemoryInfo(driver->program.hProcess, (PROCESS_MEMORY_COUNTERS *)&counters,
                                 sizeof counters)) {
        Reply("err K32GetProcessMemoryInfo failed: %lu", GetLastError());
        return;
    }
    Reply("ok %lu %lu %lu %lu", (unsigned long)counters.WorkingSetSize,
          (unsigned long)counters.PeakWorkingSetSize, (unsigned long)counters.PagefileUsage,
          (unsigned long)counters.PrivateUsage);
}

/* A count of 0 with an error set means the system refused to count; the
 * errors are answered too, so that a refusal is told from a real 0. */
void CmdObjects(Driver *driver, const Args &)
{
    const HANDLE process = driver->program.hProcess;
    SetLastError(0);
    const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
    const DWORD gdiError = gdi == 0 ? GetLastError() : 0;
    SetLastError(0);
    const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
    const DWORD userError = user == 0 ? GetLastError() : 0;
    DWORD handles = 0;
    const bool counted = GetProcessHandleCount(process, &handles) != 0;
    Reply("ok %lu %lu %ld %lu %lu", gdi, user, counted ? (long)handles : -1L, gdiError,
          userError);
}

struct WindowCount {
    const Driver *driver;
    long topLevel;
    long all;
};

static BOOL CALLBACK CountProgramWindow(HWND hwnd, LPARAM param)
{
    WindowCount *count = (WindowCount *)param;
    if (!OwnedByProgram(count->driver, hwnd))
        return TRUE;
    count->topLevel++;
    count->all++;
    EnumChildWindows(hwnd, CountChild, (LPARAM)&count->all);
    return TRUE;
}

/* The program's windows, shown or hidden: a count of USER objects that the
 * system cannot refuse, since every window is visible from outside. */
void CmdWindows(Driver *driver, const Args &)
{
    WindowCount count = {driver, 0, 0};
    EnumWindows(CountProgramWindow, (LPARAM)&count);
    Reply("ok %ld %ld", count.topLevel, count.all);
}

struct PaintCount {
    const Driver *driver;
    long painted;
};

/* RDW_UPDATENOW sends the paint messages and returns once they are
 * handled, whichever process the window belongs to. */
static BOOL CALLBACK PaintProgramWindow(HWND hwnd, LPARAM param)
{
    PaintCount *count = (PaintCount *)param;
    if (!OwnedByProgram(count->driver, hwnd) || !IsWindowVisible(hwnd))
        return TRUE;
    if (RedrawWindow(hwnd, NULL, NULL,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW))
        count->painted++;
    return TRUE;
}

/* Every shown window of the program painted now, children included, so
 * that whatever its painting makes and frees has been made and freed
 * before a count. */
void CmdPaint(Driver *driver, const Args &)
{
    PaintCount count = {driver, 0};
    EnumWindows(PaintProgramWindow, (LPARAM)&count);
    Reply("ok %ld", count.painted);
}

/* The program's GDI handle table, which the PEB points to
 * (GdiSharedHandleTable): a count of GDI objects where GetGuiResources gives
 * none. The table is read as Wine 8 lays it out, 0x10000 entries of 24
 * bytes, each starting with the object's address (0 when free), then the
 * owner's process id in 16 bits, which Wine leaves 0 in its table of one
 * process, and at byte 12 the object's kind: 01 a DC, 41 a memory DC, 09 a
 * bitmap, 10 a brush and so on, with 80 added for a stock object. Not tried
 * on Windows, whose table is shared by every process: there only entries of
 * the program or of no process (the stock objects) are taken. The driver is
 * built for the programs' processor, so its PEB layout is theirs.
 *
 * Answers false, having replied the error, when the table cannot be read;
 * else fills kinds with the number of live entries of each kind. */
static bool ReadGdiTable(const Driver *driver, long kinds[256])
{
    const HANDLE process = driver->program.hProcess;
    typedef NTSTATUS(NTAPI * QueryProcess)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const QueryProcess query = (QueryProcess)(void (*)(void))GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION basic;
    ULONG length = 0;
    if (query == NULL ||
        query(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0) {
        Reply("err NtQueryInformationProcess failed");
        return false;
    }
#ifdef _WIN64
    const size_t TABLE_IN_PEB = 0xF8;
#else
    const size_t TABLE_IN_PEB = 0x94;
#endif
    const void *table = NULL;
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, (const char *)basic.PebBaseAddress + TABLE_IN_PEB, &table,
                           sizeof table, &read) ||
        table == NULL) {
        Reply("err no GDI handle table in the program's PEB");
        return false;
    }
    const size_t ENTRY = 24, ENTRIES = 0x10000;
    std::vector<uint8_t> entries(ENTRY * ENTRIES);
    if (!ReadProcessMemory(process, table, entries.data(), entries.size(), &read) ||
        read != entries.size()) {
        Reply("err the GDI handle table could not be read: %lu", GetLastError());
        return false;
    }
    const uint16_t self = (uint16_t)driver->program.dwProcessId;
    memset(kinds, 0, 256 * sizeof kinds[0]);
    for (size_t i = 0; i < ENTRIES; i++) {
        const uint8_t *entry = &entries[i * ENTRY];
        uint64_t object;
        uint16_t owner;
        memcpy(&object, entry, sizeof object);
        memcpy(&owner, entry + 8, sizeof owner);
        if (object != 0 && (owner == 0 || owner == self))
            kinds[entry[12]]++;
    }
    return true;
}

void CmdGdiTable(Driver *driver, const Args &)
{
    long kinds[256];
    if (!ReadGdiTable(driver, kinds))
        return;
    long live = 0;
    for (int kind = 0; kind < 256; kind++)
        live += kinds[kind];
    Reply("ok %ld", live);
}

/* The live entries by kind, as two hex digits, a colon and a count each. */
void CmdGdiKinds(Driver *driver, const Args &)
{
    long kinds[256];
    if (!ReadGdiTable(driver, kinds))
        return;
    std::string line = "ok";
    for (int kind = 0; kind < 256; kind++) {
        if (kinds[kind] == 0)
            continue;
        char word[24];
        snprintf(word, sizeof word, " %02x:%ld", kind, kinds[kind]);
        line += word;
    }
    Reply("%s", line.c_str());
}
