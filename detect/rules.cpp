/*
 * Turns the answers detection receives into configuration texts. Decode keeps only answers
 * addressed to the tester from known units and builds their log text. It then dispatches on the
 * first answer byte: a negative answer gives an error text, 0xC1 gives link-up, and 0x5A and 0x61
 * go to Identification and Data, which pick fields by target address and option. Each text written
 * is kept in m_current as well as returned, so a later answer can refine an earlier one, as the
 * airbag decoding does. The free functions map firmware texts and single code bytes to type names
 * and part numbers.
 */
#include "detect/rules.h"

#include "link/hex.h"
#include "link/negresp.h"
#include "link/sessionlog.h"
#include "platform/cp1251.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace detect {

namespace {

// Firmware codes, three characters from the third character of the text.
const char *const kListE2a[] = {"03E", "04D", "05D", "26F", "01C", "03D"};
// inList compares each entry at character 2 of the firmware; the order within a list doesn't
// matter.
const char *const kListE2b[] = {"03E", "04D", "05D", "20E", "01C", "26F", "26E", "33E", "22H", "03D"};
const char *const kListE3[] = {"18E", "18D", "08D", "21E", "22H", "C02", "02C", "73D", "73C",
                               "1KS", "3KS", "09D", "19D", "14E", "04C", "03C", "74C"};

const QString kUnknownType = QStringLiteral("Тип неизвестен");

// The units whose answers detection reads; anything else on the bus is ignored.
bool Known(uint8_t a)
{
    // 0xA1 is not in this list, so an answer from that source is dropped; the ЛЮКС body's
    // identifier is read at 0xC0 instead.
    for (uint8_t k : {0x10, 0x11, 0xC0, 0x1F, 0x04, 0x30, 0x60, 0xB1, 0x2C, 0x41, 0x22, 0xA0})
        if (a == k)
            return true;
    return false;
}

class Firmware {
public:
    explicit Firmware(const QByteArray &s) : m_s(s) {}
    // A read past the end gives '\0', so a short text fails its comparisons instead of reading out
    // of range.
    char at(int k) const { return k < m_s.size() ? m_s[k] : '\0'; }
    // The characters from position k begin with x.
    bool has(int k, const char *x) const
    {
        const int n = int(std::strlen(x));
        // False when the text is too short to hold x at position k.
        return m_s.size() >= k + n && std::memcmp(m_s.constData() + k, x, size_t(n)) == 0;
    }
    template <std::size_t N>
    bool inList(const char *const (&list)[N]) const
    {
        for (const char *x : list)
            if (has(2, x))
                return true;
        return false;
    }
    // For "J5A03": has(3, "03") makes euro2 true, and none of the r83 patterns match, so the type
    // is Январь 5 EURO2.
    bool euro2() const { return has(3, "03") || has(2, "05"); }
    bool r83() const { return has(3, "07") || has(2, "13") || has(3, "26"); }
    QByteArray from(int k) const { return m_s.mid(k); }

private:
    const QByteArray m_s;
};

} // namespace

QString TextAt(const uint8_t *data, int size, int from, int width)
{
    return platform::fromCp1251(kwp::TextBytes(data, size, from, width));
}

