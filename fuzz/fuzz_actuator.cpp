// The engine units' actuator state answer (70 id param state) of every
// family, at any length: a state byte that did not arrive changes nothing,
// a slider position is a byte, and every label is one the panel can show.
#include "answers.h"

#include "engine/decode_actuator.h"

namespace {

QString textOf(const engine::ActuatorState &s)
{
    return (s.label ? QStringLiteral("label=") + *s.label : QString()) + QLatin1Char('|')
           + (s.position ? QString::number(*s.position) : QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int32_t family = fuzz::Family(in);
    const int length = fuzz::Length(in);
    const engine::RespBytes resp = fuzz::Work(in);

    const engine::ActuatorState s = engine::DecodeActuatorState(family, resp, length);
    if (length < 4 || resp[0] != 0x70)
        FUZZ_CHECK(!s.label && !s.position);
    // A value actuator always shows its value beside the slider.
    FUZZ_CHECK(!s.position || (s.label && *s.position >= 0 && *s.position <= 255 && *s.position == resp[3]));
    FUZZ_CHECK(!s.label || (!s.label->isEmpty() && s.label->size() <= 20));
    FUZZ_CHECK(textOf(s) == textOf(engine::DecodeActuatorState(family, fuzz::Arrived(resp, length), length)));
    return 0;
}
