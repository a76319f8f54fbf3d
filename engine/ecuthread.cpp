#include "engine/ecuthread.h"

#include "app/warn.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/stringgrid.h"
#include "link/comport.h"
#include "link/hex.h"
#include "link/negresp.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/timing.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace engine {

PacingStep PaceExchange(Pacing mode, int64_t e, int64_t d, int p3, int interval)
{
    PacingStep s;
    if (p3 > d) {
        s.p3SleepMs = p3 - d;
        s.passMs = e + p3;
    } else {
        s.passMs = e + d;
    }
    const int64_t t = s.passMs;
    const QString ms = QStringLiteral("мс");
    switch (mode) {
    case Pacing::HalfInterval: {
        const int half = interval / 2;
        const bool sleeps = t < half;
        s.intervalSleepMs = sleeps ? half - t : 0;
        s.setsPanel3 = true;
        // Two requests share the interval, so a pass lasts twice this one.
        s.panel3 = QStringLiteral("Интервал: ") + QString::number(sleeps ? interval : 2 * t) + ms;
        break;
    }
    case Pacing::FullInterval: {
        const bool sleeps = t < interval;
        s.intervalSleepMs = sleeps ? interval - t : 0;
        s.setsPanel3 = true;
        s.panel3 = QStringLiteral("Интервал: ") + QString::number(sleeps ? interval : t) + ms;
        s.setsSamplePeriod = true;
        s.samplePeriod = double(sleeps ? interval : t) / 1000.0;
        break;
    }
    case Pacing::CommandPacing:
        s.intervalSleepMs = t < interval ? interval - t : 0;
        break;
    }
    return s;
}

} // namespace engine

const QString ECU_Thread::kLogName = QStringLiteral("LOG/ECU.log");
const QString ECU_Thread::kLinkBreakLog = QStringLiteral("\nОБРЫВ СВЯЗИ\n\n");
const QString ECU_Thread::kReconnecting = QStringLiteral("Обрыв связи. Попытка восстановления ");
const QString ECU_Thread::kReconnected = QStringLiteral("Связь с ЭБУ восстановлена");
const QString ECU_Thread::kConnecting = QStringLiteral("Соединение с блоком ...");
const QString ECU_Thread::kDataReceived = QStringLiteral("Данные получены");
const QString ECU_Thread::kFinished = QStringLiteral("Диагностика закончена");
const QString ECU_Thread::kNotConnected = QStringLiteral("Соединение установить не удалось");
const QString ECU_Thread::kLogOpened = QStringLiteral("Файл открыт успешно");
const QString ECU_Thread::kLogFailed = QStringLiteral("Ошибка открытия файла");

namespace {

// Set by the end step: from then on the thread only returns, so waiting for
// it can never hold up a step it wants to run on the UI thread.
std::atomic<const ECU_Thread *> g_ended{nullptr};

} // namespace

void InstallEcuSession()
{
    if (!ECU)
        return;
    ECU->StartSession = [] { ECU_Thread::Start(); };
    engine::SetConverterView([](int rows) {
        if (!ECU || !ECU->StringGrid2)
            return;
        for (int i = 0; i < rows; ++i)
            ECU->StringGrid2->SetCell(1, i, engine::ConverterValues()[size_t(i)]);
    });
}

ECU_Thread::ECU_Thread() = default;

ECU_Thread::~ECU_Thread()
{
    const ECU_Thread *self = this;
    g_ended.compare_exchange_strong(self, nullptr);
}

bool ECU_Thread::Start()
{
    // EcuSession stays set until the thread has really ended, so the main
    // window's buttons stay refused meanwhile. A session that has already
    // run its end step is only returning: wait for it rather than refuse
    // a click on the start button the end step has just given back.
    if (EcuSession && EcuSession->isRunning() && g_ended.load() == EcuSession.data())
        EcuSession->wait(2000);
    if (AnyWorkerRunning())
        return false;
    EcuSession = platform::startWorker<ECU_Thread>().data();
    return true;
}

void ECU_Thread::Panel(int panel, const QString &text)
{
    Synchronize([panel, &text] {
        if (ECU)
            ECU->SetPanel(panel, text);
    });
}

