// The simulated vehicle's file reader: any text is a vehicle or a refusal
// that names its line, and a vehicle read is one the simulator can run.
#include "fuzzing.h"

#include "sim/vehicle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    sim::ParseError error;
    const std::optional<sim::VehicleDesc> desc = sim::VehicleDesc::parse(text, &error);
    if (!desc) {
        FUZZ_CHECK(!error.reason.isEmpty());
        FUZZ_CHECK(error.line >= 0 && error.line <= text.count('\n') + 1);
        return 0;
    }
    for (const sim::UnitDesc &u : desc->units) {
        FUZZ_CHECK(desc->unit(u.address) != nullptr);
        FUZZ_CHECK(u.wakeLowMinMs <= u.wakeLowMaxMs);
    }
    // The units answer a wake-up and one request without trouble.
    sim::Vehicle vehicle(*desc);
    for (const sim::UnitDesc &u : desc->units) {
        vehicle.handleFrame(sim::testerFrame(u.address, sim::hex("81")), sim::WakePulse::assumed(), 0);
        vehicle.handleFrame(sim::testerFrame(u.address, sim::hex("21 01")), sim::WakePulse::none(), 1'000'000);
        break;
    }
    return 0;
}
