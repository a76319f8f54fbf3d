#include "link/session.h"

#include "link/negresp.h"
#include "platform/msgbox.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstring>

const QString Session::kLogWriteFailed = QStringLiteral("Ошибка записи в файл ");
const QString Session::kConnecting = QStringLiteral("Соединение с блоком ...");
const QString Session::kDataReceived = QStringLiteral("Данные получены");
const QString Session::kFinished = QStringLiteral("Диагностика закончена");
const QString Session::kNotConnected = QStringLiteral("Соединение установить не удалось");
const QString Session::kLogOpened = QStringLiteral("Файл открыт успешно");
const QString Session::kLogFailed = QStringLiteral("Ошибка открытия файла");

Session::Session(TCOMPortFunc &link, SessionView *view, const QString &holder)
    : View(view), m_link(link), m_lease(link.take(holder))
{
    Log.OnWriteFailed = [this](const QString &path) { showStatus(SessionStatus::File, kLogWriteFailed + path); };
    // The line is free again once the worker is over: on the UI thread, with
    // the end step it posted already run, as the worker's own Gone() says.
    // Queued ahead of startWorker's clean-up, so nobody sees the worker gone
    // and its lease still held.
    connect(this, &QThread::finished, this, [this] { m_lease.release(); });
}

Session::Pacer Session::HoldAfterDecoding(std::function<int()> ms)
{
    return [ms = std::move(ms)](int64_t e, int64_t d) { return e + std::max<int64_t>(ms(), d); };
}

bool Session::OpenLink()
{
    // Another worker or the adapter check holds the line: its port is not
    // this session's to open.
    if (!m_lease)
        return false;
    m_link.OpenPort();
    m_handle = m_link.OpenedHandle();
    if (m_handle == 0)
        return false;
    // A fresh port carries no session yet, whatever the last worker left.
    m_link.LinkUp = 0;
    return true;
}

void Session::CloseLink()
{
    if (m_handle != 0)
        m_link.ClosePort(m_handle);
    m_handle = 0;
}

void Session::showStatus(SessionStatus status, const QString &text)
{
    if (!View)
        return;
    Post([view = View, status, text] { view->showStatus(status, text); });
}

Session::Exchanged Session::Exchange(uint8_t target, std::initializer_list<uint8_t> request, const Decoder &decode,
                                     const Pacer &pace)
{
    return Exchange(target, request.begin(), int(request.size()), decode, pace);
}

bool Session::WorthSending(uint8_t target, uint8_t service) const
{
    return !StoppingNow() || (service == 0x82 && m_answered[target]);
}

void Session::PaceUntil(int64_t deadline, int64_t floor)
{
    // In slices, so a bounded stop asked for meanwhile is seen within 10 ms; every
    // slice ends at an absolute time, so the slices add no drift.
    for (;;) {
        const int64_t now = platform::nowTicks();
        const int64_t end = StoppingNow() ? std::min(deadline, floor) : deadline;
        if (now >= end)
            return;
        platform::sleepUntil(std::min(end, now + 10 * (platform::kTicksPerSecond / 1000)));
    }
}

void Session::Report(const LinkResult &result)
{
    using S = LinkResult::Status;
    const bool writeFault = result.status == S::WriteFailed || result.status == S::WriteStalled;
    if (!result.note.isEmpty()) {
        // What the adapter itself said, once a session for each thing it
        // says; it tells a write fault better than the cable's text does.
        if (!m_notesTold.contains(result.note)) {
            m_notesTold.insert(result.note);
            platform::showMessage(writeFault ? platform::kCaptionError : platform::kCaptionWarning, result.note,
                                  writeFault ? platform::MsgIcon::Error : platform::MsgIcon::Warning);
        }
        if (writeFault) {
            m_writeFaultTold = true;
            return;
        }
    }
    switch (result.status) {
    case S::WriteFailed:
    case S::WriteStalled:
        // Once a session: every further request would only say it again.
        if (m_writeFaultTold)
            return;
        m_writeFaultTold = true;
        platform::showMessage(platform::kCaptionError,
                              result.status == S::WriteFailed ? TCOMPortFunc::kWriteError
                                                              : TCOMPortFunc::kPortNotResponding,
                              platform::MsgIcon::Error);
        return;
    case S::NoEcho:
        platform::showMessage(platform::kCaptionError, TCOMPortFunc::kNoAnswer, platform::MsgIcon::Error);
        return;
    case S::LineBusy:
        if (m_echoFaultTold || (result.request.size() > 3 && uint8_t(result.request[3]) == 0x81))
            return;
        m_echoFaultTold = true;
        platform::showMessage(platform::kCaptionError, TCOMPortFunc::kEchoMismatch, platform::MsgIcon::Error);
        return;
    default:
        return;
    }
}

