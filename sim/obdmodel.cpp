/*
 * Answers the generic OBD requests of a simulated engine or gearbox. answer dispatches on the
 * service byte, takes live values from state and turns them into PID bytes through pidData, or
 * into support bitmaps, code lists and service 09 frames. The stored and pending codes, the freeze
 * code and the clear time are what service 04 changes, and PID 01, PID 31 and the freeze-frame
 * answers follow them. The freeze frame is a fixed snapshot, set in the constructor only when
 * stored codes are given.
 */
#include "sim/obdmodel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// Service 01 PIDs of an engine; supports and bitmap read this set or the gearbox one by role.
const std::set<uint8_t> kEnginePids = {0x01, 0x41, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                       0x11, 0x13, 0x14, 0x15, 0x1C, 0x1F, 0x21, 0x2F, 0x31, 0x33, 0x42, 0x46};
const std::set<uint8_t> kGearboxPids = {0x01, 0x0D, 0x1C};
// PIDs that service 02 answers, and only while a freeze code is held.
const std::set<uint8_t> kFreezePids = {0x02, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x11};

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(uint8_t(v)));
    return b;
}

// Rounds, clamps to 0..65535 and packs high byte first; e.g. 850 rpm times 4 is 3400, which gives
// 0D 48.
QByteArray word(double v)
{
    const int w = std::clamp(int(std::lround(v)), 0, 0xFFFF);
    return bytesOf({w >> 8, w & 0xFF});
}

// Rounds and clamps to 0..255, so a negative or oversized value gives 00 or FF.
QByteArray byte(double v)
{
    return bytesOf({std::clamp(int(std::lround(v)), 0, 0xFF)});
}

// Service 09's data, four bytes a frame, numbered from 1.
std::vector<QByteArray> inFrames(uint8_t type, QByteArray data)
{
    // Zero-pads to whole frames; e.g. three zero bytes plus a 17-character VIN make 20 bytes, five
    // frames numbered 1 to 5, matching the count 05 that type 01 reports.
    while (data.size() % 4 != 0)
        data.append('\0');
    std::vector<QByteArray> frames;
    for (qsizetype i = 0; i < data.size(); i += 4)
        frames.push_back(bytesOf({0x49, type, int(i / 4 + 1)}) + data.mid(i, 4));
    return frames;
}

// Cuts the text or zero-pads it to exactly size bytes; the 16-byte calibration ID goes out as four
// frames.
QByteArray paddedTo(QByteArray text, int size)
{
    text.truncate(size);
    while (text.size() < size)
        text.append('\0');
    return text;
}

} // namespace

bool parseObdCode(const QString &text, uint16_t *bytes)
{
    static const QString kLetters = QStringLiteral("PCBU");
    if (text.size() != 5 || !kLetters.contains(text[0].toUpper()))
        return false;
    bool ok = false;
    const uint v = text.mid(1).toUInt(&ok, 16);
    // The second character must be 0..3 so the four hex digits fit the 14 bits below the letter;
    // e.g. "C1234" gives 1 << 14 | 0x1234 = 0x5234.
    if (!ok || text[1] > QLatin1Char('3'))
        return false;
    *bytes = uint16_t(kLetters.indexOf(text[0].toUpper()) << 14 | v);
    return true;
}

ObdModel::ObdModel(const ObdDesc &desc)
    : m_desc(desc), m_stored(desc.stored), m_pending(desc.pending), m_permanent(desc.permanent)
{
    // The first stored code owns the freeze frame. The snapshot fills Now in declaration order:
    // 2480 rpm, 64 km/h, load 47, throttle 21, coolant 88, and so on.
    if (!m_stored.empty()) {
        m_freezeCode = m_stored.front();
        m_freeze = Now{2480, 64, 47, 21, 88, 17.4, 24, 0.62, 1.6, 2.3, 0};
    }
}

ObdModel::Now ObdModel::state(int64_t atTicks)
{
    // The clock starts at the first request this model sees, not at construction.
    if (m_start < 0)
        m_start = atTicks;
    const double s = double(atTicks - m_start) / 1e9;
    // A loop of 40 s: idle, pull away, cruise, slow down to a stop.
    const double p = std::fmod(s, 40.0);
    Now n{};
    n.seconds = s;
    if (p < 12) {
        n.rpm = 850 + 30 * std::sin(s * 2);
        n.speed = 0;
        n.load = 20;
        n.throttle = 3;
    } else if (p < 20) {
        const double k = (p - 12) / 8;
        n.rpm = 1500 + 1700 * k;
        n.speed = 70 * k;
        n.load = 60;
        n.throttle = 35;
    } else if (p < 32) {
        n.rpm = 2400 + 40 * std::sin(s);
        n.speed = 70;
        n.load = 35;
        n.throttle = 15;
    } else {
        const double k = (p - 32) / 8;
        n.rpm = 2400 - 1550 * k;
        n.speed = 70 * (1 - k);
        n.load = 10;
        n.throttle = 0;
    }
    // Coolant starts at 20 and approaches 90; it passes 70, where PID 03 turns to closed loop,
    // after about 113 s.
    n.coolant = 90 - 70 * std::exp(-s / 90);
    // E.g. idle at 850 rpm and load 20 gives about 2.83, which PID 10 sends as 283.
    n.maf = n.rpm * n.load / 6000;
    n.advance = 10 + n.rpm / 200 - n.load / 10;
    n.o2 = 0.45 + 0.4 * std::sin(s * 6);
    n.trimShort = 3 * std::sin(s * 0.7);
    n.trimLong = 2.3;
    return n;
}

