// How configuration detection reads the units' answers: the engine type
// from its firmware text, the climate, steering, airbag and immobilizer
// types, and the decoding of one exchange into log text and findings.
// Nothing here touches the link or a widget, so every rule can be checked
// on bytes alone.
#pragma once

#include "detect/configuration.h"
#include "link/frame.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace detect {

// Type text of an engine unit from its firmware text (answer 5A 9A, the
// bytes from Resp[2] up to the first zero). Empty when no rule of the
// text's branch matches: the controller label then keeps what it shows.
QString EngineTypeText(const QByteArray &firmware);

// Climate unit by the byte Resp[4] of its 5A 80 answer.
struct ClimateType {
    QString partNumber; // empty for an unknown byte: the label keeps its text
    QString type;
};
ClimateType ClimateTypeOf(uint8_t code);

// Steering units at 0x30 and 0x60, by Resp[17].
QString SteeringTypeOf(uint8_t code);
// Steering unit at 0x04, by Resp[17].
QString MandoTypeOf(uint8_t code);

// Airbag unit (61 80 from 0x2C). resp is the zero-filled 255-byte work copy;
// channels is what the airbag type label showed before.
struct AirbagType {
    QString partNumber; // the unit's number
    QString channels;   // its type
};
AirbagType AirbagTypeOf(const uint8_t *resp, const QString &channels);

// The immobilizer's type from the plain 1A 80 exchange at 0xC0: "АПС6.1"
// when its identification starts with 'I', "АПС6" for any other
// identification, empty when no identification came back at all.
QString ImmobilizerTypeOf(bool answered, const kwp::Answer &answer);

// The text of at most width bytes from data[from], ending at the first zero
// byte and never past size (Windows-1251). width < 0 means no limit.
QString TextAt(const uint8_t *data, int size, int from, int width = -1);

// One text detection read of a unit.
struct Finding {
    Slot slot;
    QString text;
    bool operator==(const Finding &) const = default;
};

// Decodes the answers of one detection run. It remembers what it found so
// rules that depend on a text found before (the airbag's channel pair)
// see the text the window shows.
class DetectionDecoder {
public:
    static constexpr int kBufferSize = 255;

    struct Outcome {
        bool taken = false;  // the answer passed the address checks and was logged
        bool linkUp = false; // a C1 answer
        QByteArray log;      // Windows-1251, '\n' line ends
        std::vector<Finding> findings; // in the order the window must see them
        // A negative answer's text, for the status the session shows.
        std::optional<QString> negative;
    };

    // An answer as the link read it (its pending frames skipped and shown
    // where the caller shows them). tx is the request frame, frameLength
    // bytes long.
    Outcome Decode(uint8_t target, const kwp::Answer &answer, const uint8_t *tx, int frameLength);

    // What the decoder last found for a slot (empty when nothing).
    QString current(Slot slot) const;
    void Reset() { m_current.clear(); }

private:
    void write(Outcome &o, Slot slot, const QString &text);
    void Identification(Outcome &o, uint8_t target, const uint8_t *resp, int size);
    void Data(Outcome &o, uint8_t target, const uint8_t *resp, int size);

    std::map<Slot, QString> m_current;
};

} // namespace detect
