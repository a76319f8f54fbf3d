// The request explorer's worker: sends the user's request to the chosen
// unit once, endlessly, or with one byte stepped through its values, and
// writes every exchange into the research dialog's log.
#pragma once

#include "link/comport.h"
#include "link/session.h"
#include "research/researchinput.h"

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "research/researchview.h"

class Research : public Session {
    Q_OBJECT
public:
    // view: the dialog; it outlives the worker (a change posted to a view
    // that is gone is dropped).
    Research(TCOMPortFunc &link, const ResearchInput &input, ResearchView *view);

    static const QString kRequestPrefix;  // "Запрос : "
    static const QString kAnswerPrefix;   // "Ответ   : "
    static const QString kBadArguments;   // negative answer 12
    static const QString kNoAnswer;
    static const QString kFinished;

protected:
    void run() override;

private:
    // One request; false when the run must end: the adapter handed nothing
    // back (it is gone, and the user has been told), or a stop came first.
    bool Exchange(const std::array<uint8_t, TCOMPortFunc::kRequestSize> &request, bool logMissing);
    void Log(const QStringList &lines);

    const ResearchInput m_input;
    ResearchView *const m_view;
};

// The hex text of the first answer frame at the head of bytes (an answer
// as it came), as the log shows it: header, data and checksum, two
// lower-case digits and a blank a byte. A frame cut short prints what came,
// and a head that is no KWP2000 format byte prints everything received.
QString AnswerHex(const QByteArray &bytes);