void ECU_Thread::OpenLog()
{
    QDir().mkpath(QStringLiteral("LOG"));
    m_log.setFileName(kLogName);
    // Unbuffered: what the log holds is on disk even if the program dies.
    if (m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        LogFile = std::max(1, m_log.handle());
        Panel(1, kLogOpened);
    } else {
        LogFile = -1;
        Panel(1, kLogFailed);
    }
}

void ECU_Thread::LogBytes(const QByteArray &cp1251)
{
    if (LogFile <= 0)
        return;
    // Text mode of the log: every line feed goes to disk as CR LF.
    QByteArray out;
    out.reserve(cp1251.size() + 8);
    for (char c : cp1251) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    m_log.write(out);
}

void ECU_Thread::Log(const QString &text)
{
    LogBytes(platform::toCp1251(text));
}

void ECU_Thread::CloseLog()
{
    if (LogFile > 0)
        m_log.close();
    LogFile = 0;
}

void ECU_Thread::StartStep()
{
    const QString port = ComPort.Settings().port;
    Synchronize([&port] {
        if (!ECU)
            return;
        if (ECU->SpeedButton2)
            ECU->SpeedButton2->setEnabled(true);
        if (ECU->SpeedButton1)
            ECU->SpeedButton1->setEnabled(false);
        ECU->SetPanel(0, ComPort.StatusText + port);
        ECU->SetPanel(1, kConnecting);
    });
}

void ECU_Thread::EndStep()
{
    Synchronize([this] {
        ComPort.ClosePort(m_handle); // never another worker's port
        m_handle = 0;
        if (Warning && Warning->isVisible())
            Warning->hide();
        if (!ECU)
            return;
        ECU->SetPanel(0, ComPort.StatusText);
        ECU->SetPanel(1, ComPort.LinkUp == 1 ? kFinished : kNotConnected);
        if (ECU->SpeedButton2)
            ECU->SpeedButton2->setEnabled(false);
        if (ECU->SpeedButton1)
            ECU->SpeedButton1->setEnabled(true);
    });
    g_ended.store(this);
}

void ECU_Thread::Request(std::initializer_list<uint8_t> bytes)
{
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    std::copy(bytes.begin(), bytes.end(), ComPort.RequestData);
}

void ECU_Thread::run()
{
    ComPort.OpenPort();
    m_handle = ComPort.OpenedHandle();
    if (m_handle == 0) {
        EndStep();
        return;
    }
    // A fresh port carries no session yet, whatever the last worker left.
    ComPort.LinkUp = 0;

    OpenLog();
    const LinkSettings s = ComPort.Settings();
    Log(QStringLiteral("Интервал между запросами тестера: ") + QString::number(s.requestInterval)
        + QStringLiteral("\tИнтервал Р3: ") + QString::number(s.intervalP3) + QStringLiteral("\n\n"));
    StartStep();

    if (SleepOrStop(200)) {
        CloseLog();
        EndStep();
        return;
    }
    ComPort.StartCommunication(kTarget);
    bool echoed = false;
    {
        LinkGuard guard(LinkLock);
        echoed = LinkReader && LinkReader->EchoOK == 1;
    }
    if (!echoed) {
        CloseLog();
        EndStep();
        return;
    }
    if (ComPort.LinkUp == 1) {
        while (!Terminated()) {
            if (!LinkCheck())
                break;
            Pass();
        }
    }
    if (ComPort.LinkUp == 1) {
        Request({0x82});
        ExchangeAndDecode(1, Pacing::CommandPacing);
    }
    CloseLog();
    EndStep();
}

bool ECU_Thread::LinkCheck()
{
    bool answered = false;
    {
        LinkGuard guard(LinkLock);
        answered = LinkReader && LinkReader->AnswerOK == 1;
    }
    if (answered)
        return true;

    Log(kLinkBreakLog);
    ComPort.LinkUp = 0;
    Synchronize([] {
        if (Warning) {
            Warning->Label3->setText(QStringLiteral("1"));
            Warning->show();
        }
    });
    for (int attempt = 1; attempt <= 3 && ComPort.LinkUp == 0; ++attempt) {
        // A stop asked for while an attempt runs lets that attempt finish
        // but starts no further one.
        if (attempt > 1 && Terminated())
            break;
        const QString n = QString::number(attempt);
        Synchronize([&n] {
            if (ECU)
                ECU->SetPanel(1, kReconnecting + n);
            if (Warning)
                Warning->Label3->setText(n);
        });
        platform::sleepMs(200);
        ComPort.StartCommunication(kTarget);
    }
    Synchronize([] {
        if (Warning)
            Warning->hide();
    });
    if (ComPort.LinkUp == 0) {
        Terminate();
        return false;
    }
    Panel(1, kReconnected);
    return true;
}

