// How the text an ELM327-class adapter sends is read. The adapter answers
// every command with lines ended by CR (CR LF with linefeeds on) and then
// its prompt '>'; a unit's frame is a line of hex bytes (with headers on:
// format, target, source, data and the checksum, just as they were on the
// K-line). Everything else is the adapter's own word: OK, ?, NO DATA, BUS
// INIT, SEARCHING... and its errors.
//
// The adapter is a device outside the program and may send anything: the
// reader keeps at most kMaxLine bytes of a line (the rest of an overlong
// line is dropped and the line is never taken for a frame), a frame is at
// most kMaxFrameBytes, and a line with a byte no adapter prints is noise.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace elm {

// A frame of 260 bytes printed with spaces takes 779 characters.
inline constexpr int kMaxLine = 1024;
inline constexpr int kMaxFrameBytes = 260;

struct Line {
    enum class Kind {
        Frame,         // hex bytes: what the unit sent
        Ok,            // "OK"
        Refused,       // "?": a command it does not know, a request it will not send
        NoData,        // "NO DATA": nothing came within the adapter's time-out
        BusInitOk,     // "BUS INIT: OK" (fast init), "BUS INIT: ...OK" (5-baud init)
        BusInitFailed, // "BUS INIT: ...ERROR"
        Searching,     // "SEARCHING...": the adapter looks for the protocol itself
        Fault,         // an error of its own: BUFFER FULL, CAN ERROR, STOPPED, UNABLE TO CONNECT, ...
        Banner,        // "ELM327 v1.5", "STN1110 ...", "OBDLink ...": what ATZ and ATI print (after a reset, too)
        Text,          // anything else: a description, an echo, noise
    };
    Kind kind = Kind::Text;
    QByteArray text;        // the line, trimmed; printable ASCII only
    QByteArray bytes;       // Frame: the bytes
    bool dataError = false; // Frame: "<DATA ERROR" followed it (the adapter found the checksum wrong)
};

// One line as the reader handed it over (without its line end).
// truncated: the reader dropped the end of an overlong line.
Line ParseLine(const QByteArray &raw, bool truncated = false);

// Splits the adapter's bytes into lines and prompts, in order, across
// reads. NUL bytes (some adapters send them after a reset) are dropped.
class TextReader {
public:
    struct Event {
        bool prompt = false;    // '>': the adapter waits for the next command
        QByteArray line;        // else a line, not empty, at most kMaxLine bytes
        bool truncated = false; // the line was longer than kMaxLine
    };
    void feed(const uint8_t *bytes, int n, std::vector<Event> *out);
    // Forgets an unfinished line.
    void reset();
    // Bytes of an unfinished line held now.
    int pending() const { return int(m_line.size()); }

private:
    void endLine(std::vector<Event> *out);
    QByteArray m_line;
    bool m_truncated = false;
};

// The response-count digit and the request's hex as the adapter takes
// them: "21 01" and, with count >= 1, " 1" after it.
QByteArray RequestText(const uint8_t *data, int n, int count);

// The version in a banner ("ELM327 v1.5" -> 15, "v2.1" -> 21); 0 when it
// names none.
int BannerVersion(const QByteArray &banner);

} // namespace elm
