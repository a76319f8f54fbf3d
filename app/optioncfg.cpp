/*
 * Turns the six kept link settings into their 24-byte file and back, and reads and writes the
 * small files kept beside it: the typed port, the adapter kind and the port latency. Reads go
 * through platform::readSmallFile with a size cap, and writes go through platform::replaceFile,
 * which replaces a file as a whole. Parsing never clamps; clampKept is a separate step that brings
 * values read from disk into the controls' ranges. When their file is missing or unreadable, the
 * readers of the side files fall back to an empty path, the K-line adapter or -1.
 */
#include "app/optioncfg.h"

#include "platform/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

KeptSettings clampKept(KeptSettings k, int portCount)
{
    using namespace cfgrange;
    // The upper bound is max(0, portCount - 1), so a count of 0 still gives the range 0..0 and
    // never a lower bound above the upper one; with 10 ports, a kept index of 12 becomes 9.
    k.PortIndex = std::clamp<int32_t>(k.PortIndex, 0, std::max(0, portCount - 1));
    k.BaudIndex = 0; // one speed only
    k.InitCycle = std::clamp<int32_t>(k.InitCycle, kCycleMin, kCycleMax);
    k.RequestInterval = std::clamp<int32_t>(k.RequestInterval, kIntervalMin, kIntervalMax);
    k.IntervalP3 = std::clamp<int32_t>(k.IntervalP3, kP3Min, kP3Max);
    k.WakeUpMs = std::clamp<int32_t>(k.WakeUpMs, kPulseMin, kPulseMax);
    return k;
}

QByteArray encodeOptionCfg(const KeptSettings &k)
{
    // Each field takes four bytes at offset 4*i, little-endian whatever the host is; for example,
    // WakeUpMs 25 lands at bytes 20..23 as 19 00 00 00.
    QByteArray out(24, '\0');
    const int32_t fields[6] = {k.PortIndex, k.BaudIndex, k.InitCycle, k.RequestInterval, k.IntervalP3, k.WakeUpMs};
    for (int i = 0; i < 6; ++i)
        qToLittleEndian<int32_t>(fields[i], out.data() + 4 * i);
    return out;
}

bool parseOptionCfg(const QByteArray &bytes, KeptSettings *out)
{
    // Bytes past the first 24 are ignored; fewer than 24 makes readOptionCfg report Missing, which
    // the caller treats as a first run.
    if (bytes.size() < 24)
        return false;
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = qFromLittleEndian<int32_t>(bytes.constData() + 4 * i);
    *out = KeptSettings{v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
}

CfgReadResult readOptionCfg(const QString &path, KeptSettings *out)
{
    QByteArray bytes;
    switch (platform::readSmallFile(path, platform::kMaxSettingsFileBytes, &bytes)) {
    case platform::SmallFile::Ok:
        break;
    case platform::SmallFile::Missing:
    case platform::SmallFile::Folder: // holds no settings: a first run
        return CfgReadResult::Missing;
    case platform::SmallFile::Failed:
    case platform::SmallFile::NotRegular:
    case platform::SmallFile::TooLarge:
        return CfgReadResult::Failed;
    }
    // A file too short to parse counts as Missing, not Failed, so it leads to the first run rather
    // than an error.
    return parseOptionCfg(bytes, out) ? CfgReadResult::Ok : CfgReadResult::Missing;
}

bool writeOptionCfg(const QString &path, const KeptSettings &k, QString *errorText)
{
    const platform::Replaced r = platform::replaceFile(path, encodeOptionCfg(k));
    if (r != platform::Replaced::Ok && errorText)
        *errorText = r == platform::Replaced::CannotWrite ? kCannotSave : kCannotCreate;
    return r == platform::Replaced::Ok;
}

QStringList standardPorts()
{
    // PortIndex in option.cfg indexes this list: 0..3 are USB, 4..7 are serial and 8 is
    // kSimulatorIndex, so reordering it changes what saved files mean.
    return {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
            "/dev/ttyS0",   "/dev/ttyS1",   "/dev/ttyS2",   "/dev/ttyS3",
            kSimulatorPort};
}

int defaultPortIndex()
{
    // Only USB adapters count: most PCs have a ttyS0 whether or not
    // anything is plugged into it, and starting there would greet a user
    // without a car with "no answer" boxes instead of the simulator.
    const QStringList ports = standardPorts();
    // Only the first four entries, the USB devices, are tried.
    for (int i = 0; i < 4; ++i)
        if (QFileInfo::exists(ports[i]))
            return i;
    return kSimulatorIndex;
}

QString parseTypedPort(const QByteArray &bytes)
{
    // A device path is one short line; anything else is no port to open.
    constexpr int kLongestPath = 4096;
    const qsizetype end = bytes.indexOf('\n');
    // Only the first line counts; without a newline the whole buffer is the line.
    const QString path = QString::fromUtf8(bytes.left(end < 0 ? bytes.size() : end)).trimmed();
    if (path.size() > kLongestPath)
        return {};
    // A single control character or NUL rejects the whole path instead of being stripped out.
    for (QChar c : path)
        if (c.category() == QChar::Other_Control || c.isNull())
            return {};
    return path;
}

QString readTypedPort(const QString &path)
{
    QByteArray bytes;
    if (platform::readSmallFile(path, platform::kMaxSettingsFileBytes, &bytes) != platform::SmallFile::Ok)
        return {};
    return parseTypedPort(bytes);
}

bool writeTypedPort(const QString &path, const QString &port)
{
    // Asking to keep no port deletes the file; this succeeds when the file was removed or was
    // already absent.
    if (port.isEmpty())
        return QFile::remove(path) || !QFile::exists(path);
    // The trailing newline ends the line that parseTypedPort reads back.
    return platform::replaceFile(path, port.toUtf8() + '\n') == platform::Replaced::Ok;
}

namespace {
// The index of each word is what parseAdapterKind and writeAdapterKind map to a kind: 0 is K-line,
// 1 is ELM327.
constexpr const char *kAdapterWords[] = {"kline", "elm327"};
} // namespace

AdapterKind parseAdapterKind(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray word = bytes.left(end < 0 ? bytes.size() : end).trimmed().toLower();
    // Any first line other than "elm327", compared after trimming and lowering case and including
    // an empty one, means K-line.
    return word == kAdapterWords[1] ? AdapterKind::Elm327 : AdapterKind::KLine;
}

AdapterKind readAdapterKind(const QString &path)
{
    QByteArray bytes;
    if (platform::readSmallFile(path, platform::kMaxSettingsFileBytes, &bytes) != platform::SmallFile::Ok)
        return AdapterKind::KLine;
    return parseAdapterKind(bytes);
}

bool writeAdapterKind(const QString &path, AdapterKind kind)
{
    const QByteArray word = kAdapterWords[kind == AdapterKind::Elm327 ? 1 : 0];
    return platform::replaceFile(path, word + '\n') == platform::Replaced::Ok;
}

int parsePortLatency(const QByteArray &bytes)
{
    bool ok = false;
    // The first line is trimmed and parsed as a whole number; " 8\n" gives 8, while "250" or "abc"
    // gives -1.
    const int ms = bytes.split('\n').value(0).trimmed().toInt(&ok);
    return ok && ms >= 0 && ms <= 100 ? ms : -1;
}

int readPortLatency(const QString &path)
{
    QByteArray bytes;
    if (platform::readSmallFile(path, platform::kMaxSettingsFileBytes, &bytes) != platform::SmallFile::Ok)
        return -1;
    return parsePortLatency(bytes);
}