void ECU_Thread::Pass()
{
    // The page is read anew before each step: a page change in the middle
    // of a pass serves the new page at once.
    auto tab = [] { return ECU ? ECU->CurrentTab() : 0; };
    if (tab() == 0) {
        Request({0x21, 0x01});
        ExchangeAndDecode(2, Pacing::HalfInterval);
        Request({0x21, 0x03});
        ExchangeAndDecode(2, Pacing::HalfInterval);
        ActuatorBlock();
    }
    if (tab() == 1) {
        Request({0x21, 0x01});
        ExchangeAndDecode(2, Pacing::FullInterval);
        ActuatorBlock();
    }
    if (tab() == 2) {
        Request({0x18, 0x00, 0xFF, 0x00});
        ExchangeAndDecode(4, Pacing::CommandPacing);
        CodeCommands();
    }
    if (tab() == 3) {
        Request({0x1A, 0x80});
        ExchangeAndDecode(2, Pacing::FullInterval);
        for (uint8_t id : {0xA1, 0xA2, 0xA3}) {
            Request({0x21, id});
            ExchangeAndDecode(2, Pacing::FullInterval);
        }
        const int32_t family = ChoiceECUBox ? ChoiceECUBox->EcuFamily : 0;
        if (family == engine::M154R83 || family == engine::M154E2 || family == engine::J51R83
            || family == engine::J51E2 || family == engine::J72E2 || family == engine::VS51R83
            || family == engine::VS51E2) {
            Request({0x21, 0x01});
            ExchangeAndDecode(2, Pacing::FullInterval);
        }
    }
}

void ECU_Thread::ActuatorBlock()
{
    if (!ECU)
        return;
    // Each field is taken in one step (read and cleared together), so a
    // button pressed while the block runs stays for the next pass.
    if (ECU->ActuatorPending.exchange(0) != 1)
        return;
    uint8_t previous = ECU->PreviousActuator.load();
    if (previous != 0 && ECU->ReturnPrevious.exchange(0) == 1) {
        Request({0x30, previous, 0x00});
        ExchangeAndDecode(3, Pacing::CommandPacing);
        // Only if the user has not chosen another entry meanwhile.
        ECU->PreviousActuator.compare_exchange_strong(previous, 0);
    }
    const uint8_t current = ECU->CurrentActuator.load();
    switch (ECU->ActuatorMode.exchange(0)) {
    case 1:
        Request({0x30, current, 0x06, 0xFF});
        ExchangeAndDecode(4, Pacing::CommandPacing);
        break;
    case 2:
        Request({0x30, current, 0x06, 0x00});
        ExchangeAndDecode(4, Pacing::CommandPacing);
        break;
    case 3:
        Request({0x30, current, 0x07, uint8_t(ECU->ActuatorValue.load() & 0xFF)});
        ExchangeAndDecode(4, Pacing::CommandPacing);
        break;
    default:
        break;
    }
    Request({0x30, current, 0x01});
    ExchangeAndDecode(3, Pacing::CommandPacing);
}

void ECU_Thread::CodeCommands()
{
    if (!ECU)
        return;
    switch (ECU->DtcCommand.exchange(0)) {
    case 1:
        Request({0x14, 0x00, 0x00});
        ExchangeAndDecode(3, Pacing::CommandPacing);
        break;
    case 2:
        Request({0x14, 0xFF, 0x00});
        ExchangeAndDecode(3, Pacing::CommandPacing);
        break;
    case 3:
        Request({0x11, 0x01});
        ExchangeAndDecode(2, Pacing::CommandPacing);
        break;
    default:
        break;
    }
}