Session::Exchanged Session::Exchange(uint8_t target, const uint8_t *request, int n, const Decoder &decode,
                                     const Pacer &pace)
{
    Exchanged x;
    if (!WorthSending(target, request[0]))
        return x;
    const int64_t start = platform::nowTicks();
    const int pulse = request[0] == 0x81 ? m_link.Settings().wakeUpMs : 0;
    m_last = m_link.Exchange(target, request, n, pulse, StopFn());
    x.sent = true;
    x.link = m_last;
    Report(m_last);
    Answered(target, m_last.heard());
    if (!m_last.heard())
        return x;
    x.exchangeMs = m_last.exchangeMs;
    if (m_last.pending > 0)
        showStatus(SessionStatus::Pending, NegativeResponses.ErrorText(0x78));
    const int64_t decodeStart = platform::nowTicks();
    if (decode)
        decode(x.link.answer);
    constexpr int64_t ms = platform::kTicksPerSecond / 1000;
    x.processingMs = (platform::nowTicks() - decodeStart) / ms;
    if (pace) {
        // Deadlines counted from the start of the exchange: each sleep's own
        // slack never adds up over a session.
        const int64_t hold = pace(x.exchangeMs, x.processingMs);
        if (hold > 0)
            PaceUntil(start + hold * ms, start + (x.exchangeMs + kShortestP3Ms) * ms);
    }
    return x;
}

LinkResult Session::Plain(uint8_t target, std::initializer_list<uint8_t> request, int pulseMs)
{
    if (request.size() == 0 || !WorthSending(target, *request.begin()))
        return {};
    m_last = m_link.Exchange(target, request.begin(), int(request.size()), pulseMs, StopFn());
    Report(m_last);
    Answered(target, m_last.heard());
    return m_last;
}

void Session::SendOnly(uint8_t target, std::initializer_list<uint8_t> request)
{
    if (request.size() == 0 || !WorthSending(target, *request.begin()))
        return;
    m_link.SendOnly(target, request.begin(), int(request.size()));
}

bool Session::Connect(uint8_t target)
{
    TCOMPortFunc::StartOptions o;
    o.stop = [this] { return StoppingNow(); };
    o.cut = StopFn();
    o.report = [this](const LinkResult &r) { Report(r); };
    o.last = &m_last;
    const bool up = m_link.StartCommunication(target, o);
    Answered(target, up);
    return up;
}

bool Session::RestoreLink(uint8_t target, const QString &attemptText, const QString &restoredText)
{
    m_link.LinkUp = 0;
    LinkNotice *notice = View ? View->Notice() : nullptr;
    for (int attempt = 1; attempt <= 3 && m_link.LinkUp == 0; ++attempt) {
        if (attempt > 1 && Terminated())
            break;
        const QString text = attemptText + QString::number(attempt);
        Post([view = View, notice, text, attempt] {
            if (view)
                view->showStatus(SessionStatus::Progress, text);
            if (notice)
                notice->ShowAttempt(attempt);
        });
        SleepOrStop(200);
        Connect(target);
    }
    Post([notice] {
        if (notice)
            notice->CloseNotice();
    });
    if (m_link.LinkUp == 0) {
        Terminate();
        return false;
    }
    showStatus(SessionStatus::Progress, restoredText);
    return true;
}

bool Session::beginSession(const StartStep &step)
{
    if (!OpenLink()) {
        // An adapter that did not answer is said in a box, as a unit
        // without an echo is; the port's own failures are in the status bar.
        if (m_lease && m_link.lastSetup() == kline::Adapter::Setup::NotRecognised)
            platform::showMessage(platform::kCaptionError,
                                  TCOMPortFunc::kAdapterSilent + QStringLiteral("\n \n") + m_link.StatusText,
                                  platform::MsgIcon::Error);
        return false;
    }
    if (!step.logName.isEmpty()) {
        const bool logged = Log.Open(step.logName);
        LogFile = Log.Handle();
        showStatus(SessionStatus::Log, logged ? kLogOpened : kLogFailed);
    }
    if (step.recorded) {
        m_recorded = true;
        History.began(m_link.Adapter() ? m_link.Adapter()->traits().kind : QString(), m_link.Settings().port);
        if (Log.IsOpen())
            History.file(QStringLiteral("log"), Log.Path());
    }
    if (step.opened)
        step.opened();
    const QString port = m_link.StatusText + m_link.Settings().port;
    Post([view = View, port, shown = step.shown, connecting = step.target.has_value()] {
        if (!view)
            return;
        view->SessionStarted();
        if (shown)
            shown();
        view->showStatus(SessionStatus::Port, port);
        if (connecting)
            view->showStatus(SessionStatus::Connecting, kConnecting);
    });
    if (step.pause && SleepOrStop(200))
        return false;
    if (!step.target)
        return true;
    // No echo: no adapter on the line, and the user has been told.
    if (!Connect(*step.target) && !Echoed())
        return false;
    return !step.needsUnit || m_link.LinkUp == 1;
}

void Session::endSession(std::function<void()> shown, bool tellsLink)
{
    Log.Close();
    LogFile = Log.Handle();
    CloseLink();
    if (m_recorded)
        History.ended();
    const QString portStatus = m_lease ? m_link.StatusText : TCOMPortFunc::kOpenFailed;
    const bool linkWasUp = m_link.LinkUp == 1;
    m_ended.store(true);
    // The last thing the worker hands over: it runs before the worker
    // counts as gone.
    Post([view = View, shown = std::move(shown), tellsLink, portStatus, linkWasUp] {
        if (view) {
            view->showStatus(SessionStatus::Port, portStatus);
            if (!tellsLink)
                view->showStatus(SessionStatus::Progress, QString());
            else if (linkWasUp)
                view->showStatus(SessionStatus::Finished, kFinished);
            else
                view->showStatus(SessionStatus::NotConnected, kNotConnected);
            view->SessionEnded();
        }
        if (shown)
            shown();
    });
}