double ObdModel::rpm(int64_t atTicks)
{
    return state(atTicks).rpm;
}

bool ObdModel::supports(uint8_t pid) const
{
    const std::set<uint8_t> &own = m_desc.role == ObdRole::Engine ? kEnginePids : kGearboxPids;
    // Refused PIDs count as supported, so the bitmaps claim them before the request is refused.
    return own.contains(pid) || m_desc.refused.contains(pid);
}

QByteArray ObdModel::bitmap(uint8_t base, bool freeze) const
{
    uint32_t bits = 0;
    // PID base+i sets bit 32-i, most significant first; e.g. PID 01 from base 00 gives a first
    // byte of 80.
    for (int i = 1; i <= 32; ++i) {
        const int pid = base + i;
        bool has =
            freeze ? kFreezePids.contains(uint8_t(pid)) && m_freezeCode != 0 : pid <= 0xFF && supports(uint8_t(pid));
        // The last bit claims the next range when anything is there.
        if (i == 32 && !freeze)
            for (int later = pid + 1; later <= 0xFF && !has; ++later)
                has = supports(uint8_t(later));
        if (has)
            bits |= 1u << (32 - i);
    }
    return bytesOf({int(bits >> 24), int(bits >> 16 & 0xFF), int(bits >> 8 & 0xFF), int(bits & 0xFF)});
}

QByteArray ObdModel::pidData(uint8_t pid, const Now &n) const
{
    const bool engine = m_desc.role == ObdRole::Engine;
    const std::vector<uint16_t> &stored = m_stored;
    switch (pid) {
    case 0x01: {
        const int count = int(std::min<size_t>(stored.size(), 0x7F));
        // Bit 7 is set when any code is stored, and the low seven bits hold the count capped at
        // 127; e.g. two codes give 82.
        const int a = (stored.empty() ? 0 : 0x80) | count;
        if (!engine)
            return bytesOf({a, 0x00, 0x00, 0x00});
        // After a clear every monitor starts again; otherwise only the catalyst still runs.
        const int incomplete = m_clearedAt >= 0 ? 0x65 : 0x01;
        return bytesOf({a, 0x07, 0x65, incomplete});
    }
    case 0x41:
        // The last byte reports monitors not yet complete during the first 60 s of the model's
        // clock.
        return bytesOf({0x00, 0x07, 0x65, n.seconds < 60 ? 0x21 : 0x00});
    case 0x03:
        // Open loop (01) until the coolant passes 70, then closed loop (02).
        return bytesOf({n.coolant > 70 ? 0x02 : 0x01, 0x00});
    case 0x04:
        return byte(n.load * 255 / 100);
    case 0x05:
        return byte(n.coolant + 40);
    case 0x06:
        // 128 stands for a 0 % trim; e.g. the long trim of 2.3 gives 102.3 times 1.28, rounded to
        // 131.
        return byte((n.trimShort + 100) * 128 / 100);
    case 0x07:
        return byte((n.trimLong + 100) * 128 / 100);
    case 0x0B:
        return byte(30 + n.load * 0.7);
    case 0x0C:
        return word(n.rpm * 4);
    case 0x0D:
        return byte(n.speed);
    case 0x0E:
        return byte((n.advance + 64) * 2);
    case 0x0F:
        return byte(25 + 40);
    case 0x10:
        return word(n.maf * 100);
    case 0x11:
        return byte(n.throttle * 255 / 100);
    case 0x13:
        return bytesOf({0x03});
    case 0x14:
        // Sensor voltage in 5 mV steps, so 0.45 V is 90, followed by the trim byte.
        return byte(n.o2 / 0.005) + byte((n.trimShort + 100) * 128 / 100);
    case 0x15:
        return byte(0.68 / 0.005) + bytesOf({0xFF});
    case 0x1C:
        return bytesOf({0x06});
    case 0x1F:
        return word(n.seconds);
    case 0x21:
        return word(stored.empty() ? 0 : 12);
    case 0x2F:
        return byte(63 * 255 / 100.0);
    case 0x31:
        return word(m_clearedAt >= 0 ? 0 : 1520);
    case 0x33:
        return byte(100);
    case 0x42:
        return word(14100);
    case 0x46:
        return byte(20 + 40);
    default:
        return {};
    }
}

