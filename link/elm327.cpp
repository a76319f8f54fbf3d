#include "link/elm327.h"

#include "link/answerreader.h"
#include "link/trace.h"
#include "platform/timing.h"

#include <algorithm>

namespace kline {

using elm::Line;
using Kind = elm::Line::Kind;

const QString Elm327::kTooLong = QStringLiteral("ELM327 не передаёт запрос длиннее %1 байт данных").arg(kMaxRequest);
const QString Elm327::kRefused = QStringLiteral("ELM327 отказался передать запрос (?)");
const QString Elm327::kStopped = QStringLiteral("ELM327 перестал отвечать");
const QString Elm327::kRestarted = QStringLiteral("ELM327 перезапустился: адаптер настроен заново");

namespace {

constexpr int64_t kMsTicks = platform::kTicksPerSecond / 1000;
constexpr int kSliceMs = 10;       // the longest a wait goes without looking round
constexpr int kCommandMs = 1000;   // an AT command's answer
constexpr int kResetMs = 3000;     // ATZ: a genuine one takes about a second
constexpr int kProbeMs = 1000;     // ATI at a serial rate that may be wrong (Bluetooth adds its own delay)
constexpr int kProbeNextMs = 400;  // the same at the rates after the first: a port that answers does so at the first
constexpr int kWakeMs = 3000;      // ATFI: the wake-up and the unit's answer
constexpr int kStuckMs = 300;      // a line this long quiet inside an answer: the adapter is stuck
constexpr int kDrainMs = 6000;     // an answer nobody reads any more: the longest it may run (P2*)
constexpr int kNoiseLimit = 3;     // answers in a row of nothing but noise: it talks nonsense
constexpr size_t kFrameLimit = 16; // frames kept of one answer (several senders, pending ones)
constexpr uint8_t kTester = 0xF1;

// The adapter's faults, and what the user is told of each.
struct FaultText {
    const char *said;
    const char *meaning;
};
constexpr FaultText kFaultTexts[] = {
    {"BUFFER FULL", "ELM327: переполнен буфер адаптера, ответ потерян (BUFFER FULL)"},
    {"CAN ERROR", "ELM327: ошибка шины CAN, адаптер не на K-линии (CAN ERROR)"},
    {"STOPPED", "ELM327 прервал ожидание ответа (STOPPED)"},
    {"UNABLE TO CONNECT", "ELM327 не смог соединиться с блоком (UNABLE TO CONNECT)"},
};

QString FaultNote(const QByteArray &said)
{
    for (const FaultText &f : kFaultTexts)
        if (said.compare(f.said, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(f.meaning);
    return QStringLiteral("ELM327 сообщил: %1").arg(QString::fromLatin1(said));
}

QByteArray Hex2(uint8_t b)
{
    return QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
}

// Letters and digits only, upper case: an echo compares with its command
// whatever blanks the adapter put in.
QByteArray Squeezed(const QByteArray &text)
{
    QByteArray out;
    for (char c : text)
        if (c != ' ')
            out.append(char(std::toupper(uchar(c))));
    return out;
}

} // namespace

bool Elm327::Reply::has(Kind k) const
{
    return std::any_of(lines.begin(), lines.end(), [k](const Line &l) { return l.kind == k; });
}

Elm327::Elm327(std::unique_ptr<platform::SerialLine> line) : m_line(std::move(line)) {}

Elm327::~Elm327() = default;

AdapterTraits Elm327::traits() const
{
    AdapterTraits t;
    t.kind = QStringLiteral("ELM327");
    t.frames = true;
    t.wakes = true;
    t.echoes = false;
    t.timedBreak = false;
    // Its own keep-alive is off or points at the unit: the program's
    // requests keep the session either way.
    t.keepsAlive = false;
    t.line = m_line->latency();
    return t;
}

ElmIdentity Elm327::identity() const
{
    std::lock_guard lock(m_mutex);
    return m_id;
}

std::string Elm327::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error.empty() ? m_line->lastError() : m_error;
}

void Elm327::Note(const QString &text)
{
    std::lock_guard lock(m_mutex);
    if (m_note.isEmpty())
        m_note = text;
}

void Elm327::Lose(const std::string &why)
{
    qCDebug(lcLink, "%.3f elm: lost (%s)", TraceMs(), why.c_str());
    {
        std::lock_guard lock(m_mutex);
        m_lost = true;
        m_answerOver = true;
        m_error = "ELM327: " + why;
        m_note = kStopped;
        m_phase = Phase::Idle;
    }
}

void Elm327::interrupt()
{
    {
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
    }
    m_line->interrupt();
}

void Elm327::Lacks(const QByteArray &command)
{
    std::lock_guard lock(m_mutex);
    if (!m_id.lacks.contains(QString::fromLatin1(command)))
        m_id.lacks << QString::fromLatin1(command);
}

// ---------------------------------------------------------------- the line

bool Elm327::Write(const QByteArray &text)
{
    qCDebug(lcLink, "%.3f elm> %s", TraceMs(), text.constData());
    m_lastCommand = text;
    const QByteArray bytes = text + '\r';
    return m_line->write(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size()), kCommandMs)
           == bytes.size();
}

bool Elm327::Pump(int waitMs, std::vector<elm::TextReader::Event> *events)
{
    switch (m_line->waitReadable(std::max(waitMs, 0))) {
    case platform::SerialLine::Wait::Error:
        return false;
    case platform::SerialLine::Wait::Timeout:
        return true;
    case platform::SerialLine::Wait::Ready:
        break;
    }
    uint8_t buf[256];
    const int got = m_line->read(buf, int(sizeof buf), 0, 0);
    if (got < 0)
        return false;
    m_reader.feed(buf, got, events);
    for (const auto &e : *events)
        if (!e.prompt)
            qCDebug(lcLink, "%.3f elm< %s", TraceMs(), e.line.left(120).constData());
    return true;
}

bool Elm327::IsEcho(const Line &line) const
{
    return !m_lastCommand.isEmpty() && Squeezed(line.text) == Squeezed(m_lastCommand);
}

Elm327::Reply Elm327::Command(const QByteArray &command, int timeoutMs)
{
    Reply r;
    if (!Write(command))
        return r;
    // ATZ and ATI print the banner, AT@1 and STI may print one; anywhere
    // else it is a reset of its own (a power dip), and the prompt after it
    // ends that, not this command.
    const bool bannerAsked =
        command == "ATZ" || command == "ATWS" || command == "ATI" || command == "AT@1" || command == "STI";
    bool bannerSeen = false;
    const int64_t deadline = platform::nowTicks() + int64_t(timeoutMs) * kMsTicks;
    while (!r.prompt && platform::nowTicks() < deadline) {
        {
            std::lock_guard lock(m_mutex);
            if (m_interrupted)
                return r;
        }
        std::vector<elm::TextReader::Event> events;
        if (!Pump(kSliceMs, &events))
            return r;
        for (const auto &e : events) {
            if (e.prompt) {
                // A reset's own prompt; for ATZ, the prompt of whatever was
                // still under way when it was sent.
                const bool reset = command == "ATZ" || (command == "ATWS" && !r.has(Kind::Refused));
                if ((bannerSeen && !bannerAsked) || (reset && !r.has(Kind::Banner))) {
                    bannerSeen = false;
                    r.lines.clear();
                    continue;
                }
                r.prompt = true;
                break;
            }
            const Line l = elm::ParseLine(e.line, e.truncated);
            if (l.kind == Kind::Banner && !bannerAsked) {
                bannerSeen = true;
                m_configured = false;
                Note(kRestarted);
                continue;
            }
            if (IsEcho(l)) {
                if (m_echoOff) {
                    std::lock_guard lock(m_mutex);
                    m_id.echoesAnyway = true;
                }
                continue;
            }
            r.lines.push_back(l);
        }
    }
    return r;
}

// The answer of a request nobody reads any more, up to its prompt. An
// adapter still busy with it is stopped by a harmless command that prints
// no banner (any byte ends its wait; a bare CR would repeat the request).
bool Elm327::ReachPrompt()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Idle)
            return true;
        m_phase = Phase::Stale;
    }
    const int64_t start = platform::nowTicks();
    int64_t lastByte = start;
    bool nudged = false;
    for (;;) {
        std::vector<elm::TextReader::Event> events;
        const int before = m_reader.pending();
        if (!Pump(kSliceMs, &events))
            return false;
        const int64_t now = platform::nowTicks();
        if (!events.empty() || m_reader.pending() != before)
            lastByte = now;
        take(events);
        {
            std::lock_guard lock(m_mutex);
            if (m_interrupted)
                return false;
            if (m_phase == Phase::Idle)
                return true;
        }
        const bool quiet = now - lastByte >= int64_t(kStuckMs) * kMsTicks;
        if (quiet || now - start >= int64_t(kDrainMs) * kMsTicks) {
            if (nudged)
                return false;
            nudged = true;
            lastByte = now;
            if (!Write("AT@1"))
                return false;
        }
    }
}

