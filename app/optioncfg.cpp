#include "app/optioncfg.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

KeptSettings clampKept(KeptSettings k, int portCount)
{
    using namespace cfgrange;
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
    QByteArray out(24, '\0');
    const int32_t fields[6] = {k.PortIndex, k.BaudIndex, k.InitCycle, k.RequestInterval, k.IntervalP3, k.WakeUpMs};
    for (int i = 0; i < 6; ++i)
        qToLittleEndian<int32_t>(fields[i], out.data() + 4 * i);
    return out;
}

CfgReadResult readOptionCfg(const QString &path, KeptSettings *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return CfgReadResult::Missing;
    const QByteArray data = f.read(24);
    if (data.size() < 0 || f.error() != QFileDevice::NoError)
        return CfgReadResult::Failed;
    if (data.size() < 24)
        return CfgReadResult::Missing;
    int32_t v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = qFromLittleEndian<int32_t>(data.constData() + 4 * i);
    *out = KeptSettings{v[0], v[1], v[2], v[3], v[4], v[5]};
    return CfgReadResult::Ok;
}

namespace {
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Written beside the target and renamed over it only when every byte is on
// disk. (QSaveFile is not used: it commits a short write as a success.)
bool replaceFile(const QString &path, const QByteArray &data, QString *errorText)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errorText)
            *errorText = kCannotCreate;
        return false;
    }
    const bool ok = writeAll(fd, data.constData(), size_t(data.size())) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        if (errorText)
            *errorText = kCannotSave;
        return false;
    }
    return true;
}
} // namespace

bool writeOptionCfg(const QString &path, const KeptSettings &k, QString *errorText)
{
    return replaceFile(path, encodeOptionCfg(k), errorText);
}

QStringList standardPorts()
{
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
    for (int i = 0; i < 4; ++i)
        if (QFileInfo::exists(ports[i]))
            return i;
    return kSimulatorIndex;
}

QString readTypedPort(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readLine(4096)).trimmed();
}

bool writeTypedPort(const QString &path, const QString &port)
{
    if (port.isEmpty())
        return QFile::remove(path) || !QFile::exists(path);
    return replaceFile(path, port.toUtf8() + '\n', nullptr);
}
