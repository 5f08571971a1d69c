/* tiocmshim: answers the modem-line ioctls for a pseudo-terminal.
 *
 * A pseudo-terminal has no modem lines: TIOCMGET, TIOCMSET, TIOCMBIS and
 * TIOCMBIC fail on it. Loaded with LD_PRELOAD into a test program, this
 * library answers those four calls for a descriptor whose device has a
 * line-state file, written by the simulated modem (tools/simmodem), so the
 * program's real code path reads carrier, CTS, DSR and ring from the
 * simulator and the simulator sees DTR and RTS. Every other call, and every
 * descriptor without a line-state file, goes to the real ioctl. TIOCGICOUNT
 * (the driver's line-error counters) is answered from the same file, and
 * TIOCMIWAIT (wait until one of the given lines changes) waits for the
 * simulator to change the file (inotify): it returns 0 when a line of the
 * mask changed since the wait began (its change counter moved, as in the
 * kernel), -1 with EINTR when a signal interrupts it and -1 with EIO when
 * the file goes away.
 *
 * Line-state file: $STORMEYE_MODEMLINES_DIR (default
 * /tmp/stormeye-modemlines-<uid>) / the device path with each "/" turned
 * into "_" (/dev/pts/3 -> _dev_pts_3). 36 bytes: "SML1", then one byte each
 * (0 or 1) for DTR, RTS, CD, CTS, DSR, RI at offsets 4 to 9; from offset 16
 * the line-error counters that TIOCGICOUNT reports, 32-bit little-endian:
 * breaks, framing errors, overruns, parity errors, buffer overruns; from
 * offset 36 (when the file is that long, 52 bytes) the changes of CTS, DSR,
 * RI and CD counted so far, in the same form, as TIOCGICOUNT reports them.
 *
 * The line-state file of a device stays open between calls (see
 * state_file()).
 *
 * Built without sanitizer flags; a sanitizer-built test loads it with
 * ASAN_OPTIONS=verify_asan_link_order=0.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <linux/serial.h>
#include <stdint.h>
#include <errno.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

enum { OFF_DTR = 4, OFF_RTS, OFF_CD, OFF_CTS, OFF_DSR, OFF_RI, OFF_COUNTERS = 16, OFF_CHANGES = 36, STATE_SIZE = 52 };

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* Marker for tests that want to know the shim is loaded. */
int stormeye_tiocmshim_loaded = 1;
/* For tests, found with dlsym: the number of TIOCMGET calls answered so far,
 * and a switch that makes TIOCMIWAIT fail with EINVAL, as on a device that
 * cannot wait for its lines. */
unsigned long stormeye_tiocmshim_reads = 0;
int stormeye_tiocmshim_nowait = 0;

static ioctl_fn real_ioctl(void)
{
    static ioctl_fn fn;
    if (!fn)
        fn = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return fn;
}

/* The folder of the line-state files. */
static void lines_dir(char* dir, size_t size)
{
    const char* env = getenv("STORMEYE_MODEMLINES_DIR");
    if (env && *env)
        snprintf(dir, size, "%s", env);
    else
        snprintf(dir, size, "/tmp/stormeye-modemlines-%u", (unsigned)getuid());
}

/* The line-state file's name for the descriptor's device; -1 when the
 * descriptor is no device. */
static int state_path(int fd, char* path, size_t size)
{
    char link[64], dev[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, dev, sizeof dev - 1);
    if (n <= 0)
        return -1;
    dev[n] = 0;
    if (strncmp(dev, "/dev/", 5) != 0)
        return -1;
    for (char* p = dev; *p; ++p)
        if (*p == '/')
            *p = '_';
    char dir[512];
    lines_dir(dir, sizeof dir);
    snprintf(path, size, "%s/%s", dir, dev);
    return 0;
}

/* Opens the line-state file of the descriptor's device, or returns -1. */
static int open_state(int fd)
{
    char path[1024];
    if (state_path(fd, path, sizeof path) != 0)
        return -1;
    int sfd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (sfd < 0)
        return -1;
    char magic[4];
    if (pread(sfd, magic, 4, 0) != 4 || memcmp(magic, "SML1", 4) != 0) {
        close(sfd);
        return -1;
    }
    return sfd;
}

