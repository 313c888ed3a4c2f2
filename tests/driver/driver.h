/* What the parts of the end-to-end driver share: its state, the arguments
 * a handler is given, the reply, and the window searches every part uses.
 * Each handler answers its command with exactly one Reply. */
#ifndef CINDREL_E2E_DRIVER_H
#define CINDREL_E2E_DRIVER_H

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

/* How long a message sent to the program may take before the program
 * counts as hung. */
const DWORD SEND_TIMEOUT_MS = 10000;
/* How long a started program is given to show the window asked for; long,
 * since a loaded machine can take many seconds to start a Wine process. */
const DWORD SHOW_TIMEOUT_MS = 60000;
/* How long wait, close and watch give the program to end unless told. */
const DWORD END_TIMEOUT_MS = 30000;
/* How long the host window's thread is given to open or close it. */
const DWORD HOST_TIMEOUT_MS = 30000;
/* How long a terminated program is given to be gone. */
const DWORD KILL_TIMEOUT_MS = 10000;

/* The window the driver opens for the saver's preview, with the thread
 * that runs its messages. */
struct Host {
    HWND window;
    HANDLE thread;
    HANDLE ready; /* set once the thread has made the window, or failed to */
    SIZE client;  /* the client size the thread makes the window with */
};

struct Driver {
    PROCESS_INFORMATION program; /* hProcess NULL until a program is started */
    HWND mainWindow;             /* the window start or find found */
    HWND messageBox;             /* the message box msgbox found */
    Host host;
    std::vector<uint8_t> fireColours; /* one bit per 24-bit colour */
    bool quitting;
};

/* A command's arguments, parsed to the shape its row in the command table
 * gives before its handler runs: the handler takes them as they are. */
struct Args {
    std::string text;               /* the word or the text, if the shape has one */
    std::string more;               /* what follows the word, if the shape takes more */
    std::vector<long long> numbers; /* the numbers, in order */
};

void Reply(const char *format, ...);

bool ProgramAlive(const Driver *driver);
bool HasClass(HWND hwnd, const char *name);
bool OwnedByProgram(const Driver *driver, HWND hwnd);
/* A top-level window of the program with that class, and that title and
 * owner unless they are NULL. */
HWND FindProgramWindow(const Driver *driver, const char *className, const char *title, HWND owner,
                       bool visibleOnly);
HWND FindAboutBox(const Driver *driver);
/* Terminates the program if it still runs. */
void EndProgram(Driver *driver);
/* Raises that window and gives it the keyboard: false if it could not be
 * made the foreground window. */
bool MakeForeground(HWND target);
void BuildFireColours(Driver *driver);
/* For EnumChildWindows: adds one to the long that param points to. */
BOOL CALLBACK CountChild(HWND hwnd, LPARAM param);

/* The commands, each taking the driver and its command line. */

void CmdStart(Driver *driver, const Args &args);
void CmdLaunch(Driver *driver, const Args &args);
void CmdSpawn(Driver *driver, const Args &args);
void CmdFind(Driver *driver, const Args &args);
void CmdWatch(Driver *driver, const Args &args);
void CmdWait(Driver *driver, const Args &args);
void CmdKill(Driver *driver, const Args &args);
void CmdClose(Driver *driver, const Args &args);
void CmdAlive(Driver *driver, const Args &args);
void CmdMessageBox(Driver *driver, const Args &args);
void CmdMessageBoxOk(Driver *driver, const Args &args);
void CmdClass(Driver *driver, const Args &args);
void CmdTitle(Driver *driver, const Args &args);
void CmdStatus(Driver *driver, const Args &args);
void CmdClient(Driver *driver, const Args &args);
void CmdStatusRect(Driver *driver, const Args &args);
void CmdWindowRect(Driver *driver, const Args &args);
void CmdClientRect(Driver *driver, const Args &args);
void CmdResize(Driver *driver, const Args &args);
void CmdResizes(Driver *driver, const Args &args);
void CmdMenu(Driver *driver, const Args &args);
void CmdAbout(Driver *driver, const Args &args);
void CmdAboutOk(Driver *driver, const Args &args);
void CmdAboutClose(Driver *driver, const Args &args);
void CmdAboutSysClose(Driver *driver, const Args &args);
void CmdAboutWindowMenu(Driver *driver, const Args &args);
void CmdMinimize(Driver *driver, const Args &args);
void CmdRestore(Driver *driver, const Args &args);
void CmdIconic(Driver *driver, const Args &args);
void CmdEnabled(Driver *driver, const Args &args);
void CmdTopmost(Driver *driver, const Args &args);
void CmdSysCommand(Driver *driver, const Args &args);
void CmdSend(Driver *driver, const Args &args);
void CmdAwareness(Driver *driver, const Args &args);
void CmdControls(Driver *driver, const Args &args);
void CmdChildRect(Driver *driver, const Args &args);
void CmdPress(Driver *driver, const Args &args);
void CmdChoose(Driver *driver, const Args &args);
void CmdSlide(Driver *driver, const Args &args);
void CmdFocused(Driver *driver, const Args &args);

void CmdPalette(Driver *driver, const Args &args);
void CmdCapture(Driver *driver, const Args &args);
void CmdFocus(Driver *driver, const Args &args);
void CmdKey(Driver *driver, const Args &args);
void CmdForeground(Driver *driver, const Args &args);
void CmdScreen(Driver *driver, const Args &args);
void CmdDisplayMode(Driver *driver, const Args &args);
void CmdPointer(Driver *driver, const Args &args);
void CmdClick(Driver *driver, const Args &args);
void CmdWheel(Driver *driver, const Args &args);
void CmdHWheel(Driver *driver, const Args &args);
void CmdCursor(Driver *driver, const Args &args);

void CmdMemory(Driver *driver, const Args &args);
void CmdObjects(Driver *driver, const Args &args);
void CmdWindows(Driver *driver, const Args &args);
void CmdPaint(Driver *driver, const Args &args);
void CmdGdiTable(Driver *driver, const Args &args);
void CmdGdiKinds(Driver *driver, const Args &args);

void CmdHost(Driver *driver, const Args &args);
void CmdHostResize(Driver *driver, const Args &args);
void CmdHostClose(Driver *driver, const Args &args);
void CmdHostFocus(Driver *driver, const Args &args);
void CmdHostShow(Driver *driver, const Args &args);
void CmdPreview(Driver *driver, const Args &args);
void CmdOwner(Driver *driver, const Args &args);
void CmdDesktop(Driver *driver, const Args &args);
void CmdVolatileKey(Driver *driver, const Args &args);

#endif
