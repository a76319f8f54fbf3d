// The settings dialog's port list: the fixed entries (kept by their index
// in option.cfg), the simulated vehicle, the port kept in option.port, then
// every other serial port the system has, by-id names included. Each port
// that exists shows what the system knows of it beside its path; the path
// alone is what the link opens.
#pragma once

#include "platform/serialports.h"

#include <QString>

class QComboBox;

// The path a list text names: "/dev/ttyUSB0 — FT232R USB UART (FTDI)"
// names /dev/ttyUSB0; a text without a description is the path itself.
QString PortPathOf(const QString &text);

// How a port is shown: its path and, when the system tells, its chip.
QString PortLabel(const QString &path, const platform::SystemPaths &paths = {});

// Fills the list afresh (typed: the port kept in option.port, empty for
// none), keeping the port that was chosen or typed. The list's own
// signals stay quiet: nothing the user did changed.
void FillPortList(QComboBox *list, const QString &typed, const platform::SystemPaths &paths = {});

// The entry of a path in the list; -1 when it has none.
int FindPort(const QComboBox *list, const QString &path);
