#include "engine/decode_live.h"

#include "engine/catalogue.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace engine {

QString FormatFixed(double v, int p, int d)
{
    if (!std::isfinite(v) || p < 1)
        return QLocale().toString(v);
    d = std::max(d, 0);
    const QString point = QLocale().decimalPoint();

    // Round in decimal on the shortest text that reads back as v: rounding
    // the binary value itself would turn 5.25 (= 0.05 * 1 + 5.2) into 5,2,
    // and the unit's own tables were written in decimal.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    int pointPos = std::stoi(sci.substr(e + 1)) + 1; // digits before the decimal point

    // Keep at most p significant digits and at most d decimals.
    const int keep = std::min(p, pointPos + d);
    if (keep < 0) {
        digits.clear();
    } else {
        const bool up = size_t(keep) < digits.size() && digits[size_t(keep)] >= '5';
        digits.resize(std::min(digits.size(), size_t(keep)));
        if (up) {
            int i = int(digits.size()) - 1;
            while (i >= 0 && digits[size_t(i)] == '9')
                digits[size_t(i--)] = '0';
            if (i >= 0) {
                ++digits[size_t(i)];
            } else {
                digits.insert(digits.begin(), '1');
                ++pointPos;
            }
        }
    }
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    const bool negative = v < 0 && !zero;

    if (!zero && pointPos > p) {
        QString s = QLocale().toString(std::fabs(v), 'E', p - 1);
        return negative ? QStringLiteral("-") + s : s;
    }

    QString out;
    if (negative)
        out += QLatin1Char('-');
    if (zero || pointPos <= 0) {
        out += QLatin1Char('0');
    } else {
        for (int i = 0; i < pointPos; ++i)
            out += QLatin1Char(size_t(i) < digits.size() ? digits[size_t(i)] : '0');
    }
    if (d > 0) {
        out += point;
        for (int i = 0; i < d; ++i) {
            const int k = pointPos + i;
            out += QLatin1Char(!zero && k >= 0 && size_t(k) < digits.size() ? digits[size_t(k)] : '0');
        }
    }
    return out;
}

QString FlagText(bool on)
{
    return on ? QStringLiteral("да") : QStringLiteral("нет");
}

