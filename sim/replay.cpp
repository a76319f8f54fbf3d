/*
 * Turns a session log of the program into a simulated vehicle. parseSessionLog pairs each request
 * line with the answer line right after it and attaches a following exchange-time line.
 * replayVehicle makes one unit per target address, each holding its recorded answers and the delay
 * derived from its logged time. When a unit is asked, Vehicle::replayAnswer gives back the
 * recorded answers to identical request data in turn, timing them with replayFrames.
 */
#include "sim/replay.h"

#include "platform/cp1251.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The hex pairs at the start of a log line's body, up to the tab before an
// answer's text.
QByteArray hexField(const QByteArray &body)
{
    // Without a tab the whole body is hex; simplified() and removing spaces leave only the digit
    // pairs for fromHex.
    const qsizetype tab = body.indexOf('\t');
    return QByteArray::fromHex(body.left(tab < 0 ? body.size() : tab).simplified().replace(' ', ""));
}

// Data bytes of a physically addressed request frame; false when the
// bytes do not begin with one. Its checksum is not judged: the request is
// what the log says.
bool requestOf(const QByteArray &bytes, uint8_t *target, QByteArray *data)
{
    const FrameSplit frame = splitFrame(bytes);
    // A bad checksum is still taken, but an unfinished frame or a functionally addressed one is
    // not.
    if ((!frame.whole() && frame.status != FrameSplit::Status::BadSum) || frame.functional)
        return false;
    *target = frame.target;
    *data = frame.data;
    return true;
}

constexpr int64_t kMs = 1'000'000;

} // namespace

int replayDelayMs(int exchangeMs, int requestBytes, int answerBytes)
{
    if (exchangeMs < 0)
        return -1;
    // Ten bits a byte at 10400 baud. Example: 6 request and 7 answer bytes give 12.5 ms, so 60 ms
    // logged leaves lround(27.5) = 28 ms.
    const double wire = (requestBytes + answerBytes) * 10.0 * 1000.0 / 10400.0;
    return std::max(int(std::lround(exchangeMs - 20 - wire)), 0);
}

std::vector<AnswerFrame> replayFrames(const QByteArray &answer, int delayMs)
{
    // The logged bytes in parts that end after a response-pending frame;
    // the last part holds the answer. What does not split stays with the
    // part it came in.
    std::vector<QByteArray> parts(1);
    for (qsizetype at = 0; at < answer.size();) {
        const FrameSplit frame = splitFrame(answer.mid(at));
        // A split that does not end takes everything left, so the loop always moves forward and
        // finishes.
        const qsizetype n = frame.ended() ? frame.length : answer.size() - at;
        parts.back().append(answer.mid(at, n));
        at += n;
        // A part is started only when bytes follow, so a log ending in a pending frame keeps it in
        // the last part.
        if (isResponsePending(frame) && at < answer.size())
            parts.emplace_back();
    }
    if (parts.size() == 1 || delayMs <= kP2MaxMs)
        return {{int64_t(std::clamp(delayMs, kP2MinMs, kReplayLatestMs)) * kMs, answer}};
    std::vector<AnswerFrame> out{{int64_t(kP2MinMs) * kMs, parts.front()}};
    const int later = int(parts.size()) - 1;
    // The spare delay is shared evenly. Example: delay 1025 with one pending frame puts the
    // pending frame at 25 ms and the answer 1000 ms after it.
    const int gapMs = std::clamp((delayMs - kP2MinMs) / later, kP2MinMs, kP2ExtendedMaxMs);
    for (size_t i = 1; i < parts.size(); ++i)
        out.push_back({int64_t(gapMs) * kMs, parts[i]});
    return out;
}