std::vector<QByteArray> ObdModel::codesAnswer(uint8_t service, const std::vector<uint16_t> &codes) const
{
    // Three codes a frame, the last one padded with 00 00; no codes: one
    // frame of padding.
    std::vector<QByteArray> frames;
    size_t i = 0;
    // The do-while makes at least one frame; e.g. four codes give two frames, the second holding
    // the fourth code and two 00 00 pairs.
    do {
        QByteArray f = bytesOf({service | 0x40});
        for (int k = 0; k < 3; ++k, ++i)
            f += i < codes.size() ? bytesOf({codes[i] >> 8, codes[i] & 0xFF}) : bytesOf({0, 0});
        frames.push_back(f);
    } while (i < codes.size());
    return frames;
}

std::vector<QByteArray> ObdModel::infoAnswer(uint8_t type) const
{
    const bool engine = m_desc.role == ObdRole::Engine;
    const QByteArray calid = paddedTo(engine ? QByteArray("J7M1.6.3 E3") : QByteArray("TCM-AL4 2002"), 16);
    const QByteArray cvn = engine ? bytesOf({0x1A, 0x2B, 0x3C, 0x4D}) : bytesOf({0x00, 0xC0, 0xFF, 0xEE});
    const bool vin = m_desc.vin.size() == 17;
    switch (type) {
    case 0x00:
        // Types 01..06 are claimed with a VIN (FC) and only 03..06 without one (3C).
        return {bytesOf({0x49, 0x00, 0x01}) + bytesOf({vin ? 0xFC : 0x3C, 0x00, 0x00, 0x00})};
    case 0x01:
        if (!vin)
            return {};
        return {bytesOf({0x49, 0x01, 0x05})};
    case 0x02:
        if (!vin)
            return {};
        return inFrames(0x02, QByteArray(3, '\0') + m_desc.vin);
    case 0x03:
        return {bytesOf({0x49, 0x03, 0x04})};
    case 0x04:
        return inFrames(0x04, calid);
    case 0x05:
        return {bytesOf({0x49, 0x05, 0x01})};
    case 0x06:
        return inFrames(0x06, cvn);
    default:
        return {};
    }
}

std::vector<QByteArray> ObdModel::answer(const QByteArray &request, int64_t atTicks)
{
    if (request.isEmpty())
        return {};
    const uint8_t service = uint8_t(request[0]);
    const Now now = state(atTicks);
    switch (service) {
    case 0x01: {
        if (request.size() != 2)
            return {};
        const uint8_t pid = uint8_t(request[1]);
        // Every multiple of 20h is a support bitmap and is answered even when no PID in that range
        // exists.
        if (pid % 0x20 == 0)
            return {bytesOf({0x41, pid}) + bitmap(pid, false)};
        if (!supports(pid))
            return {};
        if (m_desc.refused.contains(pid))
            return {bytesOf({0x7F, 0x01, 0x12})};
        const QByteArray data = pidData(pid, now);
        if (data.isEmpty())
            return {};
        return {bytesOf({0x41, pid}) + data};
    }
    case 0x02: {
        // Only frame 0 exists, so any other frame number gets silence.
        if (request.size() != 3 || request[2] != 0)
            return {};
        const uint8_t pid = uint8_t(request[1]);
        if (pid % 0x20 == 0)
            return {bytesOf({0x42, pid, 0}) + bitmap(pid, true)};
        // PID 02 is answered even without a freeze frame, and then carries 00 00.
        if (pid == 0x02)
            return {bytesOf({0x42, 0x02, 0, m_freezeCode >> 8, m_freezeCode & 0xFF})};
        // For a gearbox this leaves only PID 0D, the one PID in both its own set and the freeze
        // set.
        if (m_freezeCode == 0 || !kFreezePids.contains(pid) || !supports(pid))
            return {};
        return {bytesOf({0x42, pid, 0}) + pidData(pid, m_freeze)};
    }
    case 0x03:
        return request.size() == 1 ? codesAnswer(0x03, m_stored) : std::vector<QByteArray>{};
    case 0x07:
        return request.size() == 1 ? codesAnswer(0x07, m_pending) : std::vector<QByteArray>{};
    case 0x0A:
        return request.size() == 1 ? codesAnswer(0x0A, m_permanent) : std::vector<QByteArray>{};
    case 0x04:
        if (request.size() != 1)
            return {};
        // The permanent codes stay. m_clearedAt makes PID 01 report every monitor incomplete and
        // makes PID 31 report distance 0.
        m_stored.clear();
        m_pending.clear();
        m_freezeCode = 0;
        m_clearedAt = atTicks;
        return {bytesOf({0x44})};
    case 0x09:
        return request.size() == 2 ? infoAnswer(uint8_t(request[1])) : std::vector<QByteArray>{};
    default:
        return {};
    }
}

} // namespace sim
