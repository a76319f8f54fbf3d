// Any session log of the program replayed as a car: the exchanges a log
// recorded (the "Запрос:" and "Ответ:" lines of LOG/ECU.log, define.log,
// aps6.log, ...) become units that answer each request with the answers
// recorded for it, in recorded order (starting over when they run out),
// after the time the log's "Время обмена:" lines allow. So a user's log
// reproduces their session with no car: `kline-sim --replay LOG/ECU.log`.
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

// The unit's answer delay for a recorded exchange time: what is left of it
// after the link's own share (the request and answer bytes on the wire, the
// 20 ms of quiet that ends an answer), never less than 5 ms; 25 ms when the
// log holds no time.
int replayP2Ms(int exchangeMs, int requestBytes, int answerBytes);

} // namespace sim
