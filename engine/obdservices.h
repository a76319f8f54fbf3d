// The generic OBD-II services besides the live values, as plain functions
// of the answer bytes: readiness (PIDs 01 and 41), the trouble codes of
// services 03, 07 and 0A, the freeze frame's code (02 02), and the vehicle
// information of service 09 that comes over several frames (VIN,
// calibration ids, CVN). Each takes an answer's data from its response
// identifier on (43 ..., 49 02 01 ...), n bytes of it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace obd {

// One unit's answer frame: its sender and its data (service byte first).
struct EcuFrame {
    uint8_t ecu = 0;
    QByteArray data;
};

// Splits the bytes of one functional exchange (the answer and what was
// gathered after it) into frames by sender. Response-pending frames are
// dropped; a frame cut short or with a bad sum is skipped and counted in
// *garbled, and so is everything after bytes no frame explains.
std::vector<EcuFrame> splitAnswers(const QByteArray &bytes, int *garbled);

// ---------------------------------------------------------------- readiness

struct Monitor {
    const char *name; // UTF-8
    bool supported = false;
    bool complete = false;
    QString nameText() const { return QString::fromUtf8(name); }
    // "готов", "не готов", "не поддерживается"
    QString stateText() const;
    // "complete", "incomplete", "unsupported": the tool's JSON words.
    const char *stateWord() const;
};

struct Readiness {
    bool mil = false;              // the malfunction lamp is commanded on (01 only)
    int codeCount = 0;             // confirmed emission codes (01 only)
    bool diesel = false;           // compression ignition: the other set of monitors
    bool thisCycle = false;        // read from 41 (this drive cycle), else 01 (since the codes were cleared)
    std::vector<Monitor> monitors; // the three continuous ones, then the eight of the engine's kind
};

// From the four data bytes of PID 01 or 41 (those after the PID);
// nothing when fewer arrived.
std::optional<Readiness> decodeReadiness(uint8_t pid, const uint8_t *data, int n);

// ---------------------------------------------------------------- codes

enum class CodeStatus { Stored, Pending, Permanent };
// "stored", "pending", "permanent"
const char *statusWord(CodeStatus status);
// "сохранённый", "неподтверждённый", "постоянный"
QString statusText(CodeStatus status);
// The service that reads codes of that status: 03, 07, 0A.
uint8_t codeService(CodeStatus status);

// "P0301" from the two bytes J1979 packs a code into (the letter in the top
// two bits of the first).
QString codeText(uint8_t hi, uint8_t lo);

// The codes of one answer of service 03, 07 or 0A: 43|47|4A, then two bytes
// a code; the pairs 00 00 that pad a frame are no code. A byte left alone at
// the end is no code either. Nothing when the answer is not of that
// service.
std::optional<QStringList> decodeCodes(CodeStatus status, const uint8_t *data, int n);

// The code that stored the freeze frame: 42 02 frame A B. Empty when the
// unit stored none (00 00); nothing when the answer is not one.
std::optional<QString> decodeFreezeCode(const uint8_t *data, int n);

// ---------------------------------------------------------------- service 09

// Vehicle information that comes a few bytes a frame: 49 type number, then
// four bytes; the numbers run 1, 2, ... with no gap.
enum class InfoType : uint8_t { Vin = 0x02, CalibrationIds = 0x04, Cvn = 0x06 };

struct InfoResult {
    bool ok = false;
    QString error;     // why nothing was made of the frames, in the user's words
    QByteArray bytes;  // the frames' data in order
    QString vin;       // Vin
    QStringList texts; // CalibrationIds: one a 16-byte slot; Cvn: eight hex digits each
};

// Joins the answers to one request of service 09 (each from 49 on, as they
// came); `expected` is the frame count the unit gave for it (01, 03, 05:
// the count request) or 0 when unknown. A frame missing, repeated or out of
// order, or one of another type, fails the whole answer with a text that
// names it.
InfoResult joinInfo(InfoType type, const std::vector<QByteArray> &frames, int expected = 0);

} // namespace obd
