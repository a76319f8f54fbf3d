// The immobilizer decoders. Every field is read only when all its bytes
// arrived (answer.length), so a short answer never shows the zeros of the
// work copy as if the unit had sent them.
#include "immo/decode_aps.h"

#include "immo/aps_tables.h"
#include "link/hex.h"
#include "link/negresp.h"

namespace immo {

namespace {

// First bytes of positive answers, each the request's service plus 0x40: 21 gives 61, 30 gives 70,
// 18 gives 58, 1A gives 5A.
constexpr uint8_t kNegative = 0x7F;
constexpr uint8_t kReadData = 0x61;    // ReadDataByLocalIdentifier, positive
constexpr uint8_t kIoControl = 0x70;   // InputOutputControlByLocalIdentifier, positive
constexpr uint8_t kReadCodes = 0x58;   // ReadDiagnosticTroubleCodesByStatus, positive
constexpr uint8_t kIdentification = 0x5A;

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Upper-case hex of Resp[from .. from + count - 1], when they all arrived.
std::optional<QString> hexField(const kwp::Answer &a, int from, int count)
{
    // from + count is the length the field needs; row data at 2 with 4 bytes needs length 6 or
    // more.
    if (a.length < from + count)
        return std::nullopt;
    return BytesToHexCompactQ(a.Resp.data() + from, unsigned(count - 1));
}

void addHex(std::vector<Cell> &cells, int row, const kwp::Answer &a, int from, int count)
{
    if (auto t = hexField(a, from, count))
        cells.push_back({row, *t});
}

std::optional<QString> negativeText(const kwp::Answer &a)
{
    // A negative answer is 7F, the service, then the code, so three bytes must have arrived.
    if (a.Resp[0] != kNegative || a.length < 3)
        return std::nullopt;
    return NegativeResponses.ErrorText(a.Resp[2]);
}

bool bitSet(uint8_t byte, int bit)
{
    return (byte >> bit) & 1;
}

// Lines come in table order, which for these tables is bit 7 first.
template <std::size_t N>
void addBits(GridLines &lines, uint8_t byte, const std::array<CodeBit, N> &table)
{
    for (const CodeBit &b : table) {
        if (bitSet(byte, b.bit))
            lines.push_back({text(b.code), text(b.text)});
    }
}

GridLine entry(const char *line)
{
    return {QString(), text(line)};
}

GridLine blankLine()
{
    return {QString(), QString(), true};
}

// The rows 53, 54 and 55 that both immobilizers answer alike.
void commonRows(std::vector<Cell> &cells, const kwp::Answer &a)
{
    const kwp::RespBytes &Resp = a.Resp;
    // Row 0 from 53, rows 1 to 3 from 54, and the learned-key count as a decimal number in row 4
    // from 55.
    switch (Resp[1]) {
    case 0x53:
        addHex(cells, 0, a, 2, 2);
        break;
    case 0x54:
        if (a.length >= 3) {
            if (auto t = KeyTypeText(Resp[2]))
                cells.push_back({1, *t});
        }
        addHex(cells, 2, a, 3, 2);
        addHex(cells, 3, a, 5, 4);
        break;
    case 0x55:
        if (a.length >= 3)
            cells.push_back({4, QString::number(Resp[2])});
        break;
    default:
        break;
    }
}

} // namespace

// For example 0x06 gives a working key, 0x02 undefined, 0 learning, and 0x01 no text at all.
std::optional<QString> KeyTypeText(uint8_t type)
{
    // The checks run in this order and the last that applies wins: a
    // working key's byte may carry the undefined bit as well.
    std::optional<QString> t;
    if (type == 0)
        t = text(kKeyLearning);
    if (bitSet(type, 1))
        t = text(kKeyUndefined);
    if (bitSet(type, 2))
        t = text(kKeyWorking);
    return t;
}

// Bit 7 has no entry, so 0x80 gives an empty list.
QStringList Aps6StateLines(uint8_t state)
{
    QStringList lines;
    for (const CodeBit &b : kAps6StateBits) {
        if (bitSet(state, b.bit))
            lines << text(b.text);
    }
    return lines;
}

Aps6Answer DecodeAps6Answer(const kwp::Answer &a)
{
    Aps6Answer out;
    const kwp::RespBytes &Resp = a.Resp;
    // Rows come only from positive read answers; the negative text is checked for every answer.
    if (Resp[0] == kReadData && a.length >= 2) {
        commonRows(out.cells, a);
        switch (Resp[1]) {
        case 0x70:
        case 0x71:
        case 0x72:
            // Identifiers 70 to 72 fill rows 5 to 7, so 71 fills row 6, black key 1.
            addHex(out.cells, 5 + (Resp[1] - 0x70), a, 2, 4);
            break;
        case 0x93:
        case 0x94:
            addHex(out.cells, 8 + (Resp[1] - 0x93), a, 2, 4);
            break;
        case 0x23:
            // An arrived state byte of zero gives an empty list, which differs from no state at
            // all.
            if (a.length >= 3)
                out.state = Aps6StateLines(Resp[2]);
            break;
        default:
            break;
        }
    }
    out.negative = negativeText(a);
    return out;
}

Aps6InputAnswer DecodeAps6Input(const kwp::Answer &a)
{
    Aps6InputAnswer out;
    const kwp::RespBytes &Resp = a.Resp;
    // State values other than 0 and 1 leave the state unset.
    if (Resp[0] == kIoControl && a.length >= 4) {
        for (const Aps6Input &in : kAps6Inputs) {
            if (in.id != Resp[1])
                continue;
            if (Resp[3] == 1)
                out.state = text(in.whenOne);
            else if (Resp[3] == 0)
                out.state = text(in.whenZero);
        }
    }
    out.negative = negativeText(a);
    // A refused read shows as undefined rather than leaving the old state.
    if (out.negative)
        out.state = text(kInputUnknown);
    return out;
}

Aps6Codes DecodeAps6Codes(const kwp::Answer &a)
{
    Aps6Codes out;
    out.negative = negativeText(a);
    const kwp::RespBytes &Resp = a.Resp;
    // All six status bytes must be there: half an answer would show codes
    // as cleared that the unit still holds.
    if (Resp[0] != kReadCodes || a.length < 8 || Resp[1] == 0)
        return out;

    GridLines current;
    // Resp[4] holds the current codes and Resp[3] the first accumulated byte; 0x41 gives 6002 and
    // 6010.
    addBits(current, Resp[4], kAps6CodeBits);

    GridLines acc;
    addBits(acc, Resp[3], kAps6CodeBits);
    if (Resp[5] != 0) {
        addBits(acc, Resp[5], kAps6SecondCodeBits);
        acc.push_back(blankLine());
        acc.push_back(entry(kAps6IdentStageTitle));
        // The low three bits pick the stage; 0x0A gives 6015 and the stage of reading the first
        // password byte.
        acc.push_back(entry(kAps6IdentStages[Resp[5] & 7]));
    }
    if (Resp[6] != 0) {
        acc.push_back(blankLine());
        acc.push_back(entry(kAps6LearningTitle));
        addBits(acc, Resp[6], kAps6LearningBits);
    }
    // The last byte adds its lines with no title of its own.
    if (Resp[7] != 0)
        addBits(acc, Resp[7], kAps6LastByteBits);

    out.current = std::move(current);
    out.accumulated = std::move(acc);
    return out;
}

Aps61Answer DecodeAps61Answer(const kwp::Answer &a)
{
    Aps61Answer out;
    const kwp::RespBytes &Resp = a.Resp;
    if (Resp[0] == kReadData && a.length >= 2) {
        commonRows(out.cells, a);
        switch (Resp[1]) {
        case 0x70:
            addHex(out.cells, 5, a, 2, 4);
            break;
        case 0x71:
        case 0x72:
        case 0x73:
        case 0x74:
            // The same identifiers from the door module fill rows 10 to 13 instead of 6 to 9; 72
            // from it fills row 11.
            addHex(out.cells, (a.source == kDoorModule ? 10 : 6) + (Resp[1] - 0x71), a, 2, 4);
            break;
        case 0x93:
        case 0x94:
            // These rows follow the six extra key rows, so 93 fills row 14.
            addHex(out.cells, 14 + (Resp[1] - 0x93), a, 2, 4);
            break;
        default:
            break;
        }
    }
    out.negative = negativeText(a);
    return out;
}

GridLines Aps61ErrorLines(const uint8_t stat[6])
{
    GridLines lines;
    // A zero status byte gives no header and no lines.
    for (std::size_t i = 0; i < kAps61StatBytes.size(); ++i) {
        const uint8_t b = stat[i];
        if (b == 0)
            continue;
        const StatByte &s = kAps61StatBytes[i];
        lines.push_back({text(s.tag), text(s.title)});
        for (int k = 0; k < s.count; ++k) {
            const StatEntry &e = s.entries[std::size_t(k)];
            // For STAT1 the byte 0x25 shows both the missing transponder answer (0x25 & 07 is 5)
            // and the protocol error (0x25 & E0 is 20).
            const bool shown = e.match == Match::Any ? (b & e.mask) != 0 : (b & e.mask) == e.value;
            if (shown)
                lines.push_back(entry(e.text));
        }
    }
    return lines;
}

Aps61Errors DecodeAps61Errors(const kwp::Answer &a)
{
    Aps61Errors out;
    out.negative = negativeText(a);
    const kwp::RespBytes &Resp = a.Resp;
    // The answer 61 23 with its six status bytes needs length 8.
    if (Resp[0] == kReadData && Resp[1] == 0x23 && a.length >= 8)
        out.lines = Aps61ErrorLines(Resp.data() + 2);
    return out;
}

bool IdentifiesAps61(const kwp::Answer &a)
{
    // Only a sound identification answer from the immobilizer with 'I' as its third byte marks an
    // APS6.1.
    return a.from(kImmobilizer) && !a.corrupt() && a.Resp[0] == kIdentification && a.length >= 3 && a.Resp[2] == 'I';
}

} // namespace immo
