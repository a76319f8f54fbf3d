/*
 * Turns one received answer into plain update records for the body-unit window, without touching
 * any widget. DecodeStatus and DecodeCodes first filter by frame validity, the tester flag and the
 * sending unit. They then branch on the first response byte (7F refusal, 61 local identifier, 53
 * code list) and read only indices below a.length. The row tables come from luxtables.h, and the
 * small helpers below turn single bytes into display text.
 */
#include "body/decode_lux.h"

#include "body/luxtables.h"
#include "link/hex.h"

#include <QLocale>

#include <algorithm>
#include <span>

namespace lux {

namespace {

// Status answers are taken from three senders; DecodeCodes repeats this test without kStatusGate
// and also rejects corrupt answers.
bool fromBodyUnit(const kwp::Answer &a)
{
    return a.frame.valid && a.forTester
           && (a.source == kStatusGate || a.source == kController || a.source == kDoorModule);
}

// Bit 0 is the lowest bit, so for v = 0x05 bits 0 and 2 are set.
bool bitSet(uint8_t v, int bit)
{
    return (v >> bit) & 1u;
}

// The row's Shown kind picks the wording for its one bit, and NoYes is YesNo inverted. Decimal and
// Volts use the whole byte instead. Nothing, or any kind not listed, yields kNoValue.
QString paramText(const ParamRow &row, uint8_t v)
{
    const bool set = bitSet(v, row.bit);
    switch (row.shown) {
    case Shown::YesNo: return set ? QStringLiteral("Да") : QStringLiteral("Нет");
    case Shown::NoYes: return set ? QStringLiteral("Нет") : QStringLiteral("Да");
    case Shown::HaveNo: return set ? QStringLiteral("Есть") : QStringLiteral("Нет");
    case Shown::OnOff: return set ? QStringLiteral("Включен") : QStringLiteral("Выключен");
    case Shown::Decimal: return QString::number(v);
    case Shown::Volts: return VoltsText(v);
    case Shown::Nothing: break;
    }
    return QString::fromUtf8(kNoValue);
}

// Linear scan in which the first row matching both bytes wins; null means the pair is not in the
// table.
const TroubleCodeRow *findCode(std::span<const TroubleCodeRow> table, uint8_t hi, uint8_t lo)
{
    for (const TroubleCodeRow &r : table)
        if (r.hi == hi && r.lo == lo)
            return &r;
    return nullptr;
}

} // namespace

// Answers from elsewhere give an update with accepted false. Otherwise each section below runs on
// its own, so one answer may fill indicators, labels and params at once.
StatusUpdate DecodeStatus(const kwp::Answer &a)
{
    StatusUpdate u;
    if (!fromBodyUnit(a))
        return u;
    u.accepted = true;
    const kwp::RespBytes &Resp = a.Resp;
    // Only the bytes that arrived are read.
    auto has = [&a](int index) { return a.length > index; };

    // A refusal carries no data to show; byte 2, if it arrived, is kept as its code.
    if (Resp[0] == 0x7F) {
        if (has(2))
            u.negative = Resp[2];
        return u;
    }
    if (Resp[0] != 0x61 || !has(1))
        return u;
    const uint8_t id = Resp[1];

    // An indicator is shown only when every bit of its mask is set: with mask 0x06, a byte of 0x04
    // hides it.
    if (id == 0x26) {
        for (int i = 0; i < int(std::size(kIndicators)); ++i) {
            const IndicatorRow &row = kIndicators[i];
            if (has(row.byte))
                u.indicators.emplace_back(i, (Resp[row.byte] & row.mask) == row.mask);
        }
        u.blockChanged = has(B) && (Resp[B] & kBlockChangedMask);
        if (has(F)) {
            u.unlockMode = QString::fromUtf8(bitSet(Resp[F], 0) ? kConfig[0].set : kConfig[0].clear);
            u.config = Resp[F];
        }
    }
    // Only the two known values change the block state; any other byte leaves blocked empty.
    if (id == kBlockId && has(A)) {
        if (Resp[A] == kBlockOff)
            u.blocked = false;
        else if (Resp[A] == kBlockOn)
            u.blocked = true;
    }
    for (int i = 0; i < int(std::size(kStatusLabels)); ++i) {
        const StatusLabelRow &row = kStatusLabels[i];
        if (row.localId == id && has(row.byte))
            u.labels.emplace_back(i, QString::fromUtf8(bitSet(Resp[row.byte], row.bit) ? kYes : kNo));
    }
    // Rows marked Nothing are never filled, so the grid keeps whatever it shows for them.
    for (int i = 0; i < kParamRows; ++i) {
        const ParamRow &row = kParams[i];
        if (row.shown != Shown::Nothing && row.localId == id && has(row.byte))
            u.params.emplace_back(i, paramText(row, Resp[row.byte]));
    }
    return u;
}

CodesUpdate DecodeCodes(const kwp::Answer &a)
{
    CodesUpdate u;
    if (!a.frame.valid || !a.forTester || a.corrupt() || (a.source != kController && a.source != kDoorModule))
        return u;
    const kwp::RespBytes &Resp = a.Resp;

    // Byte 1 is the count, followed by two bytes per code from byte 2.
    if (Resp[0] == 0x53 && a.length >= 2) {
        const bool controller = a.source == kController;
        const int count = Resp[1];
        // Zero codes still selects a grid, so its contents are replaced by the single no-codes
        // row.
        if (count == 0) {
            u.grid = controller ? CodesUpdate::Grid::Controller : CodesUpdate::Grid::DoorModule;
            u.rows.emplace_back(QString::fromUtf8(kNoCodes), QString());
            return u;
        }
        // As many pairs as the unit counts, but never more than arrived.
        const int rows = std::min(count, (a.length - 2) / 2);
        // With count 5 and length 8, (8 - 2) / 2 gives 3 rows. A nonzero count with no full pair
        // leaves grid None, so the window changes nothing.
        if (rows == 0)
            return u;
        u.grid = controller ? CodesUpdate::Grid::Controller : CodesUpdate::Grid::DoorModule;
        using Table = std::span<const TroubleCodeRow>;
        const Table table = controller ? Table(kControllerCodes) : Table(kDoorModuleCodes);
        for (int i = 0; i < rows; ++i) {
            const uint8_t hi = Resp[2 + 2 * i], lo = Resp[3 + 2 * i];
            // Known pairs get their lettered name and table text; unknown ones show the byte at
            // Resp[2 + 2i] in hex with the unknown-code text.
            if (const TroubleCodeRow *known = findCode(table, hi, lo))
                u.rows.emplace_back(CodeName(hi, lo), QString::fromUtf8(known->text));
            else
                u.rows.emplace_back(BytesToHexCompactQ(&Resp[2 + 2 * i], 1), QString::fromUtf8(kUnknownCode));
        }
        return u;
    }
    // A LIN state answer is taken only from the door module and fills a single row.
    if (Resp[0] == 0x61 && Resp[1] == 0x23 && a.source == kDoorModule && a.length >= 3) {
        u.grid = CodesUpdate::Grid::Lin;
        const auto [code, text] = LinErrorRow(Resp[2]);
        u.rows.emplace_back(code, text);
    }
    return u;
}

QString SoftwareText(const kwp::Answer &a)
{
    // The data after the identifier and its option, as far as it arrived.
    if (a.length <= 2)
        return QString();
    // For length 3 this passes a count of zero bytes.
    return BytesToHexCompactQ(&a.Resp[2], unsigned(a.length - 3));
}

std::array<QString, 8> ConfigTexts(uint8_t statusF)
{
    std::array<QString, 8> out;
    // Row r shows its set or clear text according to bit r of the byte; any entry past kConfigRows
    // stays an empty string.
    for (int r = 0; r < kConfigRows; ++r)
        out[size_t(r)] = QString::fromUtf8(bitSet(statusF, r) ? kConfig[r].set : kConfig[r].clear);
    return out;
}

std::optional<uint8_t> ConfigWriteValue(int row, const QString &text)
{
    // Rows count from 1 as in the editor, so row 1 maps to kConfig[0]. A row whose entry is not
    // written never yields a value.
    if (row < 1 || row > kConfigRows || !kConfig[row - 1].written)
        return std::nullopt;
    const ConfigRow &c = kConfig[row - 1];
    if (text == QString::fromUtf8(c.set))
        return kConfigSet;
    if (text == QString::fromUtf8(c.clear))
        return kConfigClear;
    return std::nullopt;
}

QString CodeName(uint8_t hi, uint8_t lo)
{
    // For 91 00: hi >> 6 is 2, giving 'B'; (hi >> 4) & 3 is 1; hi & 0x0F gives the hex digit 1; lo
    // gives the zero-padded "00". The result is "B1100".
    static const char kSystem[] = {'P', 'C', 'B', 'U'};
    const QString rest = QStringLiteral("%1%2")
                             .arg(hi & 0x0F, 1, 16)
                             .arg(lo, 2, 16, QLatin1Char('0'))
                             .toUpper();
    return QLatin1Char(kSystem[hi >> 6]) + QString::number((hi >> 4) & 0x03) + rest;
}

std::pair<QString, QString> LinErrorRow(uint8_t state)
{
    // State 0 shows only the table's first text in column 0, with column 1 left empty.
    if (state == 0)
        return {QString::fromUtf8(kLinErrors[0]), QString()};
    // Inside the table the code is "000" followed by the decimal state, so 3 gives "0003".
    if (state < std::size(kLinErrors))
        return {QStringLiteral("000") + QString::number(state), QString::fromUtf8(kLinErrors[state])};
    // Past the table the value is shown after "00" in decimal (7 gives 007).
    return {QStringLiteral("00") + QString::number(state), QString::fromUtf8(kUnknownLinError)};
}

QString VoltsText(uint8_t raw)
{
    // raw 100 gives 100 * 0.05 + 5.2 = 10.2, printed with up to 15 significant digits and the
    // default locale's decimal separator.
    return QLocale().toString(raw * 0.05 + 5.2, 'g', 15);
}

} // namespace lux
