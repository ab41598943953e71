/* chanplay-demo's file names: bytes to code points, and printed safely. */
#include "demo.h"

/*
 * The length of the well-formed UTF-8 sequence at `p` (no overlong forms,
 * no surrogates, nothing past U+10FFFF) with its code point in `c`; 0 when
 * the byte there begins none.
 */
static int utf8_sequence(const unsigned char *p, unsigned long *c) {
    int more = *p >= 0xf0 ? 3 : *p >= 0xe0 ? 2 : *p >= 0xc0 ? 1 : 0;
    int i;
    if (*p >= 0x80 && (*p < 0xc2 || *p > 0xf4)) return 0;
    *c = *p & (more == 3 ? 0x07 : more == 2 ? 0x0f : more == 1 ? 0x1f : 0x7f);
    for (i = 1; i <= more; ++i) {
        if ((p[i] & 0xc0) != 0x80) return 0;
        *c = (*c << 6) | (p[i] & 0x3f);
    }
    if ((more == 2 && *c < 0x800) || (more == 3 && (*c < 0x10000 || *c > 0x10ffff)) ||
        (*c >= 0xd800 && *c <= 0xdfff))
        return 0;
    return 1 + more;
}

/* Every byte that begins no UTF-8 sequence as U+DC80 to U+DCFF, as the
 * library reads them back. */
size_t decode_path(const char *bytes, wchar_t *wide, size_t room) {
    const unsigned char *p = (const unsigned char *)bytes;
    size_t n = 0;
    while (*p) {
        unsigned long c;
        int length = utf8_sequence(p, &c);
        if (n + 1 >= room) return (size_t)-1;
        if (length) {
            wide[n++] = (wchar_t)c;
            p += length;
        } else {
            wide[n++] = (wchar_t)(0xdc00 + *p);
            ++p;
        }
    }
    wide[n] = L'\0';
    return n;
}

/* C0 and C1 controls and DEL would move a terminal's cursor or colour its text. */
void put_escaped(FILE *out, const char *bytes) {
    const unsigned char *p = (const unsigned char *)bytes;
    while (*p) {
        unsigned long c;
        int length = utf8_sequence(p, &c);
        if (!length || c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            int i;
            for (i = 0; i < (length ? length : 1); ++i) fprintf(out, "\\x%02X", p[i]);
            p += length ? length : 1;
        } else if (c == '\\') {
            fputs("\\\\", out);
            ++p;
        } else {
            fwrite(p, 1, (size_t)length, out);
            p += length;
        }
    }
}