void ECU_Thread::ExchangeAndDecode(int n, Pacing mode)
{
    ComPort.Discard();
    m_exchangeStart = platform::nowTicks();
    ComPort.StartTimer();
    ComPort.SendRequest(kTarget, 0, n);

    LinkGuard guard(LinkLock);
    if (!LinkReader || LinkReader->AnswerOK != 1)
        return;
    const int64_t e = ComPort.ElapsedMs();
    Synchronize([this] {
        if (ECU)
            ECU->SetPanel(1, kDataReceived);
        DecodeResponse();
    });
    const int64_t d = ComPort.LastElapsed;
    Log(QStringLiteral("Время обмена: ") + QString::number(e) + QStringLiteral("\n")
        + QStringLiteral("Время обработки ответа: ") + QString::number(d) + QStringLiteral("\n\n"));

    const LinkSettings s = ComPort.Settings();
    const engine::PacingStep step = engine::PaceExchange(mode, e, d, s.intervalP3, s.requestInterval);
    // Sleeping to deadlines counted from the start of the exchange keeps
    // the pass exactly as long as the rule's figures say, instead of adding
    // each sleep's and each step's own slack to it.
    // Panel 3 first: the hand-over to the UI thread then costs nothing
    // when no interval sleep follows.
    if (step.setsSamplePeriod && ECU)
        ECU->SamplePeriod = step.samplePeriod;
    if (step.setsPanel3)
        Panel(3, step.panel3);
    const int64_t ms = platform::kTicksPerSecond / 1000;
    if (step.p3SleepMs > 0)
        platform::sleepUntil(m_exchangeStart + step.passMs * ms);
    if (step.intervalSleepMs > 0)
        platform::sleepUntil(m_exchangeStart + (step.passMs + step.intervalSleepMs) * ms);
}

void ECU_Thread::DecodeResponse()
{
    ComPort.StartTimer();
    uint8_t *rx = ComPort.RxBuffer;
    int received = std::clamp(ComPort.RxLength.load(), 0, int(TCOMPortFunc::kBufferSize));
    received = ResponsePendingRule(rx, received, [](const QString &text) {
        if (ECU)
            ECU->SetPanel(2, text);
    });

    if (received >= 3 && rx[1] == 0xF1 && (rx[2] == 0x10 || rx[2] == 0x11)) {
        // Format 80 carries the length in a fourth header byte. Every length
        // taken from the answer is bounded by what actually arrived.
        const int start = rx[0] == 0x80 ? 4 : 3;
        int length = 0;
        if (rx[0] == 0x80)
            length = received > 3 ? rx[3] : 0;
        else if (rx[0] > 0x80)
            length = rx[0] - 0x80;
        length = std::clamp(length, 0, std::max(0, received - start));
        Resp.fill(0);
        std::memcpy(Resp.data(), rx + start, size_t(length));

        const int frameBytes = std::min(start + length + 1, received);
        QByteArray lines = platform::toCp1251(QStringLiteral("Запрос:\t"));
        lines += QByteArray::fromStdString(BytesToHex(ComPort.TxFrame, unsigned(ComPort.TxFrame[0] - 0x80 + 3)));
        lines += platform::toCp1251(QStringLiteral("\nОтвет:\t"));
        lines += QByteArray::fromStdString(BytesToHex(rx, unsigned(frameBytes - 1)));
        const bool identification =
            Resp[0] == 0x5A || (Resp[0] == 0x61 && (Resp[1] == 0xA1 || Resp[1] == 0xA2 || Resp[1] == 0xA3));
        if (identification && length > 2) {
            // The unit's own text, already in the log's code page.
            lines += '\t';
            lines += QByteArray(reinterpret_cast<const char *>(rx + start + 2), length - 2);
        }
        lines += "\n\n";
        LogBytes(lines);

        const int tab = ECU ? ECU->CurrentTab() : -1;
        const int32_t family = ChoiceECUBox ? ChoiceECUBox->EcuFamily : 0;
        if ((tab == 0 || tab == 1) && Resp[0] == 0x61 && Resp[1] == 0x01) {
            if (engine::DecodeLiveRecord(family, Resp, ECU->ParamValue) > 0)
                ECU->RefreshView();
        }
        if ((tab == 0 || tab == 1) && Resp[0] == 0x61 && Resp[1] == 0x03) {
            const int rows = engine::DecodeConverterRecord(family, Resp, engine::ConverterValues());
            if (rows > 0)
                engine::ShowConverterValues(rows);
        }
        // Actuator states (70), trouble codes (58) and identification
        // answers are logged above; their decoders attach here.
    }
    ComPort.ElapsedMs();
}