QString EngineTypeText(const QByteArray &firmware)
{
    // Stop at a zero byte: the text of an answer ends there.
    const qsizetype zero = firmware.indexOf('\0');
    // Cutting at the first zero keeps padding from changing what has() sees or what from(2)
    // returns.
    const Firmware s(zero < 0 ? firmware : firmware.left(zero));
    const QString notDetermined = QStringLiteral("Тип ЭБУ не определен");
    // Later rules replace earlier ones, as the rules are listed.
    QString t;
    switch (s.at(0)) {
    case 'J':
        if (s.at(1) == '4') {
            if (s.euro2())
                t = QStringLiteral("Январь 4 EURO2");
            if (s.r83())
                t = QStringLiteral("Январь 4 R83");
        }
        if (s.at(1) == '5') {
            if (s.euro2())
                t = QStringLiteral("Январь 5 EURO2");
            if (s.r83())
                t = QStringLiteral("Январь 5 R83");
        }
        return t;
    case 'V':
        if (s.euro2())
            t = QStringLiteral("VS5.1 EURO2 (Ителма)");
        if (s.r83())
            t = QStringLiteral("VS5.1 R83 (Ителма)");
        return t;
    case 'M':
        // The Bosch M1.5.4 names begin with the Cyrillic М.
        if (s.at(1) == '1') {
            if (s.euro2())
                t = QStringLiteral("М1.5.4 EURO2");
            if (s.r83())
                t = QStringLiteral("М1.5.4 R83");
        }
        if (s.at(1) == '7') {
            if (s.euro2())
                t = QStringLiteral("MP7.0 EURO2");
            if (s.r83())
                t = QStringLiteral("MP7.0 R83");
        }
        return t;
    case 'A':
        if (s.at(1) == '2') {
            if (s.inList(kListE2a))
                t = QStringLiteral("Январь 7.2 EURO2 (АВТЭЛ)");
            if (s.inList(kListE3))
                t = QStringLiteral("Январь 7.2 EURO3 (АВТЭЛ)");
            if (s.has(2, "74D"))
                t = QStringLiteral("Январь 7.2 EURO4 (АВТЭЛ)");
            return t;
        }
        if (s.at(1) == '3')
            return QStringLiteral("M73 EURO3 (АВТЭЛ)");
        // An 'A' followed by neither '2' nor '3' is tested as a 'B' and then as a '2'; a 'B'
        // followed by neither '1' nor '5' goes on to the '2' tests.
        [[fallthrough]];
    case 'B':
        if (s.at(1) == '1') {
            if (s.inList(kListE2b))
                t = QStringLiteral("Bosch 7.9.7 EURO2");
            if (s.inList(kListE3))
                t = QStringLiteral("Bosch 7.9.7 EURO3");
            if (s.has(2, "74D"))
                t = QStringLiteral("Bosch 7.9.7 EURO4");
            return t;
        }
        if (s.at(1) == '5')
            return QStringLiteral("Bosch ME17.9.7");
        [[fallthrough]];
    case '2':
        if (s.has(2, "XC052S"))
            t = QStringLiteral("Bosch 7.9.7 EURO2");
        if (s.has(2, "YB072S"))
            t = QStringLiteral("Bosch 7.9.7 EURO3");
        if (s.has(2, "YC041S"))
            t = QStringLiteral("Bosch 7.9.7 EURO4");
        return t;
    case '3':
        // The whole rest of the text, nothing after it (the letter is a Latin O).
        if (s.from(2) == "XCO305")
            t = QStringLiteral("Bosch 7.9.7 EURO2");
        return t;
    case 'I':
        if (s.at(1) == '2') {
            if (s.inList(kListE2b) || s.has(2, "33L"))
                t = QStringLiteral("Январь 7.2 EURO2 (Ителма)");
            if (s.inList(kListE3))
                t = QStringLiteral("Январь 7.2 EURO3 (Ителма)");
            if (s.has(2, "74D"))
                t = QStringLiteral("Январь 7.2 EURO3 (Ителма)");
            return t;
        }
        if (s.at(1) == '3')
            return QStringLiteral("M73 EURO3 (Ителма)");
        if (s.at(1) == '4')
            return QStringLiteral("M74 (Ителма)");
        // Only the 'I' case and the default give the not-determined text; the other cases return
        // t, which may be empty.
        return notDetermined;
    default:
        return notDetermined;
    }
}

ClimateType ClimateTypeOf(uint8_t code)
{
    const QString climate = QStringLiteral("Климат");
    const QString heater = QStringLiteral("Отопитель");
    // Known codes give a part number with a climate or heater name. Any other code gives no part
    // number, which Identification then leaves unwritten, and the unknown-type text.
    switch (code) {
    case 0x11:
    case 0x15:
        return {QStringLiteral("21102-8121020"), climate};
    case 0x1F:
        return {QStringLiteral("21103-8121020"), climate};
    case 0x65:
        return {QStringLiteral("2110-8121020"), climate};
    case 0xB5:
        return {QStringLiteral("11186-8121020"), QStringLiteral("Климат Panasonic")};
    case 0x4E:
        return {QStringLiteral("2170-8128020"), heater};
    case 0x6C:
        return {QStringLiteral("2110-8128020"), heater};
    case 0x76:
        return {QStringLiteral("2111-8128020"), heater};
    case 0x78:
        return {QStringLiteral("21703-8128020"), heater};
    case 0xEE:
        return {QStringLiteral("2123-8128020"), heater};
    default:
        return {QString(), kUnknownType};
    }
}