std::optional<std::vector<RecordedExchange>> parseSessionLog(const QByteArray &text, ParseError *error)
{
    const QByteArray requestTag = platform::toCp1251(QStringLiteral("Запрос:\t"));
    const QByteArray answerTag = platform::toCp1251(QStringLiteral("Ответ:\t"));
    const QByteArray timeTag = platform::toCp1251(QStringLiteral("Время обмена: "));
    const QList<QByteArray> lines = text.split('\n');
    std::vector<RecordedExchange> out;
    // A time line counts only when it follows an accepted exchange with no request line between
    // them; anything else leaves the time at -1.
    bool timeOpen = false; // the last exchange may still get its time line
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(timeTag)) {
            bool ok = false;
            const int ms = line.mid(timeTag.size()).trimmed().toInt(&ok);
            if (ok && timeOpen && !out.empty())
                out.back().exchangeMs = ms;
            timeOpen = false;
            continue;
        }
        if (!line.startsWith(requestTag))
            continue;
        timeOpen = false;
        RecordedExchange x;
        if (!requestOf(hexField(line.mid(requestTag.size())), &x.target, &x.request))
            continue;
        QByteArray next = i + 1 < lines.size() ? lines[i + 1] : QByteArray();
        if (next.endsWith('\r'))
            next.chop(1);
        if (!next.startsWith(answerTag))
            continue; // the explorer's negative-answer line and the like
        x.answer = hexField(next.mid(answerTag.size()));
        if (x.answer.isEmpty())
            continue;
        out.push_back(x);
        timeOpen = true;
        ++i;
    }
    if (out.empty()) {
        if (error)
            *error = {0, QStringLiteral("the log holds no exchange (no \"Запрос:\" line followed by \"Ответ:\")")};
        return std::nullopt;
    }
    return out;
}

VehicleDesc replayVehicle(const std::vector<RecordedExchange> &exchanges)
{
    VehicleDesc desc;
    for (const RecordedExchange &x : exchanges) {
        UnitDesc *u = desc.unit(x.target);
        if (!u) {
            UnitDesc fresh;
            fresh.address = x.target;
            fresh.name = QStringLiteral("replayed unit");
            // Any low time up to a second is accepted as a wake-up.
            fresh.wakeLowMinMs = 0;
            fresh.wakeLowMaxMs = 1000;
            desc.units.push_back(fresh);
            u = &desc.units.back();
        }
        // The data plus four more bytes make up the request's length on the wire.
        const int requestBytes = int(x.request.size()) + 4;
        u->recorded.push_back({x.request, x.answer, replayDelayMs(x.exchangeMs, requestBytes, int(x.answer.size()))});
    }
    return desc;
}

std::vector<AnswerFrame> Vehicle::replayAnswer(UnitState &u, const QByteArray &data)
{
    const uint8_t sid = uint8_t(data[0]);
    std::vector<const UnitDesc::Recorded *> same;
    for (const UnitDesc::Recorded &r : u.desc.recorded)
        if (r.request == data)
            same.push_back(&r);
    if (!same.empty()) {
        // The count is kept per request data, so each request steps through its own answers and
        // starts over by the modulo.
        size_t &given = u.replayed[data];
        const UnitDesc::Recorded *r = same[given % same.size()];
        ++given;
        return replayFrames(r->answer, r->delayMs);
    }
    const int64_t p2 = int64_t(u.desc.p2Ms) * kMs;
    // StartCommunication and StopCommunication get fixed positive answers after the unit's P2 even
    // when the log never recorded them.
    if (sid == 0x81 && data.size() == 1)
        return {{p2, answerFrame(u.desc.address, QByteArray::fromHex("c1ef8f"))}};
    if (sid == 0x82 && data.size() == 1)
        return {{p2, answerFrame(u.desc.address, QByteArray::fromHex("c2"))}};
    // Any other unrecorded request gets a negative answer: 0x7F, the service id, then 0x11.
    QByteArray refused = QByteArray::fromHex("7f");
    refused.append(char(sid));
    refused.append(char(0x11));
    return {{p2, answerFrame(u.desc.address, refused)}};
}

} // namespace sim
