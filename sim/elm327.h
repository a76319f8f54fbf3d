// An emulated ELM327-class OBD adapter in front of the simulated K-line:
// the program's serial line on one side (text commands in, text answers
// out, paced at the adapter's serial rate), a K-line (sim::SimLine with its
// vehicle) on the other. Tests attach it in-process; kline-sim --elm327
// serves it on a pty.
//
// What it does, as an ELM327 does it for KWP2000 on the K-line:
//   ATZ, ATWS       reset: echo on, headers off, automatic protocol, header
//                   C1 33 F1, keep-alive every 2.92 s (ATSW92) with C1 33 F1
//                   3E, time-out 200 ms (ATST32); prints its banner
//   ATI, AT@1, STI  banner, device description, the STN chip (or "?")
//   ATE, ATL, ATS, ATH 0/1, ATAT, ATIB, ATSP/ATSPA, ATSH xx yy zz, ATST xx,
//   ATSW xx, ATWM ..., ATPC, ATDP, ATDPN, ATRV
//   ATAL, ATNM      long messages allowed, or the seven data bytes of OBD:
//                   with ATNM (the default) an answer frame of more than
//                   seven data bytes is cut there (no checksum printed)
//   ATBRD hh        the serial rate 4000/hh kbaud by the sheet's handshake:
//                   "OK" at the old rate (no prompt), the new rate, a
//                   pause of ATBRT (75 ms), its ID at the new rate, then a
//                   CR from the host within ATBRT keeps the rate ("OK" and
//                   the prompt), anything else goes back to the old one
//                   (and a prompt there). A rate above what its serial
//                   circuit holds prints its ID garbled and never hears
//                   the CR. ATZ goes back to its default rate; ATWS keeps.
//   STI, STBR rate, STIP4 ms   the STN chip: its ID, the rate by the same
//                   handshake, the gap between the bytes it transmits
//   STSBR rate      the rate switched after "OK", with no handshake
//   ATFI            fast init (25 ms low, 25 ms high, StartCommunication
//                   with the header's addresses): "BUS INIT: OK" or
//                   "BUS INIT: ERROR"; protocol 5 only
//   hex data [n]    a request (at most 7 bytes) framed with the header, the
//                   length put into the format byte. An automatic protocol
//                   prints "SEARCHING..." and wakes the unit (or says
//                   "UNABLE TO CONNECT"); protocol 5 with the bus asleep
//                   prints "BUS INIT: OK" (a fast init prints no dots;
//                   protocols 3 and 4, the 5-baud inits, "BUS INIT: ...
//                   ERROR": the simulated units wake only by the fast
//                   init). Every frame of the answer is one line (headers
//                   and checksum with ATH1; a wrong checksum adds
//                   "<DATA ERROR"); a response-pending frame (7F xx 78) is
//                   printed and the wait for the final answer starts anew
//                   up to P2* (5 s); otherwise the wait ends ATST after the
//                   last frame, or at once when n answers came; nothing at
//                   all is "NO DATA". A byte from the host while it waits
//                   stops it ("STOPPED").
//   anything else   "?"; a bare CR repeats the last command
// Each answer ends with an empty line and the prompt '>'. While the bus is
// up and idle, the keep-alive message goes out every ATSW period (ATSW00:
// never).
//
// Timing, as the adapters have it: every character to and from the host
// takes its time at the serial rate in force (10 bits); the bytes it
// transmits on the K-line are spaced by its P4 (about 5 ms on an ELM327);
// an answer frame is printed once it has come whole, line by line as the
// frames come.
//
// Models: genuine() (v2.1, everything), clone() (a v1.5 clone that answers
// "?" to ATFI, ATWM and ATBRD), usb500k() (a USB clone fixed at 500000 baud
// that says nothing until it has been asked ATI), stn() (an STN chip:
// STI, STBR, STIP4). Faults switch on at run time.
#pragma once

#include "platform/serialline.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace sim {

struct ElmModel {
    QByteArray banner = "ELM327 v2.1";
    QByteArray device = "OBDII to RS232 Interpreter"; // AT@1
    QByteArray stn;                                   // STI; empty: not an STN chip ("?" to ST commands)
    std::set<QByteArray> missing;                     // AT commands it answers "?" to: "FI", "WM", "BRD"
    int serialBaud = 38400;                           // its rate after power-up; at another it hears nothing
    int maxBaud = 500000;                             // the fastest its serial circuit holds
    int p4Ms = 5;                                     // between the bytes it transmits on the K-line
    bool silentUntilAti = false;                      // says nothing before the first ATI
    int resetMs = 200;                                 // ATZ

