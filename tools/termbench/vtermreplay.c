/* vtermreplay FILE: the same job as vtreplay, done by libvterm - the file
 * fed in 64 KB pieces through an 80 x 24 terminal with its screen layer,
 * then the screen's text printed. The end-to-end peer of vtreplay in
 * bench_replay.sh. */
#include <vterm.h>

#include <stdio.h>
#include <string.h>

static int pushline(int cols, const VTermScreenCell* cells, void* user)
{
    (void)cols;
    (void)cells;
    (void)user;
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vtermreplay FILE\n");
        return 2;
    }
    FILE* in = strcmp(argv[1], "-") == 0 ? stdin : fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "vtermreplay: cannot read %s\n", argv[1]);
        return 1;
    }
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks cb;
    cb.sb_pushline = pushline;
    vterm_screen_set_callbacks(screen, &cb, NULL);
    vterm_screen_reset(screen, 1);
    static char piece[64 * 1024];
    char drain[4096];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, in)) > 0) {
        vterm_input_write(vt, piece, n);
        while (vterm_output_read(vt, drain, sizeof drain) > 0) {
        }
    }
    if (in != stdin)
        fclose(in);
    char line[80 * 4 + 1];
    for (int row = 0; row < 24; ++row) {
        VTermRect r = {row, row + 1, 0, 80};
        size_t len = vterm_screen_get_text(screen, line, sizeof line - 1, r);
        line[len] = 0;
        puts(line);
    }
    vterm_free(vt);
    return 0;
}
