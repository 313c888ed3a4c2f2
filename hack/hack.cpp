/* The hack's X side. The fire, run by the host core, is scaled in
 * software into an XImage (shared with the server through MIT-SHM where
 * the display has it, else sent by XPutImage) and shown at most once a
 * refresh, as the core's pacer says. */
#include "hack_internal.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const int64_t NANOSECONDS = 1000000000;

/* Xlib's error handler has no argument of ours: the one hack of the
 * process is reached through this. */
static struct Hack *errorHack;
static int trapping, trappedError;
static volatile sig_atomic_t signalled; /* the signal that ends the run, 0 until one comes */

static const int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

static int64_t Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * NANOSECONDS + t.tv_nsec;
}

int OnXError(Display *display, XErrorEvent *error)
{
    struct Hack *hack = errorHack;
    if (trapping) {
        if (trappedError == 0)
            trappedError = error->error_code;
        return 0;
    }
    if (hack != NULL && error->resourceid == hack->window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        hack->windowGone = 1;
        return 0;
    }
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "cindrel: X error: %s (request %d.%d)\n", text, error->request_code,
            error->minor_code);
    if (hack != NULL)
        hack->failed = 1;
    return 0;
}

void TrapErrors(void)
{
    trapping = 1;
    trappedError = 0;
}

int UntrapErrors(Display *display)
{
    XSync(display, False);
    trapping = 0;
    return trappedError;
}

int OnXIOError(Display *display)
{
    (void)display;
    fprintf(stderr, "cindrel: the X display closed\n");
    _exit(EXIT_CANNOT_RUN);
}

static void OnSignal(int number)
{
    signalled = number;
    const int saved = errno;
    if (errorHack != NULL) {
        const char byte = 1;
        if (write(errorHack->signalPipe[1], &byte, 1) < 0) {
            /* full: the loop is woken already */
        }
    }
    errno = saved;
}

