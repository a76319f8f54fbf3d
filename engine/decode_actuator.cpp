/*
 * Turns an actuator answer into the panel's label and slider position, after checking that the
 * catalogue lists actuators for the family.
 */
#include "engine/decode_actuator.h"

#include "engine/catalogue.h"

namespace engine {

ActuatorState DecodeActuatorState(int32_t family, const RespBytes &resp, int length)
{
    ActuatorState s;
    const FamilyInfo *info = familyInfo(family);
    if (!info || info->actuators.empty() || resp[0] != 0x70 || length < 4)
        return s;
    const uint8_t id = resp[1];
    const int state = resp[3];
    // Ids 01..10 are on/off items: FF gives "Включено", 00 "Выключено", any other state leaves the
    // label as it is; none of them moves the slider.
    if (id >= 0x01 && id <= 0x10) {
        if (state == 0xFF)
            s.label = QString::fromUtf8(SwitchedOnText);
        else if (state == 0x00)
            s.label = QString::fromUtf8(SwitchedOffText);
        return s;
    }
    switch (id) {
    case 0x41:
        s.label = QString::number(state) + QStringLiteral(" шагов");
        break;
    case 0x43:
    case 0x61:
        s.label = QString::number(state) + QStringLiteral(" %");
        break;
    case 0x42:
        // The label is scaled but the slider is not: state 85 reads "850 об/мин" with the slider
        // at 85.
        s.label = QString::number(10 * state) + QStringLiteral(" об/мин");
        break;
    default:
        return s;
    }
    s.position = state;
    return s;
}

} // namespace engine
