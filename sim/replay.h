// Any session log of the program replayed as a car: the exchanges a log
// recorded (the "Запрос:" and "Ответ:" lines of LOG/ECU.log, define.log,
// aps6.log, ...) become units that answer each request with the answers
// recorded for it, in recorded order (starting over when they run out),
// timed by the log's "Время обмена:" lines within what ISO 14230 allows
// (replayFrames). So a user's log reproduces their session with no car:
// `kline-sim --replay LOG/ECU.log`.
#pragma once

#include "sim/vehicle.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace sim {

struct RecordedExchange {
    uint8_t target = 0;
    QByteArray request;  // data bytes of the request frame
    QByteArray answer;   // the answer bytes as logged
    int exchangeMs = -1; // -1: the log holds no time for it
};

// The exchanges of a log (Windows-1251 text, CR LF or LF). A log with no
// exchange at all is an error.
std::optional<std::vector<RecordedExchange>> parseSessionLog(const QByteArray &text, ParseError *error = nullptr);

// One unit per address the log talked to. StartCommunication and
// StopCommunication are answered even when the log did not record them
// (the program's logs never do), and any wake-up is taken.
VehicleDesc replayVehicle(const std::vector<RecordedExchange> &exchanges);

// ISO 14230 P2, the unit's silence from the end of a request to its
// answer, and its extended maximum after a response-pending frame.
inline constexpr int kP2MinMs = 25;
inline constexpr int kP2MaxMs = 50;
inline constexpr int kP2ExtendedMaxMs = 5000;
// The latest a replayed answer starts: a tester that waits P2 max for the
// first byte has it then, with its byte time and a pty's delivery (a few
// ms on a loaded machine) counted.
inline constexpr int kReplayLatestMs = kP2MaxMs - 5;

// The unit's share of a recorded exchange time: what is left of it after
// the link's own share (the request and answer bytes on the wire, the
// 20 ms of quiet that ends an answer), never below 0; -1 when the log holds
// no time.
int replayDelayMs(int exchangeMs, int requestBytes, int answerBytes);

// A logged answer as the unit gives it again: after its recorded delay
// kept within P2 min..kReplayLatestMs (a delay -1 gives P2 min). The log's
// timing is coarse (the link's fixed waits and its 20 ms polls are in it),
// so a longer delay alone proves nothing. Only when the log holds a
// response-pending frame before the answer and the delay is longer than P2
// max did the unit answer later: the pending frame comes after P2 min, and
// the rest of the delay is spread over the gaps after each pending frame
// (each within P2 min..P2 extended max).
std::vector<AnswerFrame> replayFrames(const QByteArray &answer, int delayMs);

} // namespace sim