    static ElmModel genuine() { return {}; }
    static ElmModel clone();
    static ElmModel usb500k();
    static ElmModel stnChip();
};

struct ElmFaults {
    bool garbage = false;    // random bytes instead of every answer, and no prompt
    bool mute = false;       // takes commands, answers nothing at all
    bool echoAlways = false; // ATE0 does not switch the echo off
    QByteArray instead;      // printed instead of every answer to a request or ATFI ("BUFFER FULL", ...)
    enum class RateId { Sent, None, Garbled };
    RateId rateId = RateId::Sent; // after OK to ATBRD/STBR: its ID at the new rate, nothing, or noise
};

class Elm327Line : public platform::SerialLine {
public:
    Elm327Line(std::unique_ptr<platform::SerialLine> kline, ElmModel model = ElmModel::genuine());
    ~Elm327Line() override;
    Elm327Line(const Elm327Line &) = delete;
    Elm327Line &operator=(const Elm327Line &) = delete;

    bool readSettings() override;
    bool applySettings(int baud) override; // the host's serial rate
    bool applyTimeouts(int) override { return true; }
    bool setBreak(bool) override { return true; }
    bool discard() override;
    Wait waitReadable(int timeoutMs) override;
    int queued() override;
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs = 1000) override;
    int write(const uint8_t *buf, int n, int timeoutMs) override;
    void interrupt() override;
    std::string lastError() const override;

    platform::SerialLine *kline() const { return m_kline.get(); }
    void setFaults(const ElmFaults &f);
    // A power dip: it restarts with its defaults and prints its banner.
    void restart();
    // Every command line it took, as it came (for tests).
    std::vector<QByteArray> commands() const;
    // The serial rate it runs at now.
    int rate() const;

private:
    struct Timed {
        int64_t at;
        uint8_t value;
    };
    struct State {
        bool echo = true;
        bool linefeeds = false;
        bool spaces = true;
        bool headers = false;
        char protocol = '0'; // '0': automatic
        bool autoProtocol = true;
        uint8_t header[3] = {0xC1, 0x33, 0xF1};
        int timeoutUnits = 0x32; // 4 ms each
        int keepAliveUnits = 0x92; // 20 ms each; 0: none
        QByteArray keepAlive = QByteArray::fromHex("C133F13E");
        bool busUp = false;
        bool allowLong = false;
        int rateWindowUnits = 0x12; // ATBRT: 4.096 ms each, 75 ms
    };
    using Lock = std::unique_lock<std::mutex>;

    void Run();
    // The device thread's steps; called without m_mutex unless named Locked.
    // execute() prints as it goes; the others hand back what they print
    // last, before the prompt.
    void execute(const QByteArray &command);
    QByteArray AtCommand(const QByteArray &cmd);
    QByteArray stCommand(const QByteArray &cmd);
    QByteArray ObdRequest(const QByteArray &digits);
    // The handshake of ATBRD and STBR; prints all of it, the prompt too.
    void switchRate(int rate);
    // Waits until everything printed so far has left at the current rate.
    void drain();
    bool FastInit();
    // Sends a frame on the K-line and reads its echo back.
    bool SendFrame(const QByteArray &frame);
    // Prints the frames of an answer as they come whole; the lines printed.
    int answer(int wanted, bool *stopped);
    QByteArray FrameLine(const QByteArray &bytes, bool badSum) const;
    void KeepAlive();
    bool HostWaiting();
    void Output(const QByteArray &text);
    QByteArray Lines(std::initializer_list<QByteArray> lines) const;
    QByteArray promptText() const;
    int64_t charNsLocked() const;

    const std::unique_ptr<platform::SerialLine> m_kline;
    const ElmModel m_model;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Timed> m_in;  // host bytes, when they have come in full
    std::deque<Timed> m_out; // answer bytes, when the host may read them
    int64_t m_outFree = 0;
    int m_hostBaud = 38400;
    int m_rate = 38400;   // the adapter's own serial rate
    bool m_asked = false; // an ATI came (silentUntilAti)
    bool m_interrupted = false;
    bool m_quit = false;
    bool m_restart = false;
    ElmFaults m_faults;
    std::vector<QByteArray> m_commands;
    std::string m_lastError;

    // The device thread's own.
    State m_state;
    QByteArray m_line;     // the command being typed
    QByteArray m_last;     // the last command, for a bare CR
    int m_p4Ms = 5;
    int64_t m_idleSince = 0;
    std::mt19937 m_rng{327};
    std::thread m_thread;
};

} // namespace sim
