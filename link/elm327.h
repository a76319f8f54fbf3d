// An ELM327-class OBD adapter (a genuine ELM327, its clones, the STN and
// OBDLink chips) behind the link's adapter seam: on a serial port, a
// Bluetooth serial port (/dev/rfcomm*) or a TCP address (Wi-Fi adapters).
//
// The adapter speaks text. The link hands it a request for a unit; the
// adapter addresses the unit by its header (ATSH 81 tt F1), sends the data
// as hex and hands back the frames it prints (headers and checksum on,
// ATH1), no other bytes. Nothing comes back as an echo, and the adapter
// makes the wake-up itself: a StartCommunication becomes ATFI, or on an
// adapter without it the first request after the protocol is closed, and
// the adapter's "BUS INIT: OK" is the unit's acceptance (the adapter keeps
// the unit's own C1 to itself, so the result carries none). A
// response-pending frame (7F xx 78) is counted as on a cable; the adapter
// itself keeps listening for the final answer.
//
// The adapter's own keep-alive is switched off (ATSW00) or, where it cannot
// be, pointed at the unit (ATWM with the unit's header), so it never talks
// to another address: the program's own requests keep the session.
//
// Threads: every exchange runs on the requester's thread, from the AT
// commands to the prompt after the answer; m_io keeps the adapter check's
// probes apart from it, m_mutex guards what interrupt() and the check read.
#pragma once

#include "link/adapter.h"
#include "link/elm327text.h"

#include <QByteArray>
#include <QStringList>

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

    int baud = 0;          // the serial rate it runs at; 0: no ELM327 answered
    int foundBaud = 0;     // the rate it answered at first (its own after a reset)
    QByteArray banner;     // what its reset printed: "ELM327 v1.5"
    int version = 0;       // from the banner: 15 for v1.5
    QByteArray device;     // AT@1; empty when it has none
    QByteArray stn;        // STI: the STN/OBDLink chip; empty when it is not one
    QStringList lacks;     // commands it answered "?" to: "ATFI", "ATWM", ...
    Known fastInit = Known::Unknown; // ATFI, known after the first wake-up
    bool countDigit = false;   // takes the number of answers after a request
    bool echoesAnyway = false; // kept echoing after ATE0
    KeepAlive keepAlive = KeepAlive::Own;
    // The faster forms it took ("ATAL", "ATS0", "ATBRD 500000", "STIP4 0")
    // and those it answered "?" to or failed (the slower form stays).
    QStringList took;
    QStringList refused;

    bool found() const { return baud != 0; }
};


class Elm327 : public Adapter {
public:
    // The most data bytes an ELM327 puts in one K-line request.
    static constexpr int kMaxRequest = 7;
    // The rates ELM327-class adapters come set to, the common one first
    // (some USB clones answer at 500000 alone).
    static constexpr int kSerialRates[] = {38400, 9600, 115200, 57600, 230400, 500000};
    // The rates asked for by the baud-rate handshake, the fastest first:
    // ATBRD's (4000/hh kbaud; an ELM327 takes no more than about 600 kbaud
    // in a row) and an STN chip's STBR.
    static constexpr int kElmFastRates[] = {500000, 230400, 115200};
    static constexpr int kStnFastRates[] = {2000000, 1000000, 500000, 230400, 115200};
    // The gap an STN chip leaves between the bytes it sends (STIP4): none,
    // as the program's own frames go out on a bare cable.
    static constexpr int kStnP4Ms = 0;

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
    // ATFI (or, on an adapter without it, the protocol closed and the next
    // request's own wake-up); its BUS INIT: OK is the unit's acceptance.
    LinkResult wake(uint8_t target, int pulseMs, const StopFn &stop) override;
    LinkResult exchange(uint8_t target, const uint8_t *data, int n, const StopFn &stop) override;
    QByteArray sendOnly(uint8_t target, const uint8_t *data, int n) override;
    void interrupt() override;
    std::string lastError() const override;

    void describe(std::vector<Finding> &out) override;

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
    // One request from the prompt to its answer's frames; collect false:
    // sent, and its answer left to the next request's ReachPrompt.
    LinkResult run(uint8_t target, const uint8_t *data, int n, const StopFn &stop, bool collect);
    // The answer's lines up to the prompt, the requester's stop, or the
    // time the adapter may take; false when the line failed.
    bool awaitAnswer(const StopFn &stop, bool *stopped);
    struct Reply {
        std::vector<elm::Line> lines; // its echo left out
        bool prompt = false;          // it ended with the prompt
        bool has(elm::Line::Kind k) const;
    };

    // With m_io held.
    bool identify(int waitMs);
    bool Configure();
    Reply Command(const QByteArray &command, int timeoutMs);
    bool Write(const QByteArray &text);
    // The faster forms: ATS0 and ATAL are in Configure; these after it.
    bool speedUp();
    enum class RateTry { Taken, Refused, Failed, Lost };
    RateTry tryRate(int rate, bool stn);
    // After a handshake that failed: back at the old rate with the prompt.
    bool resync(int rate, int otherRate);
    // A request that heard nothing at a raised rate: the adapter may have
    // restarted at its own rate (a power dip).
    bool restartedAtOwnRate();
    void noteTook(const QString &what);
    void noteRefused(const QString &what);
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

    // The answer's lines, as they come.
    void take(const std::vector<elm::TextReader::Event> &events);
    bool IsEcho(const elm::Line &line) const;
    void Lose(const std::string &why);
    void Note(const QString &text);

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
    Phase m_phase = Phase::Idle;
    std::vector<QByteArray> m_frames; // the answer's frames, as printed
    bool m_woke = false;              // the answer held BUS INIT: OK
    bool m_lost = false;
    bool m_interrupted = false;
    bool m_answerOver = false; // the request's answer has ended (its prompt came)
    QString m_note;
    std::string m_error;
    ElmIdentity m_id;
};

} // namespace kline
