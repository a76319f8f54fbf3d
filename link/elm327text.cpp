/*
 * Turns the adapter's raw bytes into classified lines, and builds the request text the adapter is
 * sent. TextReader::feed splits incoming bytes into line and prompt events and keeps an unfinished
 * line in m_line across calls until it ends or reset() drops it. ParseLine then reads each line:
 * it tries a hex frame first and only then the adapter's own words, faults and banners.
 * RequestText writes a request as the adapter takes it, and BannerVersion reads the version number
 * from a banner line.
 */
#include "link/elm327text.h"

#include "link/hex.h"

#include <algorithm>
#include <cctype>

namespace elm {

namespace {

// The adapter's errors: each ends an answer without the unit's frame.
constexpr const char *kFaults[] = {
    "BUFFER FULL", "CAN ERROR", "STOPPED",   "UNABLE TO CONNECT", "BUS ERROR", "BUS BUSY", "DATA ERROR",
    "<DATA ERROR", "FB ERROR",  "RX ERROR",  "<RX ERROR",         "LV RESET",  "ACT ALERT", "LP ALERT",
};

// The same text is also in kFaults: a line that is only "<DATA ERROR" is a Fault, while the same
// words after hex bytes mark that frame as having a bad checksum.
constexpr const char kDataErrorTail[] = "<DATA ERROR";

// The bytes of a line of hex pairs, with or without blanks between them;
// false for anything else (an odd digit, a letter past F, too many bytes).
bool HexBytes(const QByteArray &text, QByteArray *out)
{
    // Blanks are dropped before pairing, so "48 6B 10" gives the digits "486B10" and the bytes
    // 0x48 0x6B 0x10; out is written only on success.
    QByteArray digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            continue;
        if (HexDigit(c) < 0)
            return false;
        digits.append(c);
    }
    // An odd digit count, or more than kMaxFrameBytes (260) bytes, rejects the whole line.
    if (digits.isEmpty() || digits.size() % 2 != 0 || digits.size() / 2 > kMaxFrameBytes)
        return false;
    out->resize(digits.size() / 2);
    for (qsizetype i = 0; i < out->size(); ++i)
        (*out)[i] = char(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
    return true;
}

bool IsBanner(const QByteArray &upper)
{
    // Called with text already upper-cased, so "OBDLink" matches as "OBDLINK".
    return upper.startsWith("ELM327") || upper.startsWith("STN") || upper.startsWith("OBDLINK");
}

} // namespace

Line ParseLine(const QByteArray &raw, bool truncated)
{
    Line l;
    // A truncated line, or one with any byte outside printable ASCII, keeps its printable text but
    // stays Kind::Text, so it is never read as a frame.
    bool noise = truncated;
    QByteArray text;
    text.reserve(std::min<qsizetype>(raw.size(), kMaxLine));
    for (char c : raw.left(kMaxLine)) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7E)
            noise = true;
        else
            text.append(c);
    }
    l.text = text.trimmed();
    if (noise || l.text.isEmpty())
        return l;
    const QByteArray upper = l.text.toUpper();

    QByteArray hex = l.text;
    bool dataError = false;
    // The size test keeps a bare "<DATA ERROR" from being cut to nothing; for "41 00 BE 1F <DATA
    // ERROR" the hex part is "41 00 BE 1F" and dataError is set.
    if (upper.endsWith(kDataErrorTail) && upper.size() > qsizetype(sizeof kDataErrorTail - 1)) {
        hex = l.text.left(l.text.size() - qsizetype(sizeof kDataErrorTail - 1)).trimmed();
        dataError = true;
    }
    // Frames are tried first, so any line made only of hex pairs is a Frame even if it might also
    // be read as a word.
    if (HexBytes(hex, &l.bytes)) {
        l.kind = Line::Kind::Frame;
        l.dataError = dataError;
        return l;
    }
    // l.bytes stays empty for every kind except Frame.
    l.bytes.clear();

    if (upper == "OK")
        l.kind = Line::Kind::Ok;
    else if (upper == "?")
        l.kind = Line::Kind::Refused;
    else if (upper == "NO DATA")
        l.kind = Line::Kind::NoData;
    else if (upper.startsWith("BUS INIT"))
        l.kind = upper.endsWith("OK") ? Line::Kind::BusInitOk : Line::Kind::BusInitFailed;
    else if (upper.startsWith("SEARCHING"))
        l.kind = Line::Kind::Searching;
    else if (std::any_of(std::begin(kFaults), std::end(kFaults), [&](const char *f) { return upper == f; })
             || (upper.size() == 5 && upper.startsWith("ERR") && std::isdigit(uchar(upper[3]))
                 && std::isdigit(uchar(upper[4]))))
        l.kind = Line::Kind::Fault;
    else if (IsBanner(upper))
        l.kind = Line::Kind::Banner;
    // A line that matches nothing stays Kind::Text.
    return l;
}

// Empty lines produce no event, so CR LF ends a line only once; the truncated flag belongs to the
// line and is cleared with it.
void TextReader::endLine(std::vector<Event> *out)
{
    if (!m_line.isEmpty())
        out->push_back({false, m_line, m_truncated});
    m_line.clear();
    m_truncated = false;
}

void TextReader::feed(const uint8_t *bytes, int n, std::vector<Event> *out)
{
    for (int i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            endLine(out);
        } else if (b == '>') {
            // The pending line is emitted before the prompt, so events keep the order in which the
            // bytes came.
            endLine(out);
            out->push_back({true, {}, false});
        } else if (b == 0) {
            continue;
        } else if (m_line.size() < kMaxLine) {
            m_line.append(char(b));
        } else {
            m_truncated = true;
        }
    }
}

void TextReader::reset()
{
    m_line.clear();
    m_truncated = false;
}

// Each byte becomes two upper-case hex digits, separated by blanks; a count of 1..15 adds one hex
// digit, so {0x21, 0x01} with count 3 gives "21 01 3", and a count of 0 or above 15 adds nothing.
QByteArray RequestText(const uint8_t *data, int n, int count)
{
    QByteArray out;
    out.reserve(3 * n + 2);
    for (int i = 0; i < n; ++i) {
        if (i)
            out.append(' ');
        out.append(QByteArray::number(data[i] >> 4, 16).toUpper());
        out.append(QByteArray::number(data[i] & 0x0F, 16).toUpper());
    }
    if (count >= 1 && count <= 15)
        out.append(' ').append(QByteArray::number(count, 16).toUpper());
    return out;
}

// Only the first " V" is looked at, and it needs a digit, a dot and a digit after it: in "ELM327
// V1.5" the " V" is at 6, so at = 8 and the result is 1*10 + 5 = 15.
int BannerVersion(const QByteArray &banner)
{
    const QByteArray upper = banner.toUpper();
    const qsizetype v = upper.indexOf(" V");
    if (v < 0)
        return 0;
    const qsizetype at = v + 2;
    if (at + 2 >= upper.size() || !std::isdigit(uchar(upper[at])) || upper[at + 1] != '.'
        || !std::isdigit(uchar(upper[at + 2])))
        return 0;
    return (upper[at] - '0') * 10 + (upper[at + 2] - '0');
}

} // namespace elm
