/* tiocmshim: answers the modem-line ioctls for a pseudo-terminal.
 *
 * A pseudo-terminal has no modem lines: TIOCMGET, TIOCMSET, TIOCMBIS and
 * TIOCMBIC fail on it. Loaded with LD_PRELOAD into a test program, this
 * library answers those four calls for a descriptor whose device has a
 * line-state file, written by the simulated modem (tools/simmodem), so the
 * program's real code path reads carrier, CTS, DSR and ring from the
 * simulator and the simulator sees DTR and RTS. Every other call, and every
 * descriptor without a line-state file, goes to the real ioctl. TIOCGICOUNT
 * (the driver's line-error counters) is answered from the same file.
 *
 * Line-state file: $STORMEYE_MODEMLINES_DIR (default
 * /tmp/stormeye-modemlines-<uid>) / the device path with each "/" turned
 * into "_" (/dev/pts/3 -> _dev_pts_3). 36 bytes: "SML1", then one byte each
 * (0 or 1) for DTR, RTS, CD, CTS, DSR, RI at offsets 4 to 9; from offset 16
 * the line-error counters that TIOCGICOUNT reports, 32-bit little-endian:
 * breaks, framing errors, overruns, parity errors, buffer overruns.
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
#include <unistd.h>

enum { OFF_DTR = 4, OFF_RTS, OFF_CD, OFF_CTS, OFF_DSR, OFF_RI, OFF_COUNTERS = 16, STATE_SIZE = 36 };

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* Marker for tests that want to know the shim is loaded. */
int stormeye_tiocmshim_loaded = 1;

static ioctl_fn real_ioctl(void)
{
    static ioctl_fn fn;
    if (!fn)
        fn = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    return fn;
}

/* Opens the line-state file of the descriptor's device, or returns -1. */
static int open_state(int fd)
{
    char link[64], dev[512], path[1024];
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
    const char* dir = getenv("STORMEYE_MODEMLINES_DIR");
    if (dir && *dir)
        snprintf(path, sizeof path, "%s/%s", dir, dev);
    else
        snprintf(path, sizeof path, "/tmp/stormeye-modemlines-%u/%s", (unsigned)getuid(), dev);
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

static int get_bits(int sfd)
{
    unsigned char s[STATE_SIZE];
    memset(s, 0, sizeof s);
    if (pread(sfd, s, sizeof s, 0) < OFF_RI + 1)
        return 0;
    int bits = 0;
    if (s[OFF_DTR]) bits |= TIOCM_DTR;
    if (s[OFF_RTS]) bits |= TIOCM_RTS;
    if (s[OFF_CD]) bits |= TIOCM_CAR;
    if (s[OFF_CTS]) bits |= TIOCM_CTS;
    if (s[OFF_DSR]) bits |= TIOCM_DSR;
    if (s[OFF_RI]) bits |= TIOCM_RNG;
    return bits;
}

static void set_outputs(int sfd, int bits)
{
    unsigned char v[2] = {(bits & TIOCM_DTR) ? 1 : 0, (bits & TIOCM_RTS) ? 1 : 0};
    if (pwrite(sfd, v, 2, OFF_DTR) != 2) {
        /* nothing more to do: the simulator will not see the change */
    }
}

static void get_counters(int sfd, struct serial_icounter_struct* c)
{
    uint32_t v[5];
    memset(v, 0, sizeof v);
    if (pread(sfd, v, sizeof v, OFF_COUNTERS) != (ssize_t)sizeof v)
        memset(v, 0, sizeof v);
    memset(c, 0, sizeof *c);
    c->brk = (int)v[0];
    c->frame = (int)v[1];
    c->overrun = (int)v[2];
    c->parity = (int)v[3];
    c->buf_overrun = (int)v[4];
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (request == TIOCGICOUNT) {
        int sfd = open_state(fd);
        if (sfd >= 0) {
            get_counters(sfd, (struct serial_icounter_struct*)arg);
            close(sfd);
            return 0;
        }
    }
    if (request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) {
        int sfd = open_state(fd);
        if (sfd >= 0) {
            int* p = (int*)arg;
            int bits = get_bits(sfd);
            if (request == TIOCMGET) {
                *p = bits;
            } else {
                if (request == TIOCMSET) bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | (*p & (TIOCM_DTR | TIOCM_RTS));
                else if (request == TIOCMBIS) bits |= *p & (TIOCM_DTR | TIOCM_RTS);
                else bits &= ~(*p & (TIOCM_DTR | TIOCM_RTS));
                set_outputs(sfd, bits);
            }
            close(sfd);
            return 0;
        }
    }
    return real_ioctl()(fd, request, arg);
}
