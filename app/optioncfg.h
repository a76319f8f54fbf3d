// The six kept link settings and their 24-byte file option.cfg: six signed
// 32-bit little-endian integers, no header.
#pragma once

#include "link/linksettings.h"

#include <QString>
#include <QMetaType>
#include <QStringList>
#include <cstdint>

struct KeptSettings {
    int32_t PortIndex = 0;
    int32_t BaudIndex = 0;
    int32_t InitCycle = 0;
    int32_t RequestInterval = 200;
    int32_t IntervalP3 = 55;
    int32_t WakeUpMs = 25;

    bool operator==(const KeptSettings &) const = default;
};

// The ranges of the settings dialog's controls.
namespace cfgrange {
constexpr int kCycleMin = 0, kCycleMax = 10;
constexpr int kIntervalMin = 100, kIntervalMax = 1000, kIntervalStep = 10;
constexpr int kP3Min = 55, kP3Max = 1000, kP3Step = 5;
constexpr int kPulseMin = 10, kPulseMax = 40;
} // namespace cfgrange

// Values from a file may come from anywhere: bring each into its control's range.
KeptSettings clampKept(KeptSettings k, int portCount);

QByteArray encodeOptionCfg(const KeptSettings &k);

enum class CfgReadResult {
    Missing, // no file (a folder of that name is none), or one too short to hold the six fields
    Failed,  // opened but could not be read, or damaged: a pipe or a device, or larger than any settings file
    Ok,
};
CfgReadResult readOptionCfg(const QString &path, KeptSettings *out);
// The file's bytes as read: the first 24 give the six fields (nothing is
// clamped here); false when there are fewer.
bool parseOptionCfg(const QByteArray &bytes, KeptSettings *out);

// Replaces the file as a whole (temporary file, then rename), so a failed
// write leaves the previous file intact. On failure errorText is the
// message to show: kCannotCreate when the file could not be created (or a
// folder, a link or anything but a file stands under its name or under its
// temporary's), kCannotSave when the bytes could not be written.
bool writeOptionCfg(const QString &path, const KeptSettings &k, QString *errorText);

inline const QString kCfgFileName = QStringLiteral("option.cfg");
// A device path typed into the port list is kept here, beside option.cfg.
inline const QString kPortFileName = QStringLiteral("option.port");
inline const QString kCannotCreate = QStringLiteral(" Невозможно создать файл");
inline const QString kCannotSave = QStringLiteral(" Невозможно сохранить данные в файл");

// The port list: the devices a K-line adapter appears as, then the
// simulated vehicle. PortIndex is an index into this list; a typed path is
// appended after it.
QStringList standardPorts();
inline const QString kSimulatorPort = QStringLiteral("Симулятор автомобиля");
constexpr int kSimulatorIndex = 8;
// The entry the list starts on when no settings file exists: the first USB
// adapter present, else the simulated vehicle.
int defaultPortIndex();

// The typed device path kept in option.port; empty when the file is
// missing or damaged.
QString readTypedPort(const QString &path);
// The path from the file's bytes: its first line, trimmed; empty when that
// is no usable device path (control characters, or longer than any).
QString parseTypedPort(const QByteArray &bytes);
bool writeTypedPort(const QString &path, const QString &port);

// The adapter kind, kept in a file of its own beside option.cfg (whose 24
// bytes have no room for it): one word, "kline" or "elm327". A missing or
// damaged file is the K-line cable the program always knew.
inline const QString kAdapterFileName = QStringLiteral("option.adapter");
AdapterKind parseAdapterKind(const QByteArray &bytes);
AdapterKind readAdapterKind(const QString &path);
bool writeAdapterKind(const QString &path, AdapterKind kind);

// How late the port hands bytes over, where it cannot tell itself (a pty
// bridged to a USB or Bluetooth adapter, a TCP bridge): one whole number of
// milliseconds, 0 to 100, kept by hand beside option.port. -1 when the file
// is missing or holds anything else.
inline const QString kLatencyFileName = QStringLiteral("option.latency");
int parsePortLatency(const QByteArray &bytes);
int readPortLatency(const QString &path);
Q_DECLARE_METATYPE(KeptSettings)
