#include "research/research.h"

#include "link/frame.h"
#include "link/hex.h"
#include "platform/timing.h"

#include <algorithm>
#include <cstring>

const QString Research::kRequestPrefix = QStringLiteral("Запрос : ");
const QString Research::kAnswerPrefix = QStringLiteral("Ответ   : ");
const QString Research::kBadArguments = QStringLiteral("Неверные аргументы сообщения");
const QString Research::kNoAnswer = QStringLiteral("Нет ответа (неправильная команда)");
const QString Research::kFinished = QStringLiteral("Процесс закончен");

QString AnswerHex(const QByteArray &bytes)
{
    const auto *rx = reinterpret_cast<const uint8_t *>(bytes.constData());
    const int received = std::min(int(bytes.size()), kwp::kMaxFrame);
    if (received == 0)
        return {};
    // The first frame as far as it came; a head that is no frame at all is
    // printed whole.
    const kwp::FrameView f = kwp::SplitFrame(rx, received);
    return BytesToHexQ(rx, unsigned((f.kwpFormat ? f.frameBytes : received) - 1));
}

Research::Research(TCOMPortFunc &link, const ResearchInput &input, ResearchView *view)
    : Session(link, view, QStringLiteral("исследование протокола")), m_input(input), m_view(view)
{}

void Research::Log(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    Post([view = m_view, lines] {
        for (const QString &line : lines)
            view->AddLine(line);
    });
}

bool Research::Exchange(const std::array<uint8_t, TCOMPortFunc::kRequestSize> &request, bool logMissing)
{
    auto show = [this](kwp::Answer &answer) {
        const QByteArray &frame = SentFrame();
        const QString requestLine =
            kRequestPrefix + BytesToHexQ(reinterpret_cast<const uint8_t *>(frame.constData()), unsigned(frame.size() - 1));
        if (!answer.forTester)
            return;
        if (answer.sid() != 0x7F)
            Log({requestLine, kAnswerPrefix + AnswerHex(LastResult().received)});
        else if (answer.Resp[2] == 0x12)
            Log({requestLine, kBadArguments});
    };
    // The pause runs from the end of the answer to the next request and
    // includes the logging.
    const Exchanged x =
        Session::Exchange(m_input.address, request.data(), m_input.count, show,
                          HoldAfterDecoding([this] { return this->link().Settings().requestInterval; }));
    // A request a stop cut short says nothing about the unit.
    if (!x.sent || x.link.status == LinkResult::Status::Stopped)
        return false;
    if (!x.link.heard() && logMissing)
        Log({kNoAnswer});
    return x.link.echo;
}

void Research::run()
{
    // A unit that refuses the session is still explored: only a line
    // without an adapter ends it. A refused open (another worker holds the
    // port) leaves that port alone.
    StartStep step{.needsUnit = false};
    if (m_input.init)
        step.target = m_input.address;
    if (!beginSession(step)) {
        endSession();
        return;
    }

    std::array<uint8_t, TCOMPortFunc::kRequestSize> request = m_input.data;
    if (m_input.iterationIndex > 0) {
        uint8_t &stepped = request[size_t(m_input.iterationIndex - 1)];
        // FF is never sent: it ends the walk, so a byte typed as FF sends nothing.
        while (stepped != 0xFF && !Terminated()) {
            if (!Exchange(request, false))
                break;
            ++stepped;
        }
    } else if (m_input.loop) {
        // Without an echo the adapter is gone: every further request would
        // only say so again.
        while (!Terminated() && Exchange(request, true)) {
        }
    } else {
        Exchange(request, true);
    }

    if (link().LinkUp == 1 && m_input.init) {
        SendOnly(m_input.address, {0x82});
        platform::sleepMs(200);
    }
    Log({kFinished});
    endSession();
}
