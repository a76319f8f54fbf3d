#include "link/comport.h"

#include "platform/msgbox.h"
#include "platform/timing.h"
#include "platform/ttyline.h"

#include <algorithm>
#include <cstring>

std::recursive_mutex LinkLock;
TCOMPortFunc ComPort;
ReadThread *LinkReader = nullptr;
WriteThread *LinkWriter = nullptr;

namespace {
// The thread objects live for the whole run; the pointers above are set
// only while a port is open. A requester that still reads a flag after the
// port closed reads a stale value, never freed memory.
ReadThread g_reader;
WriteThread g_writer;

constexpr int kFirstByteMs = 1000;
constexpr int kInterByteMs = 20;
constexpr int kQuietPollMs = 5;
constexpr int kWriteTimeoutMs = 1000;
thread_local int t_openedHandle = 0;
} // namespace

const QString TCOMPortFunc::kOpened = QStringLiteral(" Открыт порт ");
const QString TCOMPortFunc::kClosed = QStringLiteral("Порт закрыт");
const QString TCOMPortFunc::kOpenFailed = QStringLiteral(" Не удалось открыть порт ");
const QString TCOMPortFunc::kReadDcbFailed = QStringLiteral(" Не удалось считать DCB из порта ");
const QString TCOMPortFunc::kSetDcbFailed = QStringLiteral(" Не удалось установить DCB для порта ");
const QString TCOMPortFunc::kTimeoutsFailed = QStringLiteral(" Не удалось установить тайм-ауты для порта ");
const QString TCOMPortFunc::kNoAnswer = QStringLiteral(
    " Нет ответа \n \n Возможные причины: \n - компьютер не подключен к диагностической линии  \n - отсутствует адаптер");
const QString TCOMPortFunc::kPortNotResponding = QStringLiteral(
    " Порт не отвечает \n \n Возможные причины: \n - выбранный порт отсутсвует  \n - выбраный порт занят другим устройством");
const QString TCOMPortFunc::kWriteError = QStringLiteral(
    " Ошибка записи в порт \n \n Возможные причины: \n - выбраный порт отсутствует  \n - выбраный порт занят другим устройством");

// ---------------------------------------------------------------- threads

LinkServiceThread::~LinkServiceThread()
{
    if (m_thread.joinable()) {
        Terminate();
        m_thread.join();
    }
}

void LinkServiceThread::Start(TCOMPortFunc *port)
{
    m_port = port;
    m_terminate = false;
    {
        std::lock_guard lock(m_mutex);
        m_wakes = m_served = 0;
    }
    m_thread = std::thread([this] { Loop(); });
}

void LinkServiceThread::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
    }
    m_cv.notify_one();
}

void LinkServiceThread::Terminate()
{
    m_terminate = true;
    m_cv.notify_one();
}

void LinkServiceThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void LinkServiceThread::Loop()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // A wake given before we parked is counted, so it is never lost.
            m_cv.wait(lock, [this] { return m_terminate || m_wakes > m_served; });
            if (m_terminate)
                return;
            ++m_served;
        }
        Cycle();
    }
}

void ReadThread::ResetArmed()
{
    std::lock_guard lock(m_armMutex);
    m_armed = false;
}

void ReadThread::SetArmed()
{
    {
        std::lock_guard lock(m_armMutex);
        m_armed = true;
    }
    m_armCv.notify_all();
}

bool ReadThread::WaitArmed(int timeoutMs)
{
    std::unique_lock lock(m_armMutex);
    return m_armCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_armed; });
}