QString SteeringTypeOf(uint8_t code)
{
    switch (code) {
    // The code is compared with digit characters, not small numbers: '1' is the byte 0x31.
    case '1':
        return QStringLiteral("ЭУРУ (Калуга)");
    case '2':
        return QStringLiteral("ЭМУР (Калуга)");
    case '0':
        return QStringLiteral("ЭУРУ (Махачкала/ДААЗ)");
    default:
        return kUnknownType;
    }
}

QString MandoTypeOf(uint8_t code)
{
    return code == '4' ? QStringLiteral("ЭМУР MANDO (Корея)") : kUnknownType;
}

AirbagType AirbagTypeOf(const uint8_t *resp, const QString &channels)
{
    const QString one = QStringLiteral("1 канал (1 ПБ)");
    const QString four = QStringLiteral("4 канала (2 ПБ)");
    AirbagType t{BytesToHexCompactQ(resp + 2, 4), channels};
    // A channel count of 4 or 1 at byte 24 overrides the channels passed in.
    if (resp[24] == 4)
        t.channels = four;
    else if (resp[24] == 1)
        t.channels = one;
    struct Pair {
        const char *hex;
        const QString &channels;
        const char *part;
    };
    const Pair pairs[] = {
        {"1183824010", one, "1118-3824010-01"},
        {"1183824010", four, "1118-3824010-11"},
        {"2170382401", one, "2170-3824010-01"},
        {"2170382401", four, "2170-3824010-11"},
    };
    // A pair matching both the hex text and the channels replaces the hex with its part number;
    // otherwise channels becomes the unknown-type text and the hex stays.
    for (const Pair &p : pairs) {
        if (t.partNumber == QLatin1String(p.hex) && t.channels == p.channels) {
            t.partNumber = QString::fromLatin1(p.part);
            return t;
        }
    }
    t.channels = kUnknownType;
    return t;
}

QString ImmobilizerTypeOf(bool answered, const kwp::Answer &answer)
{
    // Only a positive identification answer names a type: silence, a
    // negative answer or a frame cut short say nothing about the unit.
    if (!answered || answer.corrupt() || answer.length < 3 || answer.sid() != 0x5A)
        return {};
    // An 'I' at byte 2 gives АПС6.1; any other byte gives АПС6, which ImmobilizerStage then asks
    // one more option.
    return answer.Resp[2] == 'I' ? QStringLiteral("АПС6.1") : QStringLiteral("АПС6");
}

QString DetectionDecoder::current(Slot slot) const
{
    const auto it = m_current.find(slot);
    return it == m_current.end() ? QString() : it->second;
}

void DetectionDecoder::write(Outcome &o, Slot slot, const QString &text)
{
    // m_current holds the latest text for each slot across every answer the decoder sees.
    m_current[slot] = text;
    o.findings.push_back({slot, text});
}

DetectionDecoder::Outcome DetectionDecoder::Decode(uint8_t target, const kwp::Answer &answer, const uint8_t *tx,
                                                   int frameLength)
{
    Outcome o;
    // Other answers return before taken is set and before any log text is made.
    if (!answer.forTester || !Known(answer.source))
        return o;
    o.taken = true;
    // The clamp keeps RecordText's length within 1..kBufferSize, so a reported length of 0 logs
    // one byte.
    frameLength = std::clamp(frameLength, 1, kBufferSize);
    o.log = SessionLog::RecordText(tx, frameLength, answer, true);
    // A corrupt answer is still logged but decoded no further.
    if (answer.corrupt())
        return o;
    const uint8_t *resp = answer.Resp.data();
    const int size = answer.length;
    // An empty answer has no service byte to switch on.
    if (size == 0)
        return o;
    switch (resp[0]) {
    case 0x7F:
        // In a 0x7F answer the third byte carries the response code.
        o.negative = NegativeResponses.ErrorText(resp[2]);
        break;
    case 0xC1:
        o.linkUp = true;
        break;
    case 0x5A:
        Identification(o, target, resp, size);
        break;
    case 0x61:
        Data(o, target, resp, size);
        break;
    default:
        break;
    }
    return o;
}