// ---------------------------------------------------------------- set-up

bool Elm327::identify(int waitMs)
{
    m_line->discard();
    m_reader.reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Reply r = Command("ATI", waitMs);
        if (r.has(Kind::Banner))
            return true;
        // A prompt after "?" is an adapter that had bytes of ours from a
        // wrong rate in its buffer: asked again, it answers.
        if (!r.prompt)
            return false;
    }
    return false;
}

Elm327::Setup Elm327::setUp(int, int interByteMs)
{
    std::lock_guard io(m_io);
    if (!m_line->readSettings())
        return Setup::ReadFailed;
    bool first = true;
    for (int rate : kSerialRates) {
        if (!m_line->applySettings(rate)) {
            // A port that holds none of the common rates is no port for
            // an adapter; one that lacks only the fast ones may still do.
            if (first)
                return Setup::SetFailed;
            continue;
        }
        if (!m_line->applyTimeouts(interByteMs))
            return Setup::TimeoutsFailed;
        if (identify(first ? kProbeMs : kProbeNextMs)) {
            std::lock_guard lock(m_mutex);
            m_id.baud = rate;
            m_id.foundBaud = rate;
            break;
        }
        first = false;
    }
    if (identity().baud == 0) {
        std::lock_guard lock(m_mutex);
        m_error = "no ELM327 answered at any serial rate";
        return Setup::NotRecognised;
    }
    if (!Configure())
        return Setup::NotRecognised;
    const ElmIdentity id = identity();
    qCDebug(lcLink, "%.3f elm: %s at %d baud (found at %d); took %s; refused %s", TraceMs(), id.banner.constData(),
            id.baud, id.foundBaud, qPrintable(id.took.join(QStringLiteral(", "))),
            qPrintable(id.refused.join(QStringLiteral(", "))));
    return Setup::Ok;
}