/* The lines and the counters from a copy of the file's first STATE_SIZE
 * bytes (zeros beyond what the file holds). */
static int bits_of(const unsigned char* s)
{
    int bits = 0;
    if (s[OFF_DTR]) bits |= TIOCM_DTR;
    if (s[OFF_RTS]) bits |= TIOCM_RTS;
    if (s[OFF_CD]) bits |= TIOCM_CAR;
    if (s[OFF_CTS]) bits |= TIOCM_CTS;
    if (s[OFF_DSR]) bits |= TIOCM_DSR;
    if (s[OFF_RI]) bits |= TIOCM_RNG;
    return bits;
}

static int word_at(const unsigned char* s, int off)
{
    return (int)((uint32_t)s[off] | (uint32_t)s[off + 1] << 8 | (uint32_t)s[off + 2] << 16 | (uint32_t)s[off + 3] << 24);
}

static void counters_of(const unsigned char* s, struct serial_icounter_struct* c)
{
    memset(c, 0, sizeof *c);
    c->brk = word_at(s, OFF_COUNTERS);
    c->frame = word_at(s, OFF_COUNTERS + 4);
    c->overrun = word_at(s, OFF_COUNTERS + 8);
    c->parity = word_at(s, OFF_COUNTERS + 12);
    c->buf_overrun = word_at(s, OFF_COUNTERS + 16);
    c->cts = word_at(s, OFF_CHANGES);
    c->dsr = word_at(s, OFF_CHANGES + 4);
    c->rng = word_at(s, OFF_CHANGES + 8);
    c->dcd = word_at(s, OFF_CHANGES + 12);
}

/* Reads the file; 0 when it is a line-state file. */
static int read_state(int sfd, unsigned char* s)
{
    memset(s, 0, STATE_SIZE);
    return pread(sfd, s, STATE_SIZE, 0) >= 4 && memcmp(s, "SML1", 4) == 0 ? 0 : -1;
}

static void set_outputs(int sfd, int bits)
{
    unsigned char v[2] = {(bits & TIOCM_DTR) ? 1 : 0, (bits & TIOCM_RTS) ? 1 : 0};
    if (pwrite(sfd, v, 2, OFF_DTR) != 2) {
        /* nothing more to do: the simulator will not see the change */
    }
}

/* The line-state files of the devices the program has open, kept open: a
 * program reads its lines and counters many times a second, and finding
 * the file by name each time (through /proc/self/fd) costs more than the
 * rest of the call. An entry holds while the descriptor is the same
 * device, the folder is the same and the file is still there; a file the
 * simulator made anew is opened anew. */
struct open_state_file {
    int used, fd, sfd;
    dev_t rdev, sdev;
    ino_t ino, sino;
    char dir[512];
};
static struct open_state_file state_files[8];
static unsigned state_next;
static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;

/* Drops an entry; its descriptor is closed only while it is still the
 * file the entry opened (the program may have closed and reused it). */
static void drop_state_file(struct open_state_file* e)
{
    struct stat st;
    if (fstat(e->sfd, &st) == 0 && st.st_dev == e->sdev && st.st_ino == e->sino)
        close(e->sfd);
    e->used = 0;
}

/* With state_lock held: the open line-state file of the descriptor's
 * device, or -1 when it has none. */
static int state_file(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    char dir[512];
    lines_dir(dir, sizeof dir);
    for (unsigned i = 0; i < sizeof state_files / sizeof state_files[0]; ++i) {
        struct open_state_file* e = &state_files[i];
        if (!e->used || e->fd != fd)
            continue;
        struct stat ss;
        if (e->rdev == st.st_rdev && e->ino == st.st_ino && strcmp(e->dir, dir) == 0 && fstat(e->sfd, &ss) == 0
            && ss.st_dev == e->sdev && ss.st_ino == e->sino && ss.st_nlink > 0)
            return e->sfd;
        drop_state_file(e);
    }
    const int sfd = open_state(fd);
    struct stat ss;
    if (sfd < 0)
        return -1;
    if (fstat(sfd, &ss) != 0) {
        close(sfd);
        return -1;
    }
    struct open_state_file* e = &state_files[state_next++ % (sizeof state_files / sizeof state_files[0])];
    if (e->used)
        drop_state_file(e);
    e->used = 1;
    e->fd = fd;
    e->sfd = sfd;
    e->rdev = st.st_rdev;
    e->ino = st.st_ino;
    e->sdev = ss.st_dev;
    e->sino = ss.st_ino;
    snprintf(e->dir, sizeof e->dir, "%s", dir);
    return sfd;
}

