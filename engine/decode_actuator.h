// Decoder of the actuator state answer (70 id param state) into what the
// actuator panel shows: the state label and, for a value actuator, the
// slider position. A plain function of the answer bytes.
#pragma once

#include "engine/decode_live.h"

#include <QString>

#include <optional>

namespace engine {

struct ActuatorState {
    std::optional<QString> label; // nothing: the label stays as it is
    std::optional<int> position;  // the slider's new position, for a value actuator
};

inline constexpr char SwitchedOnText[] = "Включено";
inline constexpr char SwitchedOffText[] = "Выключено";

// An answer without its state byte (fewer than 4 bytes arrived), or from a
// family without actuators, changes nothing.
ActuatorState DecodeActuatorState(int32_t family, const RespBytes &resp, int length);

} // namespace engine