bool Elm327::Configure()
{
    m_echoOff = false;
    m_header = -1;
    m_timeoutMs = -1;
    m_resetPrompt = false;
    // What an earlier command left on the line goes first.
    std::vector<elm::TextReader::Event> stale;
    while (Pump(0, &stale) && !stale.empty())
        stale.clear();
    m_reader.reset();
    // A warm start: everything back to its defaults but the serial rate
    // (ATZ would take it back to its power-up rate, where an adapter left
    // at a faster one by the last session is not). One without it gets ATZ.
    Reply reset = Command("ATWS", kResetMs);
    if (reset.prompt && !reset.has(Kind::Banner))
        reset = Command("ATZ", kResetMs);
    auto banner = std::find_if(reset.lines.begin(), reset.lines.end(), [](const Line &l) { return l.kind == Kind::Banner; });
    if (!reset.prompt || banner == reset.lines.end()) {
        Lose("no banner after ATWS or ATZ");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_id.banner = banner->text;
        m_id.version = elm::BannerVersion(banner->text);
        // The count of answers came with v1.3; a clone that claims it and
        // lacks it is found at the first request.
        m_id.countDigit = m_id.version >= 13;
    }
    // Echo off first: every later answer is then the adapter's alone.
    const Reply echo = Command("ATE0", kCommandMs);
    m_echoOff = true;
    if (!echo.prompt) {
        Lose("no answer to ATE0");
        return false;
    }
    // Linefeeds off, headers and checksum shown (the sender's address is
    // checked), KWP with fast init, 10400 baud on the K-line.
    for (const char *c : {"ATL0", "ATH1", "ATSP5", "ATIB10"}) {
        const Reply r = Command(c, kCommandMs);
        if (!r.prompt) {
            Lose(std::string("no answer to ") + c);
            return false;
        }
        if (r.has(Kind::Refused))
            Lacks(c);
    }
    // The faster forms: no blanks between the bytes (a third less to
    // print), and answers longer than OBD's seven data bytes, without
    // which every live record comes cut.
    for (const char *c : {"ATS0", "ATAL"}) {
        const Reply r = Command(c, kCommandMs);
        if (!r.prompt) {
            Lose(std::string("no answer to ") + c);
            return false;
        }
        if (r.has(Kind::Refused))
            noteRefused(QString::fromLatin1(c));
        else
            noteTook(QString::fromLatin1(c));
    }
    // Its own keep-alive off; where that is refused, pointed at the unit
    // (SetHeader keeps it there). ATWM is asked either way, for the check.
    const Reply sw = Command("ATSW00", kCommandMs);
    const Reply wm = Command("ATWM8110F13E", kCommandMs);
    if (!sw.prompt || !wm.prompt) {
        Lose("no answer to its keep-alive settings");
        return false;
    }
    if (sw.has(Kind::Refused))
        Lacks("ATSW");
    if (wm.has(Kind::Refused))
        Lacks("ATWM");
    const Reply device = Command("AT@1", kCommandMs);
    const Reply stn = Command("STI", kCommandMs);
    if (!device.prompt || !stn.prompt) {
        Lose("no answer to AT@1 or STI");
        return false;
    }
    auto text = [](const Reply &r) {
        for (const Line &l : r.lines)
            if (l.kind == Kind::Text || l.kind == Kind::Banner)
                return l.text;
        return QByteArray();
    };
    {
        std::lock_guard lock(m_mutex);
        m_id.keepAlive = !sw.has(Kind::Refused)   ? ElmIdentity::KeepAlive::Off
                         : !wm.has(Kind::Refused) ? ElmIdentity::KeepAlive::AtUnit
                                                  : ElmIdentity::KeepAlive::Own;
        m_id.device = device.has(Kind::Refused) ? QByteArray() : text(device);
        if (device.has(Kind::Refused) && !m_id.lacks.contains(QStringLiteral("AT@1")))
            m_id.lacks << QStringLiteral("AT@1");
        m_id.stn = stn.has(Kind::Refused) ? QByteArray() : text(stn);
    }
    if (!speedUp())
        return false;
    m_configured = true;
    return true;
}

