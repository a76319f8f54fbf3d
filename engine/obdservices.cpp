/*
 * Turns the raw answers of the generic OBD-II services into values: the readiness bits of PID 01
 * or 41 into named monitors, code byte pairs into text such as P0301, and the numbered frames of a
 * service 09 answer into a VIN, calibration ids or CVNs. splitAnswers runs first on an exchange's
 * bytes, cutting them into one frame per sending unit and dropping response-pending and unreadable
 * frames. The other functions then take one unit's frame data from its service byte on. None keeps
 * state between calls.
 */
#include "engine/obdservices.h"

#include "link/frame.h"

#include <algorithm>

namespace obd {

namespace {

// Continuous monitors for bits 0 to 2 of the second data byte; their completion bits sit four
// places higher in the same byte.
const char *const kContinuous[] = {"Пропуски воспламенения", "Топливная система", "Компоненты"};
// Spark ignition monitors for bits 0 to 7: the third data byte tells which are supported, the
// fourth which are not yet complete.
const char *const kSpark[] = {"Нейтрализатор",
                              "Подогрев нейтрализатора",
                              "Система улавливания паров топлива",
                              "Система вторичного воздуха",
                              "Хладагент кондиционера",
                              "Датчик кислорода",
                              "Подогрев датчика кислорода",
                              "Система рециркуляции отработавших газов"};
// Compression ignition: bits 2 and 4 are reserved and are no monitor.
const char *const kDiesel[] = {"Нейтрализатор углеводородов",
                               "Система снижения NOx",
                               nullptr,
                               "Давление наддува",
                               nullptr,
                               "Датчик отработавших газов",
                               "Сажевый фильтр",
                               "Рециркуляция и изменение фаз"};

// Added to a service number to make its positive response identifier: 03 answers as 43.
constexpr uint8_t kPositive = 0x40;

} // namespace

QString Monitor::stateText() const
{
    if (!supported)
        return QStringLiteral("не поддерживается");
    return complete ? QStringLiteral("готов") : QStringLiteral("не готов");
}

const char *Monitor::stateWord() const
{
    if (!supported)
        return "unsupported";
    return complete ? "complete" : "incomplete";
}

std::optional<Readiness> decodeReadiness(uint8_t pid, const uint8_t *data, int n)
{
    if ((pid != 0x01 && pid != 0x41) || n < 4 || !data)
        return std::nullopt;
    Readiness r;
    r.thisCycle = pid == 0x41;
    // Only PID 01 carries the lamp and the code count in its first byte; from 41 mil and codeCount
    // keep false and 0.
    if (!r.thisCycle) {
        r.mil = data[0] & 0x80;
        r.codeCount = data[0] & 0x7F;
    }
    const uint8_t b = data[1], c = data[2], d = data[3];
    // Bit 3 of the second byte picks the monitor set: set means compression ignition.
    r.diesel = b & 0x08;
    for (int i = 0; i < 3; ++i)
        r.monitors.push_back({kContinuous[i], bool(b >> i & 1), !(b >> (4 + i) & 1)});
    const char *const *names = r.diesel ? kDiesel : kSpark;
    // The null entries of kDiesel are skipped, so a diesel gets three plus six monitors and a
    // spark engine three plus eight.
    for (int i = 0; i < 8; ++i)
        if (names[i])
            r.monitors.push_back({names[i], bool(c >> i & 1), !(d >> i & 1)});
    return r;
}

const char *statusWord(CodeStatus status)
{
    switch (status) {
    case CodeStatus::Stored:
        return "stored";
    case CodeStatus::Pending:
        return "pending";
    case CodeStatus::Permanent:
        return "permanent";
    }
    return "";
}

QString statusText(CodeStatus status)
{
    switch (status) {
    case CodeStatus::Stored:
        return QStringLiteral("сохранённый");
    case CodeStatus::Pending:
        return QStringLiteral("неподтверждённый");
    case CodeStatus::Permanent:
        return QStringLiteral("постоянный");
    }
    return {};
}

uint8_t codeService(CodeStatus status)
{
    switch (status) {
    case CodeStatus::Stored:
        return 0x03;
    case CodeStatus::Pending:
        return 0x07;
    case CodeStatus::Permanent:
        return 0x0A;
    }
    return 0x03;
}

QString codeText(uint8_t hi, uint8_t lo)
{
    // The top two bits choose the letter, the next two the first digit, the low twelve bits three
    // hex digits: hi 0x41 and lo 0x23 give C, 0 and 123, so C0123.
    static const char kLetters[] = {'P', 'C', 'B', 'U'};
    return QStringLiteral("%1%2%3")
        .arg(QLatin1Char(kLetters[hi >> 6]))
        .arg(hi >> 4 & 3)
        .arg(uint(hi & 0x0F) << 8 | lo, 3, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QStringList> decodeCodes(CodeStatus status, const uint8_t *data, int n)
{
    // The identifier must match the status's service, so a 47 answer is refused when reading
    // stored codes.
    if (n < 1 || !data || data[0] != (codeService(status) | kPositive))
        return std::nullopt;
    QStringList codes;
    // Pairs start after the identifier, and i + 1 < n leaves out a lone last byte: with n = 6 the
    // pairs are bytes 1-2 and 3-4, and byte 5 is dropped.
    for (int i = 1; i + 1 < n; i += 2)
        if (data[i] != 0 || data[i + 1] != 0)
            codes << codeText(data[i], data[i + 1]);
    return codes;
}

std::optional<QString> decodeFreezeCode(const uint8_t *data, int n)
{
    // data[2], the frame number, is not checked; the code sits in [3] and [4].
    if (n < 5 || !data || data[0] != 0x42 || data[1] != 0x02)
        return std::nullopt;
    if (data[3] == 0 && data[4] == 0)
        return QString();
    return codeText(data[3], data[4]);
}

std::vector<EcuFrame> splitAnswers(const QByteArray &bytes, int *garbled)
{
    std::vector<EcuFrame> out;
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int n = int(bytes.size());
    int at = 0;
    while (at < n) {
        const int size = kwp::frameSize(b + at, n - at);
        if (size <= 0 || size > n - at) {
            // Bytes no frame explains, or a frame cut short: nothing after
            // them can be told apart.
            ++*garbled;
            break;
        }
        const kwp::Answer a = kwp::ParseFrame(b + at, size);
        at += size;
        // The frame's size was already added to at, so after a bad frame the next one still lines
        // up.
        if (a.corrupt() || !a.forTester || a.length < 1) {
            ++*garbled;
            continue;
        }
        // A negative answer with code 78 is response pending: the real answer comes in a later
        // frame, so this one is dropped without counting as garbled.
        if (a.length >= 3 && a.Resp[0] == 0x7F && a.Resp[2] == 0x78)
            continue;
        out.push_back({a.source, QByteArray(reinterpret_cast<const char *>(a.Resp.data()), a.length)});
    }
    return out;
}

InfoResult joinInfo(InfoType type, const std::vector<QByteArray> &frames, int expected)
{
    InfoResult r;
    const uint8_t t = uint8_t(type);
    // next is the number the coming frame must carry; after the loop it is one more than the
    // frames taken.
    int next = 1;
    for (const QByteArray &f : frames) {
        if (f.size() < 3 || uint8_t(f[0]) != 0x49 || uint8_t(f[1]) != t) {
            r.error = QStringLiteral("кадр %1 не ответ на 09 %2").arg(next).arg(t, 2, 16, QLatin1Char('0'));
            return r;
        }
        const int number = uint8_t(f[2]);
        if (number != next) {
            r.error = number < next ? QStringLiteral("кадр %1 пришёл повторно или не по порядку").arg(number)
                                    : QStringLiteral("нет кадра %1 (пришёл кадр %2)").arg(next).arg(number);
            return r;
        }
        if (f.size() < 7) {
            r.error = QStringLiteral("кадр %1 короче четырёх байтов данных").arg(number);
            return r;
        }
        r.bytes += f.mid(3, 4);
        ++next;
    }
    // Checked after the loop because an empty list never enters it and would otherwise pass with
    // no bytes.
    if (frames.empty()) {
        r.error = QStringLiteral("нет ни одного кадра");
        return r;
    }
    if (expected > 0 && next - 1 != expected) {
        r.error = QStringLiteral("пришло %1 кадров из %2").arg(next - 1).arg(expected);
        return r;
    }
    switch (type) {
    case InfoType::Vin: {
        // Seventeen characters, after the zero bytes that fill the first frame.
        QByteArray vin = r.bytes;
        // Leading zeros are stripped: five frames give twenty bytes, and three leading zeros leave
        // seventeen.
        while (!vin.isEmpty() && vin[0] == '\0')
            vin.remove(0, 1);
        // Spaces and control bytes count as unprintable, so a VIN padded with spaces fails.
        const bool printable = std::all_of(vin.begin(), vin.end(), [](char c) { return c > 0x20 && c < 0x7F; });
        if (vin.size() != 17 || !printable) {
            r.error = QStringLiteral("VIN не из 17 знаков: %1").arg(QString::fromLatin1(r.bytes.toHex(' ')));
            return r;
        }
        r.vin = QString::fromLatin1(vin);
        break;
    }
    case InfoType::CalibrationIds:
        // Each full 16-byte slot is one id, cut at its first zero byte, with unprintable bytes
        // shown as '?'; a partial slot at the end is dropped.
        for (qsizetype i = 0; i + 16 <= r.bytes.size(); i += 16) {
            QByteArray id = r.bytes.mid(i, 16);
            const qsizetype end = id.indexOf('\0');
            if (end >= 0)
                id.truncate(end);
            for (char &c : id)
                if (uchar(c) < 0x20 || uchar(c) >= 0x7F)
                    c = '?';
            r.texts << QString::fromLatin1(id);
        }
        break;
    case InfoType::Cvn:
        // Every four bytes give one CVN of eight upper-case hex digits; a shorter tail is dropped.
        for (qsizetype i = 0; i + 4 <= r.bytes.size(); i += 4)
            r.texts << QString::fromLatin1(r.bytes.mid(i, 4).toHex()).toUpper();
        break;
    }
    r.ok = true;
    return r;
}

} // namespace obd
