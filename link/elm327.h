// An ELM327-class OBD adapter (a genuine ELM327, its clones, the STN and
// OBDLink chips) behind the link's adapter seam: on a serial port, a
// Bluetooth serial port (/dev/rfcomm*) or a TCP address (Wi-Fi adapters).
//
// The adapter speaks text. The link hands it a KWP2000 frame; the adapter
// addresses the unit with the frame's header (ATSH 81 tt F1), sends the
// frame's data as hex and turns the lines that come back (headers and
// checksum on, ATH1) into the unit's frame bytes, which the link's answer
// reader reads as from a cable. Nothing comes back as an echo, and the
// adapter makes the wake-up itself: a StartCommunication becomes ATFI, or
// on an adapter without it the first request after the protocol is closed,
// and the adapter's "BUS INIT: OK" is the unit's acceptance (the adapter
// keeps the unit's own C1 to itself; the link is handed C1 EF 8F). A
// response-pending frame (7F xx 78) is shown like any frame; the adapter
// itself keeps listening for the final answer.
//
// The adapter's own keep-alive is switched off (ATSW00) or, where it cannot
// be, pointed at the unit (ATWM with the unit's header), so it never talks
// to another address: the program's own requests keep the session.
//
// Threads: send() runs on the link's writer and owns the line while it
// sets the adapter up for the request; the reader's waitReadable()/read()
// read the answer's lines. One lock (m_io) lets only one of them talk to
// the line at a time; the answer's bytes are handed over under m_mutex.
#pragma once

#include "link/adapter.h"
#include "link/elm327text.h"

#include <QByteArray>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kline {

// What the set-up and the wake-ups found out about the adapter: what the
// adapter check reports.
struct ElmIdentity {
    enum class Known { Unknown, Yes, No };
    enum class KeepAlive {
        Off,    // ATSW00 took
        AtUnit, // ATWM: its keep-alive goes to the unit being talked to
        Own,    // neither took: it keeps its own keep-alive (to another address)
    };

    int baud = 0;          // the serial rate it answered at; 0: no ELM327 answered
    QByteArray banner;     // what ATZ printed: "ELM327 v1.5"
    int version = 0;       // from the banner: 15 for v1.5
    QByteArray device;     // AT@1; empty when it has none
    QByteArray stn;        // STI: the STN/OBDLink chip; empty when it is not one
    QStringList lacks;     // commands it answered "?" to: "ATFI", "ATWM", ...
    Known fastInit = Known::Unknown; // ATFI, known after the first wake-up
    bool countDigit = false;   // takes the number of answers after a request
    bool echoesAnyway = false; // kept echoing after ATE0
    KeepAlive keepAlive = KeepAlive::Own;

    bool found() const { return baud != 0; }
};


class Elm327 : public Adapter {
public:
    // The most data bytes an ELM327 puts in one K-line request.
    static constexpr int kMaxRequest = 7;
    // The rates ELM327-class adapters come set to, the common one first.
    static constexpr int kSerialRates[] = {38400, 9600, 115200, 57600};

    // The notes of the link's results (note()).
    static const QString kTooLong;     // a request longer than kMaxRequest
    static const QString kRefused;     // "?" to a request
    static const QString kStopped;     // it stopped answering: the session ends as with a lost cable
    static const QString kRestarted;   // it restarted by itself (a banner, LV RESET)

    explicit Elm327(std::unique_ptr<platform::SerialLine> line);
    ~Elm327() override;

    // The serial rate is the adapter's own (baud is the K-line's, ATIB10);
    // then it is identified and set up. NotRecognised when nothing on the
    // line answers as an ELM327 does.
    Setup setUp(int baud, int interByteMs) override;
    AdapterTraits traits() const override;
    bool setBreak(bool) override { return true; } // it wakes the unit itself
    // Drops the answer bytes not read yet; lines of an answer still coming
    // are read and dropped before the next request.
    bool discard() override;
    int send(const uint8_t *frame, int n, int timeoutMs) override;
    Wait waitReadable(int timeoutMs) override;
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs) override;
    void interrupt() override;
    std::string lastError() const override;
    QString note() const override;
    bool answerOver() const override;

    ElmIdentity identity() const;
    // Whether it has ATFI, asked outright rather than at the first wake-up
    // (for the adapter check).
    void ProbeFastInit();

private:
    enum class Phase {
        Idle,      // at the prompt
        Answering, // the lines of the request's answer are coming
        Stale,     // an answer nobody reads any more is still coming
    };
    struct Reply {
        std::vector<elm::Line> lines; // its echo left out
        bool prompt = false;          // it ended with the prompt
        bool has(elm::Line::Kind k) const;
    };

    // With m_io held.
    bool Identify();
    bool Configure();
    Reply Command(const QByteArray &command, int timeoutMs);
    bool Write(const QByteArray &text);
    // Reads what the line has within waitMs and hands the lines on; false
    // when the line failed.
    bool Pump(int waitMs, std::vector<elm::TextReader::Event> *events);
    bool ReachPrompt();
    bool SetHeader(uint8_t format, uint8_t target);
    bool SetTimeout(int ms);
    int AnswerTimeoutMs() const;
    bool Wake();
    bool Request(const uint8_t *data, int n);
    void Lacks(const QByteArray &command);

    // The answer's lines, as they come (m_io held).
    void Take(const std::vector<elm::TextReader::Event> &events);
    bool IsEcho(const elm::Line &line) const;
    void Lose(const std::string &why);
    void Note(const QString &text);
    // A request it will not send: said, and its answer over at once.
    void Unsent(const QString &why);

    const std::unique_ptr<platform::SerialLine> m_line;
    std::mutex m_io;
    elm::TextReader m_reader;           // m_io
    QByteArray m_lastCommand;           // m_io: to tell its echo
    bool m_echoOff = false;             // m_io: ATE0 was sent
    bool m_configured = false;          // m_io
    int m_header = -1;                  // m_io: the target the header names
    int m_timeoutMs = -1;               // m_io: the ATST in force
    bool m_initAnswer = false;          // m_io: the answer is the wake-up's
    bool m_countSent = false;           // m_io: the request carried the count digit
    int m_noiseAnswers = 0;             // m_io: answers in a row of nothing but noise
    bool m_answerHeard = false;         // m_io: the answer held a line the adapter prints
    bool m_resetPrompt = false;         // m_io: a banner came; the next prompt is the reset's

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Phase m_phase = Phase::Idle;
    std::deque<uint8_t> m_bytes;        // the answer's bytes for the reader
    bool m_lost = false;
    bool m_interrupted = false;
    bool m_answerOver = false; // the request's answer has ended (its prompt came)
    QString m_note;
    std::string m_error;
    ElmIdentity m_id;
};

} // namespace kline