void ReadThread::Cycle()
{
    TCOMPortFunc &port = *m_port;
    platform::SerialLine *line = port.m_line.get();
    AnswerOK = 0;
    EchoOK = 0;
    std::unique_lock lock(LinkLock);
    std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
    port.RxLength = 0;
    SetArmed();
    if (!line)
        return;

    // Echo phase: the adapter hands back every byte we send; with a wake-up
    // pulse the break itself reads as one extra zero byte first.
    switch (line->waitReadable(kFirstByteMs)) {
    case platform::SerialLine::Wait::Timeout:
        platform::showMessage(platform::kCaptionError, TCOMPortFunc::kNoAnswer, platform::MsgIcon::Error);
        return;
    case platform::SerialLine::Wait::Error:
        return;
    case platform::SerialLine::Wait::Ready: {
        const int echoLen = std::min(port.FrameLength + (port.TxFrame[3] == 0x81 ? 1 : 0), TCOMPortFunc::kBufferSize);
        const int got = line->read(port.RxBuffer, echoLen, kInterByteMs, kFirstByteMs);
        EchoOK = got > 0 ? 1 : 0;
        std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
        if (got < 0)
            return;
        break;
    }
    }

    // Answer phase: the answer is complete once the line has been quiet for
    // 20 ms. The queue is sampled every 5 ms rather than every 20 so that the
    // end is seen 20-25 ms after the last byte instead of 20-40.
    if (line->waitReadable(kFirstByteMs) != platform::SerialLine::Wait::Ready)
        return;
    int count = 0;
    int previous = -1;
    int64_t changedAt = platform::nowTicks();
    for (;;) {
        count = line->queued();
        if (count < 0)
            return;
        const int64_t now = platform::nowTicks();
        if (count != previous) {
            previous = count;
            changedAt = now;
        } else if (count != 0 && now - changedAt >= int64_t(kInterByteMs) * 1'000'000) {
            break;
        }
        if (Terminated())
            break;
        platform::sleepMs(kQuietPollMs);
    }
    if (count <= 0)
        return;
    const int take = std::min(count, TCOMPortFunc::kBufferSize);
    const int got = line->read(port.RxBuffer, take, kInterByteMs, kFirstByteMs);
    if (got <= 0) {
        std::memset(port.RxBuffer, 0, sizeof port.RxBuffer);
        return;
    }
    // More than the buffer holds: the rest of this answer is dropped.
    if (count > take) {
        uint8_t scrap[256];
        int left = count - take;
        while (left > 0) {
            const int r = line->read(scrap, std::min(left, int(sizeof scrap)), kInterByteMs, 0);
            if (r <= 0)
                break;
            left -= r;
        }
    }
    port.RxLength = got;
    AnswerOK = 1;
}

void WriteThread::Cycle()
{
    TCOMPortFunc &port = *m_port;
    WriteOK = 0;
    platform::SerialLine *line = port.m_line.get();
    if (!line)
        return;
    const int len = std::clamp<int>(port.FrameLength, 0, TCOMPortFunc::kBufferSize);
    const int written = line->write(port.TxFrame, len, kWriteTimeoutMs);
    if (Terminated())
        return;
    if (written == len) {
        WriteOK = 1;
    } else if (written < 0) {
        platform::showMessage(platform::kCaptionError, TCOMPortFunc::kWriteError, platform::MsgIcon::Error);
    } else {
        platform::showMessage(platform::kCaptionError, TCOMPortFunc::kPortNotResponding, platform::MsgIcon::Error);
    }
    // Never resent: the next request starts a new cycle.
}

// ---------------------------------------------------------------- link

LinkSettings TCOMPortFunc::Settings() const
{
    return m_settings ? m_settings->linkSettings() : LinkSettings{};
}

int TCOMPortFunc::OpenedHandle() const
{
    return t_openedHandle;
}

QString TCOMPortFunc::ClosePort(int handle)
{
    std::lock_guard lock(m_openMutex);
    if (handle == 0 || handle != PortHandle)
        return StatusText;
    return ClosePort();
}

QString TCOMPortFunc::OpenPort()
{
    std::lock_guard lock(m_openMutex);
    t_openedHandle = 0;
    if (PortHandle != 0 || m_line) {
        // Another worker holds the port: refuse without touching it.
        StatusText = kOpenFailed;
        return StatusText;
    }
    const LinkSettings s = Settings();
    int err = 0;
    std::unique_ptr<platform::SerialLine> line;
    if (!s.port.isEmpty()) {
        if (m_factory)
            line = m_factory(s.port, &err);
        else
            line = platform::TtyLine::open(s.port.toStdString(), &err);
    }
    if (!line) {
        StatusText = kOpenFailed;
        return StatusText;
    }
    if (!line->readSettings()) {
        StatusText = kReadDcbFailed;
        return StatusText;
    }
    if (!line->applySettings(s.speed.toInt())) {
        StatusText = kSetDcbFailed;
        return StatusText;
    }
    if (!line->applyTimeouts(kInterByteMs)) {
        StatusText = kTimeoutsFailed;
        return StatusText;
    }
    m_line = std::move(line);
    PortHandle = m_nextHandle++;
    if (m_nextHandle <= 0)
        m_nextHandle = 1;
    g_reader.Start(this);
    g_writer.Start(this);
    LinkReader = &g_reader;
    LinkWriter = &g_writer;
    t_openedHandle = PortHandle;
    StatusText = kOpened;
    return StatusText;
}

