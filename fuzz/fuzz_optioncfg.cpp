// The settings file option.cfg and the typed port beside it, as read at
// start: any bytes give settings inside the dialog's ranges once clamped,
// settings written read back unchanged, and a port read from option.port is
// one line a device path can be.
#include "fuzzing.h"

#include "app/optioncfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const int portCount = int(int8_t(in.byte()));
    const QByteArray bytes = in.rest();

    KeptSettings k;
    if (parseOptionCfg(bytes, &k)) {
        FUZZ_CHECK(bytes.size() >= 24);
        FUZZ_CHECK(encodeOptionCfg(k) == bytes.left(24));
        const KeptSettings c = clampKept(k, portCount);
        using namespace cfgrange;
        FUZZ_CHECK(c.PortIndex >= 0 && c.PortIndex <= std::max(0, portCount - 1));
        FUZZ_CHECK(c.BaudIndex == 0);
        FUZZ_CHECK(c.InitCycle >= kCycleMin && c.InitCycle <= kCycleMax);
        FUZZ_CHECK(c.RequestInterval >= kIntervalMin && c.RequestInterval <= kIntervalMax);
        FUZZ_CHECK(c.IntervalP3 >= kP3Min && c.IntervalP3 <= kP3Max);
        FUZZ_CHECK(c.WakeUpMs >= kPulseMin && c.WakeUpMs <= kPulseMax);
        FUZZ_CHECK(clampKept(c, portCount) == c);
        KeptSettings back;
        FUZZ_CHECK(parseOptionCfg(encodeOptionCfg(c), &back) && back == c);
    } else {
        FUZZ_CHECK(bytes.size() < 24);
    }

    const QString port = parseTypedPort(bytes);
    FUZZ_CHECK(port == port.trimmed() && !port.contains(QLatin1Char('\n')) && port.size() <= 4096);
    for (QChar ch : port)
        FUZZ_CHECK(ch.category() != QChar::Other_Control);
    // What is written for a port reads back as that port.
    if (!port.isEmpty())
        FUZZ_CHECK(parseTypedPort(port.toUtf8() + '\n') == port);
    return 0;
}