/* The lines of the mask with their change counters: equal values mean no
 * change in between. */
static void mark_lines(int sfd, int mask, int* bits, struct serial_icounter_struct* c)
{
    unsigned char s[STATE_SIZE];
    if (read_state(sfd, s) != 0)
        memset(s, 0, sizeof s);
    *bits = bits_of(s) & mask;
    counters_of(s, c);
    if (!(mask & TIOCM_CTS)) c->cts = 0;
    if (!(mask & TIOCM_DSR)) c->dsr = 0;
    if (!(mask & TIOCM_RNG)) c->rng = 0;
    if (!(mask & TIOCM_CD)) c->dcd = 0;
}

/* TIOCMIWAIT: waits until a line of the mask differs from its state at the
 * start. Returns 0, or -1 with errno set; -2 when the descriptor has no
 * line-state file (the real ioctl answers then). */
static int wait_lines(int fd, int mask)
{
    char path[1024];
    if (state_path(fd, path, sizeof path) != 0)
        return -2;
    int in = inotify_init1(IN_CLOEXEC);
    if (in < 0)
        return -1;
    /* The watch comes first, so no change after the first reading is missed. */
    if (inotify_add_watch(in, path, IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        close(in);
        return -2;
    }
    int sfd = open_state(fd);
    if (sfd < 0) {
        close(in);
        return -2;
    }
    int before;
    struct serial_icounter_struct counted;
    mark_lines(sfd, mask, &before, &counted);
    int result = -1, error = EIO;
    for (;;) {
        char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0) {
            error = errno;
            break;
        }
        int gone = 0;
        for (char* p = buf; p < buf + n;) {
            const struct inotify_event* ev = (const struct inotify_event*)p;
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                gone = 1;
            p += sizeof *ev + ev->len;
        }
        struct stat st;
        if (gone || fstat(sfd, &st) != 0 || st.st_nlink == 0) {
            error = EIO;
            break;
        }
        int now;
        struct serial_icounter_struct c;
        mark_lines(sfd, mask, &now, &c);
        if (now != before || c.cts != counted.cts || c.dsr != counted.dsr || c.rng != counted.rng
            || c.dcd != counted.dcd) {
            result = 0;
            break;
        }
    }
    close(sfd);
    close(in);
    if (result != 0)
        errno = error;
    return result;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == TIOCMIWAIT) {
        if (__atomic_load_n(&stormeye_tiocmshim_nowait, __ATOMIC_RELAXED)) {
            errno = EINVAL;
            return -1;
        }
        int r = wait_lines(fd, (int)(uintptr_t)arg);
        if (r != -2)
            return r;
    }
    if (request == TIOCGICOUNT || request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS
        || request == TIOCMBIC) {
        unsigned char st[STATE_SIZE];
        int answered = 0;
        pthread_mutex_lock(&state_lock);
        const int sfd = state_file(fd);
        if (sfd >= 0 && read_state(sfd, st) == 0) {
            answered = 1;
            int bits = bits_of(st);
            if (request == TIOCGICOUNT) {
                counters_of(st, (struct serial_icounter_struct*)arg);
            } else if (request == TIOCMGET) {
                *(int*)arg = bits;
                __atomic_fetch_add(&stormeye_tiocmshim_reads, 1, __ATOMIC_RELAXED);
            } else {
                const int p = *(int*)arg;
                if (request == TIOCMSET) bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (p & (TIOCM_DTR | TIOCM_RTS));
                else if (request == TIOCMBIS) bits |= p & (TIOCM_DTR | TIOCM_RTS);
                else bits &= ~(p & (TIOCM_DTR | TIOCM_RTS));
                set_outputs(sfd, bits);
            }
        }
        pthread_mutex_unlock(&state_lock);
        if (answered)
            return 0;
    }
    return real_ioctl()(fd, request, arg);
}