QString TCOMPortFunc::ClosePort()
{
    std::lock_guard lock(m_openMutex);
    if (m_line)
        m_line->interrupt();
    if (LinkWriter)
        g_writer.Terminate();
    if (LinkReader)
        g_reader.Terminate();
    g_writer.Join();
    g_reader.Join();
    LinkWriter = nullptr;
    LinkReader = nullptr;
    m_line.reset();
    PortHandle = 0;
    StatusText = kClosed;
    return StatusText;
}

void TCOMPortFunc::WaitMs(int32_t ms)
{
    WaitFrequency = platform::kTicksPerSecond;
    WaitStart = platform::nowTicks();
    WaitNow = WaitStart;
    if (ms <= 0)
        return;
    // Sleep through most of the wait; spin the last stretch for exactness.
    const int64_t deadline = WaitStart + int64_t(ms) * WaitFrequency / 1000;
    if (ms > 2)
        platform::sleepUntil(deadline - 2'000'000);
    int64_t elapsed = 0;
    while (int64_t(ms) > elapsed) {
        WaitNow = platform::nowTicks();
        elapsed = (WaitNow - WaitStart) * 1000 / WaitFrequency;
    }
}

int TCOMPortFunc::StartTimer()
{
    TimerFrequency = platform::kTicksPerSecond;
    TimerStart = platform::nowTicks();
    return 0;
}

int32_t TCOMPortFunc::ElapsedMs()
{
    TimerNow = platform::nowTicks();
    if (TimerFrequency == 0)
        TimerFrequency = platform::kTicksPerSecond;
    LastElapsed = (TimerNow - TimerStart) * 1000 / TimerFrequency;
    return int32_t(LastElapsed);
}

void TCOMPortFunc::FastInitPulse(int32_t t)
{
    platform::SerialLine *line = m_line.get();
    if (!line)
        return;
    platform::RealtimeScope realtime;
    line->setBreak(true);
    WaitMs(t);
    line->setBreak(false);
    WaitMs(t);
}

void TCOMPortFunc::Discard()
{
    if (m_line)
        m_line->discard();
}

void TCOMPortFunc::SendRequest(uint8_t target, int32_t pulseMs, int32_t n)
{
    n = std::clamp<int32_t>(n, 1, kRequestSize);
    FrameLength = n + 4;
    std::memset(TxFrame, 0, sizeof TxFrame);
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    TxFrame[0] = uint8_t(0x80 + n);
    TxFrame[1] = target;
    TxFrame[2] = 0xF1;
    std::memcpy(TxFrame + 3, RequestData, size_t(n));
    uint8_t sum = 0;
    for (int i = 0; i < n + 3; ++i)
        sum = uint8_t(sum + TxFrame[i]);
    TxFrame[n + 3] = sum;
    if (!LinkReader || !LinkWriter)
        return;

    if (TxFrame[3] == 0x81)
        FastInitPulse(pulseMs);

    const int64_t woke = platform::nowTicks();
    g_reader.ResetArmed();
    g_reader.Wake();
    // The reader must hold LinkLock before a byte goes out and before the
    // requester asks for the lock; the 5 ms stays as the line's pacing.
    g_reader.WaitArmed(kFirstByteMs);
    platform::sleepUntil(woke + 5'000'000);
    g_writer.Wake();
    platform::sleepMs(50);
}

bool TCOMPortFunc::StartCommunication(uint8_t target)
{
    const LinkSettings s = Settings();
    const int cycle = std::clamp(s.initCycle, 0, 10);
    const int pulse = s.wakeUpMs;
    std::memset(RequestData, 0, sizeof RequestData);
    RequestData[0] = 0x81;
    LinkUp = 0;

    auto accepted = [this] { return LinkReader && LinkReader->AnswerOK == 1 && RxBuffer[3] == 0xC1; };

    for (int attempt = 0; attempt < 3; ++attempt) {
        Discard();
        SendRequest(target, pulse, 1);
        LinkGuard guard(LinkLock);
        if (!LinkReader || LinkReader->EchoOK != 1)
            return false;
        if (accepted()) {
            LinkUp = 1;
            platform::sleepMs(100);
            return true;
        }
        platform::sleepMs(100);
    }
    for (int j = pulse + cycle; j >= pulse - cycle; --j) {
        Discard();
        SendRequest(target, j, 1);
        LinkGuard guard(LinkLock);
        if (accepted()) {
            LinkUp = 1;
            platform::sleepMs(100);
            return true;
        }
        platform::sleepMs(100);
    }
    return false;
}