// ---------------------------------------------------------------- a request

bool Elm327::SetHeader(uint8_t format, uint8_t target)
{
    if (m_header == target)
        return true;
    // The adapter puts the length into the format byte itself.
    const QByteArray header = Hex2(uint8_t((format & 0xC0) | 0x01)) + ' ' + Hex2(target) + ' ' + Hex2(kTester);
    const Reply r = Command("ATSH " + header, kCommandMs);
    if (!r.prompt || r.has(Kind::Refused))
        return false;
    if (identity().keepAlive == ElmIdentity::KeepAlive::AtUnit) {
        const Reply wm = Command("ATWM " + header + " 3E", kCommandMs);
        if (!wm.prompt)
            return false;
    }
    m_header = target;
    return true;
}

bool Elm327::SetTimeout(int ms)
{
    if (m_timeoutMs == ms)
        return true;
    // In units of 4 ms.
    const Reply r = Command("ATST" + Hex2(uint8_t(std::clamp((ms + 3) / 4, 1, 255))), kCommandMs);
    if (!r.prompt)
        return false;
    if (r.has(Kind::Refused))
        Lacks("ATST");
    m_timeoutMs = ms;
    return true;
}

// With the count of answers the adapter ends at the unit's answer, and its
// time-out only bounds a unit that stays silent: it waits about as long as
// the link does. Without it the adapter waits its time-out after every
// answer, so that is kept to what a unit may take to begin answering (P2
// max, 50 ms) and twice as much again.
int Elm327::AnswerTimeoutMs() const
{
    return identity().countDigit ? 800 : 100;
}

