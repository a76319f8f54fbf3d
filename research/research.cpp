#include "research/research.h"

#include "link/hex.h"
#include "platform/timing.h"
#include "research/kwpform.h"

#include <algorithm>
#include <cstring>

const QString Research::kRequestPrefix = QStringLiteral("Запрос : ");
const QString Research::kAnswerPrefix = QStringLiteral("Ответ   : ");
const QString Research::kBadArguments = QStringLiteral("Неверные аргументы сообщения");
const QString Research::kNoAnswer = QStringLiteral("Нет ответа (неправильная команда)");
const QString Research::kFinished = QStringLiteral("Процесс закончен");

QString AnswerHex(const uint8_t *rx, int received)
{
    received = std::clamp(received, 0, TCOMPortFunc::kBufferSize);
    if (received == 0)
        return {};
    // Format byte 80 carries the length in byte 3, so the frame is four
    // header bytes, the data and the checksum; otherwise the length sits in
    // the format byte's low bits behind a three-byte header.
    int frame = 0;
    if (rx[0] == 0x80)
        frame = received > 3 ? rx[3] + 5 : 0;
    else if (rx[0] > 0x80)
        frame = rx[0] - 0x80 + 4;
    if (frame <= 0 || frame > received)
        frame = received;
    return BytesToHexQ(rx, unsigned(frame - 1));
}

void UpdateLog(const QPointer<TKWPForm> &form, const std::function<void(TKWPForm &)> &fn)
{
    platform::Worker::Synchronize([&form, &fn] {
        if (form)
            fn(*form);
    });
}

Research::Research(const ResearchInput &input, TKWPForm *form) : m_input(input), m_form(form) {}

void Research::Log(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    UpdateLog(m_form, [&lines](TKWPForm &f) {
        for (const QString &line : lines)
            f.AddLine(line);
    });
}

void Research::Exchange(const std::array<uint8_t, TCOMPortFunc::kRequestSize> &request, bool logMissing)
{
    std::memcpy(ComPort.RequestData, request.data(), sizeof ComPort.RequestData);
    ComPort.Discard();
    // A typed StartCommunication gets the wake-up pulse of the settings: with
    // no length the break would be too short for any unit to notice.
    const int pulse = request[0] == 0x81 ? ComPort.Settings().wakeUpMs : 0;
    ComPort.SendRequest(m_input.address, pulse, m_input.count);

    LinkGuard guard(LinkLock);
    if (!LinkReader || LinkReader->AnswerOK != 1) {
        if (logMissing)
            Log({kNoAnswer});
        return;
    }
    // The pause runs from the end of the answer to the next request and
    // includes the logging.
    ComPort.StartTimer();
    const uint8_t *rx = ComPort.RxBuffer;
    const int received = ComPort.RxLength;
    // With a separate length byte the response identifier moves one on.
    const int sid = rx[0] == 0x80 ? 4 : 3;
    const QString requestLine = kRequestPrefix + BytesToHexQ(ComPort.TxFrame, unsigned(m_input.count + 3));
    if (rx[1] == 0xF1 && rx[sid] != 0x7F)
        Log({requestLine, kAnswerPrefix + AnswerHex(rx, received)});
    else if (rx[1] == 0xF1 && rx[sid] == 0x7F && rx[sid + 2] == 0x12)
        Log({requestLine, kBadArguments});

    ComPort.ElapsedMs();
    const int interval = ComPort.Settings().requestInterval;
    if (interval > ComPort.LastElapsed)
        platform::sleepMs(int(interval - ComPort.LastElapsed));
}

void Research::run()
{
    std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
    ComPort.OpenPort();
    // A refused open (another worker holds the port) must leave that port alone.
    const int handle = ComPort.OpenedHandle();
    if (handle == 0)
        return;

    if (SleepOrStop(200)) {
        ComPort.ClosePort(handle);
        return;
    }
    if (m_input.init) {
        ComPort.StartCommunication(m_input.address);
        bool echoed = false;
        {
            LinkGuard guard(LinkLock);
            echoed = LinkReader && LinkReader->EchoOK == 1;
        }
        // No echo: no adapter on the line; the link has said so already.
        if (!echoed) {
            ComPort.ClosePort(handle);
            return;
        }
    }

    std::array<uint8_t, TCOMPortFunc::kRequestSize> request = m_input.data;
    if (m_input.iterationIndex > 0) {
        uint8_t &stepped = request[size_t(m_input.iterationIndex - 1)];
        // FF is never sent: it ends the walk, so a byte typed as FF sends nothing.
        while (stepped != 0xFF && !Terminated()) {
            Exchange(request, false);
            ++stepped;
        }
    } else if (m_input.loop) {
        while (!Terminated())
            Exchange(request, true);
    } else {
        Exchange(request, true);
    }

    if (ComPort.LinkUp == 1 && m_input.init) {
        std::memset(ComPort.RequestData, 0, sizeof ComPort.RequestData);
        ComPort.RequestData[0] = 0x82;
        ComPort.Discard();
        ComPort.SendRequest(m_input.address, 0, 1);
        platform::sleepMs(200);
    }
    Log({kFinished});
    ComPort.ClosePort(handle);
}