void DetectionDecoder::Identification(Outcome &o, uint8_t target, const uint8_t *resp, int size)
{
    const uint8_t option = resp[1];
    // The rules are checked by target and option, in this order. A target with no matching rule
    // writes nothing. For 0x22, any option other than 0x80 sets the type to unknown.
    if ((target == 0xC0 || target == 0xA0) && option == 0x80) {
        write(o, {Unit::Body, Field::Number}, TextAt(resp, size, 2, 7));
    } else if (target == 0x41 && option == 0x80) {
        write(o, {Unit::Body, Field::Number}, TextAt(resp, size, 21, 16));
    } else if (target == 0x22) {
        if (option == 0x80) {
            write(o, {Unit::Abs, Field::Number}, TextAt(resp, size, 2, 13));
            write(o, {Unit::Abs, Field::Type}, TextAt(resp, size, 15, 6));
        } else {
            write(o, {Unit::Abs, Field::Type}, kUnknownType);
        }
    } else if ((target == 0x30 || target == 0x60) && option == 0x80) {
        write(o, {Unit::Steering, Field::Number}, TextAt(resp, size, 2, 16));
        // resp[17] is the last of the 16 number characters that start at index 2.
        write(o, {Unit::Steering, Field::Type}, SteeringTypeOf(resp[17]));
    } else if (target == 0x10 || target == 0x11) {
        switch (option) {
        case 0x90:
            write(o, {Unit::Engine, Field::Model}, TextAt(resp, size, 2));
            break;
        case 0x91:
            write(o, {Unit::Engine, Field::Serial}, TextAt(resp, size, 2));
            break;
        case 0x97:
            write(o, {Unit::Engine, Field::Vehicle}, TextAt(resp, size, 2));
            break;
        case 0x9A: {
            write(o, {Unit::Engine, Field::Firmware}, TextAt(resp, size, 2));
            // The type is judged from the bytes before CP1251 conversion. An empty result leaves
            // any earlier type in place.
            const QString type = EngineTypeText(kwp::TextBytes(resp, size, 2, -1));
            if (!type.isEmpty())
                write(o, {Unit::Engine, Field::Type}, type);
            break;
        }
        default:
            break;
        }
    } else if (target == 0xB1 && option == 0x80) {
        // The climate code is the byte at index 4.
        const ClimateType c = ClimateTypeOf(resp[4]);
        if (!c.partNumber.isEmpty())
            write(o, {Unit::Climate, Field::Number}, c.partNumber);
        write(o, {Unit::Climate, Field::Type}, c.type);
    }
}

void DetectionDecoder::Data(Outcome &o, uint8_t target, const uint8_t *resp, int size)
{
    const uint8_t id = resp[1];
    // From the engine unit, option 0xA0 carries the immobilizer state in bit 7 of the byte at
    // index 4. Set reads as not activated (0x85), clear as activated (0x05).
    if ((target == 0x10 || target == 0x11) && id == 0xA0) {
        // The state byte must have arrived: a record cut short would read
        // as a zero, "activated", which the unit never said.
        if (size > 4)
            write(o, {Unit::Immobilizer, Field::Number},
                  (resp[4] & 0x80) ? QStringLiteral("Не активирован") : QStringLiteral("Активирован"));
    } else if (target == 0x2C && id == 0x80) {
        // The hex and the type from byte 24 are written first, so current() below sees this
        // answer's channels when AirbagTypeOf looks up the pair.
        const QString hexText = BytesToHexCompactQ(resp + 2, 4);
        write(o, {Unit::Airbag, Field::Number}, hexText);
        if (resp[24] == 4 || resp[24] == 1)
            write(o, {Unit::Airbag, Field::Type},
                  resp[24] == 4 ? QStringLiteral("4 канала (2 ПБ)") : QStringLiteral("1 канал (1 ПБ)"));
        const AirbagType t = AirbagTypeOf(resp, current({Unit::Airbag, Field::Type}));
        // A changed part number replaces the hex. Otherwise the returned channels, which are the
        // unknown-type text when no pair matched, replace the type.
        if (t.partNumber != hexText)
            write(o, {Unit::Airbag, Field::Number}, t.partNumber);
        else
            write(o, {Unit::Airbag, Field::Type}, t.channels);
    } else if (target == 0x04 && id == 0x80) {
        // The 0x04 unit shares the steering slots, and MandoTypeOf names MANDO only for '4'.
        write(o, {Unit::Steering, Field::Number}, TextAt(resp, size, 2, 16));
        write(o, {Unit::Steering, Field::Type}, MandoTypeOf(resp[17]));
    } else if ((target == 0x30 || target == 0x60) && id == 0x80) {
        write(o, {Unit::Steering, Field::Number}, TextAt(resp, size, 2, 16));
        write(o, {Unit::Steering, Field::Type}, SteeringTypeOf(resp[17]));
    }
}

} // namespace detect