bool Elm327::Request(const uint8_t *data, int n)
{
    m_countSent = identity().countDigit;
    m_answerHeard = false;
    {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Answering;
    }
    return Write(elm::RequestText(data, n, m_countSent ? 1 : 0));
}

bool Elm327::Wake()
{
    if (identity().fastInit != ElmIdentity::Known::No) {
        const Reply r = Command("ATFI", kWakeMs);
        if (!r.prompt)
            return false;
        if (r.has(Kind::Refused)) {
            std::lock_guard lock(m_mutex);
            m_id.fastInit = ElmIdentity::Known::No;
            if (!m_id.lacks.contains(QStringLiteral("ATFI")))
                m_id.lacks << QStringLiteral("ATFI");
        } else {
            {
                std::lock_guard lock(m_mutex);
                m_id.fastInit = ElmIdentity::Known::Yes;
                m_phase = Phase::Answering;
            }
            // Its answer read as any answer is: BUS INIT: OK is the unit's.
            m_initAnswer = true;
            m_countSent = false;
            m_answerHeard = false;
            std::vector<elm::TextReader::Event> events;
            for (const Line &l : r.lines)
                events.push_back({false, l.text, false});
            events.push_back({true, {}, false});
            take(events);
            return true;
        }
    }
    // Without ATFI: the protocol closed, the next request wakes the unit
    // first; what the unit answers to a TesterPresent does not matter.
    const Reply close = Command("ATPC", kCommandMs);
    if (!close.prompt)
        return false;
    if (close.has(Kind::Refused))
        Lacks("ATPC");
    m_initAnswer = true;
    const uint8_t testerPresent = 0x3E;
    return Request(&testerPresent, 1);
}

