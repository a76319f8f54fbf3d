#include "link/session.h"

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

Session::Session(SessionView *view) : View(view)
{
    Log.OnWriteFailed = [this](const QString &path) { Panel(PendingPanel, kLogWriteFailed + path); };
}

Session::Pacer Session::HoldAfterDecoding(std::function<int()> ms)
{
    return [ms = std::move(ms)](int64_t e, int64_t d) { return e + std::max<int64_t>(ms(), d); };
}

bool Session::OpenLink()
{
    ComPort.OpenPort();
    m_handle = ComPort.OpenedHandle();
    if (m_handle == 0)
        return false;
    // A fresh port carries no session yet, whatever the last worker left.
    ComPort.LinkUp = 0;
    return true;
}

void Session::CloseLink()
{
    if (m_handle != 0)
        ComPort.ClosePort(m_handle);
    m_handle = 0;
}

void Session::Panel(int panel, const QString &text)
{
    if (!View)
        return;
    Ui([this, panel, &text] { View->SetPanel(panel, text); });
}

Session::Exchanged Session::Exchange(uint8_t target, std::initializer_list<uint8_t> request, const Decoder &decode,
                                     const Pacer &pace)
{
    return Exchange(target, request.begin(), int(request.size()), decode, pace);
}

bool Session::WorthSending(uint8_t target, uint8_t service) const
{
    return !Terminated() || (service == 0x82 && m_answered[target]);
}

void Session::PaceUntil(int64_t deadline, int64_t floor)
{
    // In slices, so a stop asked for meanwhile is seen within 10 ms; every
    // slice ends at an absolute time, so the slices add no drift.
    for (;;) {
        const int64_t now = platform::nowTicks();
        const int64_t end = Terminated() ? std::min(deadline, floor) : deadline;
        if (now >= end)
            return;
        platform::sleepUntil(std::min(end, now + 10 * (platform::kTicksPerSecond / 1000)));
    }
}

Session::Exchanged Session::Exchange(uint8_t target, const uint8_t *request, int n, const Decoder &decode,
                                     const Pacer &pace)
{
    Exchanged x;
    if (!WorthSending(target, request[0]))
        return x;
    n = std::clamp(n, 1, TCOMPortFunc::kRequestSize);
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    std::memcpy(ComPort.RequestData, request, size_t(n));
    ComPort.Discard();
    const int64_t start = platform::nowTicks();
    ComPort.StartTimer();
    const int pulse = request[0] == 0x81 ? ComPort.Settings().wakeUpMs : 0;
    ComPort.SendRequest(target, pulse, n);
    x.sent = true;

    std::unique_lock<std::recursive_mutex> guard;
    x.link = ComPort.Outcome(guard);
    Answered(target, x.link.answer);
    if (!x.link.answer)
        return x;
    x.exchangeMs = ComPort.ElapsedMs();
    kwp::Answer answer = kwp::ParseAnswer(ComPort.RxBuffer, x.link.received,
                                          [this](const QString &text) { Panel(PendingPanel, text); });
    ComPort.StartTimer();
    if (decode)
        decode(answer);
    x.processingMs = ComPort.ElapsedMs();
    if (pace) {
        // Deadlines counted from the start of the exchange: each sleep's own
        // slack never adds up over a session.
        const int64_t hold = pace(x.exchangeMs, x.processingMs);
        constexpr int64_t ms = platform::kTicksPerSecond / 1000;
        if (hold > 0)
            PaceUntil(start + hold * ms, start + (x.exchangeMs + kShortestP3Ms) * ms);
    }
    return x;
}

LinkOutcome Session::Plain(uint8_t target, std::initializer_list<uint8_t> request)
{
    if (request.size() == 0 || !WorthSending(target, *request.begin()))
        return {};
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    std::copy(request.begin(), request.end(), ComPort.RequestData);
    ComPort.Discard();
    ComPort.SendRequest(target, 0, int(request.size()));
    std::unique_lock<std::recursive_mutex> guard;
    const LinkOutcome o = ComPort.Outcome(guard);
    Answered(target, o.answer);
    return o;
}

void Session::SendOnly(uint8_t target, std::initializer_list<uint8_t> request)
{
    if (request.size() == 0 || !WorthSending(target, *request.begin()))
        return;
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    std::copy(request.begin(), request.end(), ComPort.RequestData);
    ComPort.Discard();
    ComPort.SendRequest(target, 0, int(request.size()));
}

bool Session::Connect(uint8_t target)
{
    const bool up = ComPort.StartCommunication(target, [this] { return Terminated(); });
    Answered(target, up);
    return up;
}

bool Session::RestoreLink(uint8_t target, const QString &attemptText, const QString &restoredText)
{
    ComPort.LinkUp = 0;
    LinkNotice *notice = View ? View->Notice() : nullptr;
    for (int attempt = 1; attempt <= 3 && ComPort.LinkUp == 0; ++attempt) {
        if (attempt > 1 && Terminated())
            break;
        const QString text = attemptText + QString::number(attempt);
        Ui([&] {
            if (View)
                View->SetPanel(1, text);
            if (notice)
                notice->ShowAttempt(attempt);
        });
        SleepOrStop(200);
        Answered(target, ComPort.StartCommunication(target, [this] { return Terminated(); }));
    }
    Ui([notice] {
        if (notice)
            notice->CloseNotice();
    });
    if (ComPort.LinkUp == 0) {
        Terminate();
        return false;
    }
    Panel(1, restoredText);
    return true;
}

void Session::Finish(const std::function<void()> &endStep)
{
    Log.Close();
    CloseLink();
    m_ended.store(true);
    Ui(endStep);
}