static int CatchSignals(struct Hack *hack)
{
    if (pipe(hack->signalPipe) != 0)
        return -1;
    for (int i = 0; i < 2; i++) {
        fcntl(hack->signalPipe[i], F_SETFL, O_NONBLOCK);
        fcntl(hack->signalPipe[i], F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : ENDING_SIGNALS)
        sigaction(signal, &action, NULL);
    return 0;
}

/* Ended by a signal, the process ends by it once everything is let go, as
 * a program without a handler would: its parent (xscreensaver's daemon)
 * sees the signal, not an exit code. */
static void EndBySignal(int number)
{
    fflush(NULL);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, NULL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    raise(number);
}

static void DrawRate(struct Hack *hack)
{
    const char *text = hack->run.rateText;
    if (!hack->run.look.showRate || hack->picture.image == NULL)
        return;
    const struct FireBox *box = &hack->picture.box;
    const int ascent = hack->font != NULL ? hack->font->ascent : 10;
    XDrawImageString(hack->display, hack->window, hack->gc, box->left + hack->rateMargin,
                     box->top + hack->rateMargin + ascent, text, (int)strlen(text));
}

/* The steps due, then the frame scaled and shown in the fire's box; after
 * a resize or an exposure the black bands too. */
static int DrawFrame(struct Hack *hack, int steps)
{
    TakeSteps(&hack->run, steps);
    if (hack->run.checksumFailed) {
        fprintf(stderr, "cindrel: cannot write the checksum lines\n");
        return -1;
    }
    struct HackPicture *p = &hack->picture;
    if (hack->configured || hack->wantWidth != p->width || hack->wantHeight != p->height) {
        const struct FireBox view = FindView(hack, hack->wantWidth, hack->wantHeight);
        hack->configured = 0;
        const int same = hack->wantWidth == p->width && hack->wantHeight == p->height &&
                         memcmp(&view, &p->view, sizeof view) == 0;
        if (!same && MakePicture(hack, hack->wantWidth, hack->wantHeight, view) != 0) {
            fprintf(stderr, "cindrel: no memory for a %dx%d picture\n", hack->wantWidth,
                    hack->wantHeight);
            return -1;
        }
    }
    if (hack->exposed && p->width > 0 && p->height > 0) {
        FillBands(hack);
        hack->exposed = 0;
    }
    if (p->image == NULL)
        return 0;
    const uint8_t *frame = FrameToShow(&hack->run);
    if (hack->gray) {
        GrayFrame(frame, hack->grayFrame);
        frame = hack->grayFrame;
    }
    const struct FireBox box = p->box, shown = p->shown;
    if (p->byRows) {
        const struct PicturePart rows = {box.width, HEIGHT, shown.left - box.left, 0, shown.width,
                                         HEIGHT};
        ScaleFire(p->words, p->stride, &rows, frame, p->scratch);
        ConvertRows(hack, 0, 0, shown.width, HEIGHT);
        ShowRows(hack);
    } else {
        const struct PicturePart part = {box.width, box.height, shown.left - box.left,
                                         shown.top - box.top, shown.width, shown.height};
        SmoothFire(p->words, p->stride, &part, frame, p->scratch);
        ConvertRows(hack, 0, 0, shown.width, shown.height);
        PutBlock(hack, hack->window, 0, 0, shown.width, shown.height, shown.left, shown.top, 1);
    }
    DrawRate(hack);
    FramePresented();
    /* Flat out over plain XPutImage, the requests would pile up unread. */
    if (p->shm.shmaddr == NULL && RunsFlatOut(&hack->run))
        XSync(hack->display, False);
    CountPresent(&hack->run, Now());
    return 0;
}

static void HandleEvent(struct Hack *hack, const XEvent *event)
{
    switch (event->type) {
    case ConfigureNotify:
        if (event->xconfigure.window == hack->window) {
            hack->wantWidth = event->xconfigure.width;
            hack->wantHeight = event->xconfigure.height;
            hack->configured = 1;
        }
        break;
    case Expose:
        /* Moved with its parent (the settings' preview in its dialog), a
         * window is told nothing but what it now shows: where it lies on
         * the screen is found again. */
        if (event->xexpose.window == hack->window && event->xexpose.count == 0)
            hack->exposed = hack->configured = 1;
        break;
    case DestroyNotify:
        if (event->xdestroywindow.window == hack->window)
            hack->windowGone = 1;
        break;
    case ClientMessage:
        if (hack->ownWindow && (Atom)event->xclient.data.l[0] == hack->deleteWindow)
            hack->windowGone = 1;
        break;
    case KeyPress:
        /* Only its own window takes keys, as the stock hacks' do: q or Escape closes it. */
        if (hack->ownWindow && event->xkey.window == hack->window) {
            KeySym key = NoSymbol;
            char text[8];
            XLookupString((XKeyEvent *)&event->xkey, text, sizeof text, &key, NULL);
            if (key == XK_q || key == XK_Q || key == XK_Escape)
                hack->quit = 1;
        }
        break;
    default:
        if (hack->shmCompletion != 0 && event->type == hack->shmCompletion &&
            ((const XShmCompletionEvent *)event)->shmseg == hack->picture.shm.shmseg)
            hack->picture.putPending = 0;
        break;
    }
}

/* Sleeps until the X connection or the signal pipe has something, or
 * `wait` nanoseconds have passed (a negative wait: no limit). */
static void Sleep(struct Hack *hack, int64_t wait)
{
    XFlush(hack->display);
    if (XPending(hack->display) > 0)
        return;
    struct pollfd fds[2] = {{ConnectionNumber(hack->display), POLLIN, 0},
                            {hack->signalPipe[0], POLLIN, 0}};
    struct timespec limit = {(time_t)(wait / NANOSECONDS), (long)(wait % NANOSECONDS)};
    ppoll(fds, 2, wait < 0 ? NULL : &limit, NULL);
}

static int Ending(const struct Hack *hack)
{
    return signalled || hack->windowGone || hack->quit || hack->failed;
}

/* Events first, then a frame when one is due, else a real wait until it
 * is or the rate text is to be renewed. Paced, frames fall due at most
 * once a refresh and only when a step is due; flat out, one step a frame,
 * as fast as the server takes them. */
static int RunFrames(struct Hack *hack)
{
    struct FireRun *run = &hack->run;
    while (!Ending(hack)) {
        while (!Ending(hack) && XPending(hack->display) > 0) {
            XEvent event;
            XNextEvent(hack->display, &event);
            HandleEvent(hack, &event);
        }
        if (Ending(hack))
            break;
        const int64_t now = Now();
        RenewRate(run, now);
        if (hack->picture.putPending) {
            Sleep(hack, run->rateDue - now);
            continue;
        }
        const int steps = StepsDue(run, now, 0);
        if (steps == 0) {
            int64_t due = NextFrameDue(run, now);
            if (due > run->rateDue)
                due = run->rateDue;
            Sleep(hack, due - now);
            continue;
        }
        if (DrawFrame(hack, steps) != 0)
            return EXIT_CANNOT_RUN;
    }
    return hack->failed ? EXIT_CANNOT_RUN : EXIT_DONE;
}

/* The engine as the programs start it, with the request's seed and look,
 * paced for the refresh of the window's monitor; -1, said, when the
 * look's palette cannot be mapped. */
static int StartFire(struct Hack *hack)
{
    const struct HostRequest *core = &hack->request->core;
    uint32_t numerator, denominator;
    FindRefresh(hack, &numerator, &denominator);
    if (StartFireRun(&hack->run, &core->look, core->haveSeed, core->seed, NULL, NANOSECONDS,
                     FramePeriod(NANOSECONDS, numerator, denominator),
                     hack->request->checksum ? stdout : NULL, Now()) != 0) {
        fprintf(stderr, "cindrel: the palette's colours cannot be mapped\n");
        return -1;
    }
    /* A window named to it is the settings' preview, or another
     * program's small window: the fire keeps to the display's rate there
     * whatever "as fast as possible" says. */
    KeepPaced(&hack->run, hack->request->target == TARGET_WINDOW_ID, Now());
    return 0;
}

static void CloseHack(struct Hack *hack)
{
    if (hack->display == NULL)
        return;
    /* A destroyed window takes nothing more: what is ours is freed. */
    FreePicture(hack);
    if (hack->gc != NULL)
        XFreeGC(hack->display, hack->gc);
    if (hack->font != NULL)
        XFreeFont(hack->display, hack->font);
    /* A colormap of another's window may have gone with it. */
    TrapErrors();
    FreeColours(hack);
    UntrapErrors(hack->display);
    if (hack->ownWindow && !hack->windowGone)
        XDestroyWindow(hack->display, hack->window);
    XCloseDisplay(hack->display);
    hack->display = NULL;
}

int RunHack(const struct Request *request)
{
    static struct Hack hack; /* the surface and tables are large for a stack */
    memset(&hack, 0, sizeof hack);
    hack.request = request;
    hack.signalPipe[0] = hack.signalPipe[1] = -1;
    errorHack = &hack;
    if (CatchSignals(&hack) != 0) {
        fprintf(stderr, "cindrel: no pipe for the signals: %s\n", strerror(errno));
        return EXIT_CANNOT_RUN;
    }
    int code = EXIT_CANNOT_RUN;
    if (OpenDisplay(&hack) == 0 && FindWindow(&hack) == 0 && ChooseWay(&hack) == 0 &&
        StartFire(&hack) == 0 && AllocateColours(&hack) == 0 && MakeGc(&hack) == 0)
        code = RunFrames(&hack);
    FramesEnded();
    CloseHack(&hack);
    errorHack = NULL;
    close(hack.signalPipe[0]);
    close(hack.signalPipe[1]);
    if (signalled != 0 && code == EXIT_DONE)
        EndBySignal(signalled);
    return code;
}