namespace {

QString Int(long v)
{
    return QString::number(v);
}

QString Code(const RespBytes &r, int a)
{
    return QStringLiteral("%1%2")
        .arg(r[size_t(a)], 2, 16, QLatin1Char('0'))
        .arg(r[size_t(a + 1)], 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool Bit(const RespBytes &r, int a, int bit)
{
    return (r[size_t(a)] >> bit) & 1;
}

// Little-endian words of the R83 and EURO2 units.
unsigned LE(const RespBytes &r, int a)
{
    return r[size_t(a)] + 256u * r[size_t(a + 1)];
}

// Big-endian words of the M7.9.7 and M73 units, unsigned and signed.
unsigned BE(const RespBytes &r, int a)
{
    return 256u * r[size_t(a)] + r[size_t(a + 1)];
}

int SBE(const RespBytes &r, int a)
{
    return int(int16_t(uint16_t(BE(r, a))));
}

double X(const RespBytes &r, int a)
{
    return r[size_t(a)];
}

enum class Group { None, R83, E2, J72E2, M797E2, E3 };

Group GroupOf(int32_t family)
{
    switch (family) {
    case M154R83:
    case J51R83:
    case VS51R83:
        return Group::R83;
    case M154E2:
    case J51E2:
    case VS51E2:
        return Group::E2;
    case J72E2:
        return Group::J72E2;
    case M797E2:
        return Group::M797E2;
    case M797E3:
    case M73E3:
        return Group::E3;
    default:
        return Group::None;
    }
}

int DecodeR83E2(Group g, const RespBytes &r, ValueTexts &v)
{
    // Rows 0 to 11 are the same in both groups except row 1, which the
    // EURO2 rows below overwrite.
    v[0] = Int(long(r[10]) - 40);
    v[1] = F(X(r, 11) / 256, 4, 3);
    v[2] = Int(r[12]);
    v[3] = Int(40L * r[13]);
    v[4] = Int(10L * r[14]);
    v[5] = Int(r[15]);
    v[6] = Int(r[16]);
    v[7] = F((X(r, 17) + 128) / 256, 4, 3);
    v[8] = F(X(r, 18) / 2, 4, 1);
    v[9] = Int(r[19]);
    v[10] = F(0.05 * X(r, 20) + 5.2, 3, 1);
    v[11] = Int(10L * r[21]);

    if (g == Group::R83) {
        v[12] = F(0.008 * LE(r, 22), 5, 2);
        v[13] = F(0.1 * LE(r, 24), 5, 1);
        v[14] = F(LE(r, 26) / 6.0, 6, 2);
        v[15] = F(0.02 * LE(r, 28), 5, 2);
        v[16] = F(LE(r, 30) / 128.0, 5, 2);
        for (int b = 0; b < 8; ++b)
            v[size_t(17 + b)] = FlagText(Bit(r, 4, b));
        for (int b = 0; b < 8; ++b)
            v[size_t(25 + b)] = FlagText(Bit(r, 5, b));
        v[33] = Code(r, 32);
        return 34;
    }

    v[1] = F((X(r, 11) + 128) * 14.7 / 256, 4, 2);
    v[12] = F(X(r, 22) * 1.25 / 256, 4, 3);
    v[13] = FlagText(Bit(r, 23, 0));
    v[14] = FlagText(Bit(r, 23, 1));
    v[15] = F(0.008 * LE(r, 24), 5, 2);
    v[16] = F(0.1 * LE(r, 26), 5, 1);
    v[17] = F(LE(r, 28) / 6.0, 6, 2);
    v[18] = F(0.02 * LE(r, 30), 5, 2);
    v[19] = F(LE(r, 32) / 128.0, 5, 2);
    for (int b = 0; b < 8; ++b)
        v[size_t(20 + b)] = FlagText(Bit(r, 4, b));
    for (int b = 1; b < 8; ++b)
        v[size_t(27 + b)] = FlagText(Bit(r, 5, b));
    v[35] = Code(r, 34);
    if (g != Group::J72E2)
        return 36;
    v[35] = Int(long(r[36]) - 40);
    v[36] = Int(r[37]);
    v[37] = Code(r, 34);
    return 38;
}

int DecodeM797(Group g, const RespBytes &r, ValueTexts &v)
{
    auto temp = [&](int a) { return F(0.75 * X(r, a) - 48, 5, 2); };
    v[0] = Int(r[2]);
    v[1] = temp(3);
    v[2] = temp(4);
    v[3] = temp(5);
    v[4] = F(0.073675 * X(r, 6), 5, 2);
    v[5] = F(1.25 * X(r, 7), 4, 1);
    v[6] = F(100 * X(r, 8) / 256, 4, 1);
    v[7] = Int(40L * r[9]);
    v[8] = F(0.1 * BE(r, 10), 5, 2);
    v[9] = F(0.75 * X(r, 12), 4, 1);
    v[10] = F(-0.75 * X(r, 13), 4, 1);
    v[11] = F(0.75 * BE(r, 14) / 32, 5, 2);
    v[12] = F(0.75 * X(r, 16), 5, 2);
    v[13] = F(X(r, 17) / 64, 5, 2);
    v[14] = F(BE(r, 18) / 75.0, 5, 2);
    v[15] = Int(10L * r[20]);
    v[16] = Int(r[21]);
    v[17] = F(0.0015625 * BE(r, 22), 5, 2);
    v[18] = F(100.0 * SBE(r, 24) / 32768, 5, 2);
    v[19] = F(X(r, 26) / 192 - 0.2, 5, 3);
    v[20] = F(BE(r, 27) / 32768.0, 5, 3);
    v[21] = F(BE(r, 29) / 4096.0, 5, 3);
    v[22] = F(100 * X(r, 31) / 256, 4, 1);
    v[23] = F(5.0 * BE(r, 32) / 256, 5, 2);
    v[24] = F(0.57554 * BE(r, 34), 5, 1);
    v[25] = F(0.57554 * BE(r, 36), 5, 1);
    for (int i = 0; i < 5; ++i)
        v[size_t(26 + i)] = Int(long(BE(r, 38 + 2 * i)));
    v[31] = F(0.1 * BE(r, 48), 5, 1);
    v[32] = F(BE(r, 52) * 43 * 0.00005, 5, 2);
    v[33] = F(100.0 * SBE(r, 55) / 32768, 5, 2);
    v[34] = F(100.0 * SBE(r, 57) / 32768, 5, 2);
    v[35] = F(BE(r, 59) / 32768.0, 5, 3);
    v[36] = F(3.0 * SBE(r, 61) / 64, 5, 1);
    for (int b = 0; b < 8; ++b)
        v[size_t(37 + b)] = FlagText(Bit(r, 64, b));
    v[45] = FlagText(Bit(r, 65, 0));
    v[46] = FlagText(Bit(r, 65, 3));
    v[47] = FlagText(Bit(r, 65, 4));
    v[48] = FlagText(Bit(r, 65, 5));
    v[49] = FlagText(Bit(r, 65, 6));
    v[50] = FlagText(Bit(r, 65, 7));
    v[51] = FlagText(Bit(r, 66, 0));

    // The M7.9.7 EURO2 tail; the EURO3 units move it down past their own rows.
    auto tail = [&](int row) {
        v[size_t(row)] = Code(r, 50);
        v[size_t(row + 1)] = FlagText(Bit(r, 65, 1));
        v[size_t(row + 2)] = FlagText(Bit(r, 65, 2));
        v[size_t(row + 3)] = FlagText(Bit(r, 54, 0));
        v[size_t(row + 4)] = FlagText(Bit(r, 54, 2));
        v[size_t(row + 5)] = FlagText(Bit(r, 54, 5));
        v[size_t(row + 6)] = FlagText(Bit(r, 54, 6));
    };
    tail(52);
    if (g != Group::E3)
        return 59;

    v[52] = FlagText(Bit(r, 66, 1));
    v[53] = FlagText(Bit(r, 66, 2));
    v[54] = FlagText(Bit(r, 66, 3));
    v[55] = F(10 * X(r, 67), 5, 0);
    v[56] = F(X(r, 68) / 192 - 0.2, 5, 3);
    v[57] = F(4 * X(r, 69) * 0.01, 5, 2);
    v[58] = F(0.01 * X(r, 70), 5, 2);
    // A fraction of 256: shown with the three decimals its chart labels use
    // (whole numbers would always read 0).
    v[59] = F(X(r, 71) / 256, 5, 3);
    v[60] = F(6.25 * BE(r, 72) / 32768 - 6.25, 5, 3);
    tail(61);
    return 68;
}

} // namespace

int DecodeLiveRecord(int32_t family, const RespBytes &resp, ValueTexts &values)
{
    const Group g = GroupOf(family);
    switch (g) {
    case Group::None:
        return 0;
    case Group::R83:
    case Group::E2:
    case Group::J72E2:
        return DecodeR83E2(g, resp, values);
    case Group::M797E2:
    case Group::E3:
        return DecodeM797(g, resp, values);
    }
    return 0;
}

int DecodeConverterRecord(int32_t family, const RespBytes &r, ConverterTexts &rows)
{
    const Group g = GroupOf(family);
    if (g == Group::None)
        return 0;
    if (g != Group::M797E2 && g != Group::E3) {
        auto volts = [&](int a) { return F(5 * X(r, a) / 256, 5, 3); };
        rows[0] = volts(2);
        rows[1] = volts(3);
        rows[2] = volts(4);
        rows[3] = F(X(r, 5) / 11, 5, 3);
        rows[4] = volts(6);
        rows[5] = volts(7);
        if (g != Group::J72E2)
            return 6;
        rows[6] = volts(8);
        return 7;
    }
    rows[0] = F(0.0176 * BE(r, 2), 5, 2);
    rows[1] = F(5 * X(r, 4) / 256, 5, 3);
    rows[2] = F(1.25 * BE(r, 5) / 256, 5, 3);
    rows[3] = F(1.25 * BE(r, 7) / 16384, 5, 3);
    rows[4] = F(1.25 * BE(r, 9) / 256, 5, 3);
    rows[5] = F(5 * X(r, 11) / 256, 5, 3);
    rows[6] = F(1.25 * BE(r, 12) / 256, 5, 3);
    rows[9] = F(2.0 * BE(r, 14), 5, 0);
    rows[7] = F(6.25 * X(r, 16) / 128 - 6.25, 5, 3);
    rows[8] = F(1.25 * BE(r, 17) / 256, 5, 3);
    rows[10] = F(2.0 * BE(r, 19), 5, 0);
    return 11;
}

namespace {
ConverterTexts g_converter;
std::function<void(int)> g_converterView;
} // namespace

ConverterTexts &ConverterValues()
{
    return g_converter;
}

void SetConverterView(std::function<void(int rows)> view)
{
    g_converterView = std::move(view);
}

void ShowConverterValues(int rows)
{
    if (g_converterView)
        g_converterView(rows);
}

} // namespace engine
