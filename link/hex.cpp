/*
 * Converts between bytes and hex text: one shared formatter writes each byte as a digit pair, in
 * lower case with a blank or in upper case without, and the QString forms wrap it. Parsing goes
 * the other way, using HexDigit to pick out adjacent digit pairs.
 */
#include "link/hex.h"

namespace {

std::string toHex(const uint8_t *src, unsigned last, const char *digits, bool blank)
{
    std::string out;
    if (!src)
        return out;
    // last is inclusive, so last 2 formats three bytes; widening to size_t first keeps UINT_MAX +
    // 1 from wrapping to zero.
    const size_t count = size_t(last) + 1;
    out.reserve(count * (blank ? 3 : 2));
    for (size_t i = 0; i < count; ++i) {
        // High nibble first: 0xF1 gives 'f' then '1' (or 'F').
        out.push_back(digits[src[i] >> 4]);
        out.push_back(digits[src[i] & 0x0F]);
        if (blank)
            out.push_back(' ');
    }
    return out;
}

} // namespace

std::string BytesToHex(const uint8_t *src, unsigned last)
{
    return toHex(src, last, "0123456789abcdef", true);
}

std::string BytesToHexCompact(const uint8_t *src, unsigned last)
{
    return toHex(src, last, "0123456789ABCDEF", false);
}

QString BytesToHexQ(const uint8_t *src, unsigned last)
{
    return QString::fromStdString(BytesToHex(src, last));
}

QString BytesToHexCompactQ(const uint8_t *src, unsigned last)
{
    return QString::fromStdString(BytesToHexCompact(src, last));
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<uint8_t> HexToBytes(const char *text)
{
    std::vector<uint8_t> out;
    if (!text)
        return out;
    const char *p = text;
    while (*p) {
        const int hi = HexDigit(p[0]);
        if (hi < 0) {
            // Advancing by one lets a following digit start a new pair: in "8 1A" the '8' fails to
            // pair with the blank, then "1A" gives 0x1A.
            ++p;
            continue;
        }
        // p[1] is at worst the terminating zero, which is no digit.
        const int lo = HexDigit(p[1]);
        if (lo < 0) {
            ++p;
            continue;
        }
        // Both digits are 0..15, so the byte is at most 255.
        out.push_back(uint8_t(hi * 16 + lo));
        p += 2;
    }
    return out;
}

std::vector<uint8_t> HexToBytes(const QString &text)
{
    // Anything outside Latin-1 turns into '?', which is skipped like any
    // other separator.
    return HexToBytes(text.toLatin1().constData());
}
