/* x11_present_floor: the least a present of the whole screen from the CPU
 * costs on X11. A still picture the size of the root window, painted once
 * into a shared image (MIT-SHM, as the hack puts its frames), put on the
 * root window 60 times a second, each put's completion awaited before the
 * next as the hack awaits it, until SIGTERM or SIGINT. Nothing is computed
 * or scaled per frame: what it costs is the put and the server's handling
 * of it, the floor under any present of that size.
 *
 * When it ends, the frames and the seconds between the first and the last
 * go to the file CINDREL_FRAME_LOG names, as "FRAMES SECONDS". */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static const int FRAMES_PER_SECOND = 60;
static volatile sig_atomic_t ending;

static void OnSignal(int number)
{
    (void)number;
    ending = 1;
}

static int64_t Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* Red ramping across, green down, blue in 32-pixel checks: no run of the
 * copy is one repeated value. */
static void PaintPicture(XImage *image)
{
    for (int y = 0; y < image->height; y++) {
        uint32_t *row = (uint32_t *)(image->data + (size_t)y * image->bytes_per_line);
        for (int x = 0; x < image->width; x++) {
            const uint32_t blue = ((x / 32 + y / 32) & 1) ? 192 : 32;
            row[x] = (uint32_t)(x * 255 / image->width) << 16 |
                     (uint32_t)(y * 255 / image->height) << 8 | blue;
        }
    }
}

int main(void)
{
    Display *d = XOpenDisplay(NULL);
    if (d == NULL || !XShmQueryExtension(d)) {
        fprintf(stderr, "x11_present_floor: no display with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    XShmSegmentInfo shm;
    XImage *image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen),
                                    ZPixmap, NULL, &shm, (unsigned)width, (unsigned)height);
    if (image == NULL || image->bits_per_pixel != 32) {
        fprintf(stderr, "x11_present_floor: needs a 32-bit TrueColor screen\n");
        return 1;
    }
    shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = (char *)shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    if (shm.shmaddr == (char *)-1 || !XShmAttach(d, &shm)) {
        fprintf(stderr, "x11_present_floor: cannot share the image\n");
        return 1;
    }
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, NULL);
    PaintPicture(image);
    GC gc = XCreateGC(d, root, 0, NULL);
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    const int completion = XShmGetEventBase(d) + ShmCompletion;
    const int64_t period = 1000000000 / FRAMES_PER_SECOND;
    int64_t due = Now(), first = 0, last = 0;
    long frames = 0;
    int pending = 0;
    while (!ending) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == completion)
                pending = 0;
        }
        const int64_t now = Now();
        if (pending || now < due) {
            XFlush(d);
            struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
            const int64_t wait = pending ? period : due - now;
            struct timespec limit = {(time_t)(wait / 1000000000), (long)(wait % 1000000000)};
            ppoll(&fd, 1, &limit, NULL);
            continue;
        }
        XShmPutImage(d, root, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height, True);
        pending = 1;
        last = now;
        if (frames++ == 0)
            first = now;
        due += period;
        if (due < now)
            due = now + period; /* held up: on from here, not a burst */
    }
    const char *path = getenv("CINDREL_FRAME_LOG");
    FILE *log = path != NULL ? fopen(path, "w") : NULL;
    if (log != NULL) {
        fprintf(log, "%ld %.6f\n", frames > 0 ? frames - 1 : 0, (double)(last - first) / 1e9);
        fclose(log);
    }
    XShmDetach(d, &shm);
    shmdt(shm.shmaddr);
    XFreeGC(d, gc);
    XCloseDisplay(d);
    return 0;
}
