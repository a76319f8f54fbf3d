/*
 * Maps the port text to a line. The simulator entry gets a simulated line on the process's one
 * shared vehicle, behind an emulated ELM327 when that adapter is chosen. Any other text goes to
 * the platform's port opener. The vehicle is made on first use under a mutex, so callers on every
 * thread share the same one until SetSimulatedVehicle replaces it.
 */
#include "app/lines.h"

#include "app/optioncfg.h"
#include "link/comport.h"
#include "platform/tcpline.h"
#include "sim/elm327.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<sim::Vehicle> g_vehicle;
} // namespace

std::shared_ptr<sim::Vehicle> SimulatedVehicle()
{
    std::lock_guard lock(g_mutex);
    if (!g_vehicle)
        g_vehicle = sim::Vehicle::create();
    return g_vehicle;
}

void SetSimulatedVehicle(std::shared_ptr<sim::Vehicle> vehicle)
{
    std::lock_guard lock(g_mutex);
    g_vehicle = std::move(vehicle);
}

std::unique_ptr<platform::SerialLine> OpenLine(const QString &port, int *err, AdapterKind adapter)
{
    if (port == kSimulatorPort) {
        auto line = std::make_unique<sim::SimLine>(SimulatedVehicle());
        // With an ELM327 chosen the simulated car is reached through an
        // emulated one, as a real car would be.
        if (adapter == AdapterKind::Elm327)
            return std::make_unique<sim::Elm327Line>(std::move(line));
        return line;
    }
    return platform::openPortLine(port, err);
}

void useProgramLines(TCOMPortFunc &link)
{
    // The lambda captures link by reference and reads its settings at each open, so link must
    // outlive its factory, and the adapter in force when a line opens is the one used.
    link.SetLineFactory(
        [&link](const QString &port, int *err) { return OpenLine(port, err, link.Settings().adapter); });
}