LinkResult Elm327::run(uint8_t target, const uint8_t *data, int n, const StopFn &stop, bool collect)
{
    std::lock_guard io(m_io);
    const int64_t start = platform::nowTicks();
    LinkResult r;
    n = std::clamp(n, 1, kline::kMaxRequest);
    // What the unit is sent, for the log: the adapter frames it the same way.
    r.request = kwp::RequestFrame(target, data, n);
    auto finish = [&](LinkResult::Status status) {
        std::lock_guard lock(m_mutex);
        r.status = m_lost && status != LinkResult::Status::WriteFailed ? LinkResult::Status::LineLost : status;
        r.note = m_note;
        r.exchangeMs = (platform::nowTicks() - start) / kMsTicks;
        return r;
    };
    // Whatever keeps the request from going out is a write that failed, as
    // on a cable that has gone; a line that fails under the answer is lost.
    using S = LinkResult::Status;
    bool gone = false;
    {
        std::lock_guard lock(m_mutex);
        gone = m_interrupted || m_lost;
        if (!gone) {
            m_note.clear();
            m_frames.clear();
            m_woke = false;
            m_answerOver = false;
        }
    }
    if (gone)
        return finish(S::WriteFailed);
    if (!ReachPrompt()) {
        Lose("no prompt after the last answer");
        return finish(S::WriteFailed);
    }
    // An adapter that takes the request and says why it sends nothing is a
    // line that answered nothing: the session's retries deal with it.
    r.echo = true;
    if (n > kMaxRequest) {
        Note(kTooLong);
        return finish(LinkResult::Status::Silent);
    }
    // A reset seen while the adapter is set up for the request sets it up
    // afresh, once.
    for (int round = 0; round < 3; ++round) {
        if (!m_configured) {
            if (round == 2 || !Configure())
                return finish(S::WriteFailed);
            Note(kRestarted);
        }
        if (!SetHeader(0x80, target) || !SetTimeout(AnswerTimeoutMs())) {
            Lose("the header or the time-out was not taken");
            return finish(S::WriteFailed);
        }
        if (m_configured)
            break;
    }
    m_initAnswer = false;
    const bool ok = data[0] == 0x81 && n == 1 ? Wake() : Request(data, n);
    if (!ok) {
        Lose("no answer to the request's commands");
        return finish(S::WriteFailed);
    }
    if (!collect)
        return finish(LinkResult::Status::NotSent);
    bool stopped = false;
    if (!awaitAnswer(stop, &stopped)) {
        Lose("the line failed: " + m_line->lastError());
        return finish(LinkResult::Status::LineLost);
    }
    std::vector<QByteArray> frames;
    bool over = false;
    {
        std::lock_guard lock(m_mutex);
        frames = m_frames;
        r.woke = m_woke;
        over = m_answerOver;
        if (!m_answerOver && m_phase == Phase::Answering)
            m_phase = Phase::Stale; // its prompt is still to come: the next request drains it
    }
    // Frames as a cable would have read them: response-pending ones counted
    // and skipped, the first other one the answer.
    for (const QByteArray &f : frames) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(f.constData());
        if (IsResponsePending(bytes, int(f.size())) && kwp::frameSize(bytes, int(f.size())) == f.size()) {
            ++r.pending;
            continue;
        }
        if (!r.received.isEmpty()) {
            r.dropped += int(f.size()); // a second sender's frame: not this answer
            continue;
        }
        r.received = f.left(kMaxFrame);
        r.dropped += int(f.size() - r.received.size());
    }
    if (stopped)
        return finish(LinkResult::Status::Stopped);
    // Not a byte back at a raised rate: an adapter that restarted (a power
    // dip) is at its own rate again and answers there.
    if (!over && !m_answerHeard && frames.empty() && restartedAtOwnRate())
        return finish(LinkResult::Status::Silent);
    if (!r.received.isEmpty()) {
        r.answer = kwp::ParseFrame(reinterpret_cast<const uint8_t *>(r.received.constData()), int(r.received.size()));
        const bool whole =
            r.answer.frame.complete && r.answer.frame.checksumOk && r.answer.frame.frameBytes == r.received.size();
        if (data[0] == 0x81 && whole)
            r.woke = r.woke || kwp::StartAccepted(r.answer);
        return finish(whole ? LinkResult::Status::Answered : LinkResult::Status::Garbled);
    }
    return finish(r.woke ? LinkResult::Status::Answered : LinkResult::Status::Silent);
}

bool Elm327::awaitAnswer(const StopFn &stop, bool *stopped)
{
    const int64_t start = platform::nowTicks();
    // The adapter's own time-out ends a silent unit's answer with NO DATA;
    // past it and the link's own first-byte time the adapter is stuck.
    int64_t deadline = start + int64_t(kFirstByteMs + std::max(m_timeoutMs, 0)) * kMsTicks;
    const int64_t cap = start + int64_t(kAnswerCapMs) * kMsTicks;
    size_t pendingSeen = 0;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_answerOver || m_lost)
                return true;
            if (m_interrupted)
                return false;
            // A response-pending frame: the unit may take P2* for the rest.
            size_t pending = 0;
            for (const QByteArray &f : m_frames)
                pending += IsResponsePending(reinterpret_cast<const uint8_t *>(f.constData()), int(f.size())) ? 1 : 0;
            if (pending > pendingSeen) {
                pendingSeen = pending;
                deadline = std::max(deadline, platform::nowTicks() + int64_t(kPendingWaitMs) * kMsTicks);
            }
        }
        if (stop && stop()) {
            *stopped = true;
            return true;
        }
        const int64_t now = platform::nowTicks();
        if (now >= std::min(deadline, cap))
            return true;
        std::vector<elm::TextReader::Event> events;
        if (!Pump(kSliceMs, &events))
            return false;
        take(events);
    }
}

