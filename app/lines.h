// Turns the port list's text into a line: the simulator entry attaches the
// link to the simulated vehicle of this process (through an emulated
// ELM327 when that is the adapter chosen), host:port is a Wi-Fi adapter's
// TCP address, anything else is a device.
#pragma once

#include "platform/serialline.h"

#include <QString>
#include <memory>

namespace sim { class Vehicle; }

enum class AdapterKind;
class TCOMPortFunc;

// adapter: the kind the settings in force name.
std::unique_ptr<platform::SerialLine> OpenLine(const QString &port, int *err, AdapterKind adapter);
// Makes `link` open its lines with OpenLine, for the kind of adapter its
// settings name when it opens one.
void useProgramLines(TCOMPortFunc &link);

// The vehicle the simulator entry talks to (the default one unless a test
// or a tool replaced it).
std::shared_ptr<sim::Vehicle> SimulatedVehicle();
void SetSimulatedVehicle(std::shared_ptr<sim::Vehicle> vehicle);
