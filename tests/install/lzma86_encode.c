/* Writes an lzma86 file (the LZMA stream with the optional x86 branch filter in front), a
 * format no packaged tool produces. Usage: lzma86_encode [-x] input output
 *   -x  apply the x86 filter (otherwise stored unfiltered). */
#include <stdio.h>
#include <stdlib.h>

#include "Lzma86.h"

static unsigned char* ReadAll(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* buf = (unsigned char*)malloc(n > 0 ? (size_t)n : 1);
    if (buf && n > 0 && fread(buf, 1, (size_t)n, f) != (size_t)n) {
        free(buf);
        buf = NULL;
    }
    fclose(f);
    *size = (size_t)n;
    return buf;
}

int main(int argc, char** argv) {
    int filter = argc == 4 && argv[1][0] == '-' && argv[1][1] == 'x';
    if (argc != 3 + filter) {
        fprintf(stderr, "usage: %s [-x] input output\n", argv[0]);
        return 2;
    }
    size_t inSize = 0;
    unsigned char* in = ReadAll(argv[1 + filter], &inSize);
    if (!in) return 1;
    size_t outSize = inSize + inSize / 2 + (1 << 16);
    unsigned char* out = (unsigned char*)malloc(outSize);
    if (!out) return 1;
    int res = Lzma86_Encode(out, &outSize, in, inSize, 5, 1 << 20, filter ? SZ_FILTER_YES : SZ_FILTER_NO);
    if (res != SZ_OK) {
        fprintf(stderr, "encode failed: %d\n", res);
        return 1;
    }
    FILE* f = fopen(argv[2 + filter], "wb");
    if (!f || fwrite(out, 1, outSize, f) != outSize) return 1;
    fclose(f);
    return 0;
}