LinkResult Elm327::wake(uint8_t target, int, const StopFn &stop)
{
    const uint8_t request = 0x81;
    return run(target, &request, 1, stop, true);
}

LinkResult Elm327::exchange(uint8_t target, const uint8_t *data, int n, const StopFn &stop)
{
    return run(target, data, n, stop, true);
}

QByteArray Elm327::sendOnly(uint8_t target, const uint8_t *data, int n)
{
    return run(target, data, n, {}, false).request;
}

// ---------------------------------------------------------------- the answer

void Elm327::take(const std::vector<elm::TextReader::Event> &events)
{
    for (const auto &e : events) {
        std::unique_lock lock(m_mutex);
        const bool wanted = m_phase == Phase::Answering;
        if (e.prompt) {
            if (m_resetPrompt) {
                // The prompt after a reset's banner: the request's answer,
                // if any, is still to come.
                m_resetPrompt = false;
                continue;
            }
            if (m_phase != Phase::Idle) {
                // An answer of nothing but noise: one is a line hit by
                // interference, several in a row an adapter talking nonsense.
                m_noiseAnswers = m_answerHeard ? 0 : m_noiseAnswers + 1;
                m_answerOver = m_answerOver || m_phase == Phase::Answering;
                m_phase = Phase::Idle;
            }
            lock.unlock();
            if (m_noiseAnswers >= kNoiseLimit)
                Lose("nothing but noise in its answers");
            continue;
        }
        lock.unlock();
        const Line l = elm::ParseLine(e.line, e.truncated);
        if (IsEcho(l)) {
            std::lock_guard g(m_mutex);
            m_id.echoesAnyway = m_id.echoesAnyway || m_echoOff;
            continue;
        }
        if (l.kind != Kind::Text)
            m_answerHeard = true;
        if (l.kind == Kind::Banner) {
            // Reset (a power dip): its settings are gone; the next request
            // sets it up again.
            m_configured = false;
            m_resetPrompt = true;
            Note(kRestarted);
            continue;
        }
        if (!wanted)
            continue;
        switch (l.kind) {
        case Kind::Frame:
            if (m_initAnswer)
                break; // the unit's answer to the wake-up's TesterPresent
            {
                std::lock_guard g(m_mutex);
                if (m_frames.size() < kFrameLimit)
                    m_frames.push_back(l.bytes);
            }
            break;
        case Kind::BusInitOk:
            if (m_initAnswer) {
                std::lock_guard g(m_mutex);
                m_woke = true;
            }
            break;
        case Kind::BusInitFailed:
            // The unit did not wake: silence, as on a cable, for the
            // link's retries to deal with.
            break;
        case Kind::Fault:
            Note(FaultNote(l.text));
            break;
        case Kind::Refused:
            if (m_countSent) {
                // A clone that claims v1.3 or later and does not take the
                // count of answers: this request is lost, the next go
                // without it.
                std::lock_guard g(m_mutex);
                m_id.countDigit = false;
            } else {
                Note(kRefused);
            }
            break;
        case Kind::Ok:
        case Kind::NoData:
        case Kind::Searching:
        case Kind::Banner:
        case Kind::Text:
            break;
        }
    }
}

// ---------------------------------------------------------------- the check

void Elm327::ProbeFastInit()
{
    std::lock_guard io(m_io);
    if (!m_configured)
        return;
    const Reply r = Command("ATFI", kWakeMs);
    if (!r.prompt)
        return;
    std::lock_guard lock(m_mutex);
    m_id.fastInit = r.has(Kind::Refused) ? ElmIdentity::Known::No : ElmIdentity::Known::Yes;
    if (r.has(Kind::Refused) && !m_id.lacks.contains(QStringLiteral("ATFI")))
        m_id.lacks << QStringLiteral("ATFI");
}

} // namespace kline
