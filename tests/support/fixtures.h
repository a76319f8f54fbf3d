// Pieces most tests share: message boxes captured instead of shown, the
// link attached to a simulated vehicle, and a working folder of the
// test's own (the program writes option.cfg, INI/ and LOG/ there).
#pragma once

#include "link/comport.h"
#include "platform/msgbox.h"
#include "programlink.h"
#include "sim/simline.h"
#include "sim/vehicle.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <mutex>

namespace testing {

// Every box the program raises, from any thread, in order.
class MessageLog {
public:
    struct Box {
        QString caption;
        QString text;
        platform::MsgIcon icon;
    };

    void install()
    {
        platform::setMessageHook([this](const QString &caption, const QString &text, platform::MsgIcon icon) {
            std::lock_guard lock(m_mutex);
            m_boxes.append({caption, text, icon});
            return 0;
        });
    }
    void uninstall() { platform::setMessageHook({}); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_boxes.clear();
    }
    QList<Box> boxes() const
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Box &b : boxes())
            out << b.text;
        return out;
    }
    // "caption|text" per box.
    QStringList captioned() const
    {
        QStringList out;
        for (const Box &b : boxes())
            out << b.caption + "|" + b.text;
        return out;
    }

private:
    mutable std::mutex m_mutex;
    QList<Box> m_boxes;
};

// A link (the test program's own unless another is given) on a simulated
// vehicle: the settings in force are `settings` (port "sim"), and every open
// makes a SimLine on `vehicle`, passed through `wrap` when a test wants to
// put a faulty line in between.
class SimulatedLink : public LinkSettingsSource {
public:
    explicit SimulatedLink(TCOMPortFunc &link = ComPort) : m_link(link) {}

    LinkSettings settings;
    std::shared_ptr<sim::Vehicle> vehicle;
    sim::SimLine *line = nullptr; // the last one opened, owned by the link
    sim::Cable cable;             // what every line opened is made of
    int opens = 0;
    std::function<std::unique_ptr<platform::SerialLine>(std::unique_ptr<platform::SerialLine>)> wrap;

    LinkSettings linkSettings() const override { return settings; }

    void attach()
    {
        m_link.SetSettingsSource(this);
        m_link.SetLineFactory([this](const QString &port, int *) -> std::unique_ptr<platform::SerialLine> {
            if (port != QLatin1String("sim"))
                return nullptr;
            ++opens;
            auto l = std::make_unique<sim::SimLine>(vehicle);
            l->setCable(cable);
            line = l.get();
            return wrap ? wrap(std::move(l)) : std::move(l);
        });
    }
    void detach()
    {
        if (m_link.PortHandle != 0)
            m_link.ClosePort();
        m_link.SetLineFactory({});
        m_link.SetSettingsSource(nullptr);
    }
    // Fresh settings and the default vehicle (or the one described).
    void reset(const QByteArray &vehicleText = {})
    {
        settings = LinkSettings{};
        settings.port = QStringLiteral("sim");
        line = nullptr;
        cable = {};
        m_link.ForgetWakeUpWay();
        opens = 0;
        wrap = nullptr;
        vehicle = vehicleText.isEmpty() ? sim::Vehicle::create() : fromText(vehicleText);
    }
    static std::shared_ptr<sim::Vehicle> fromText(const QByteArray &text)
    {
        sim::ParseError err;
        auto desc = sim::VehicleDesc::parse(text, &err);
        if (!desc)
            qFatal("test vehicle: %s", qPrintable(err.toString()));
        return sim::Vehicle::create(*desc);
    }

private:
    TCOMPortFunc &m_link;
};

// The text of a vehicle of sim/vehicles by its name ("aps6").
inline QByteArray vehicleFile(const QString &name)
{
    QFile f(QStringLiteral(MORVANE_VEHICLES_DIR "/") + name + QStringLiteral(".vehicle"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read vehicle %s", qPrintable(name));
    return f.readAll();
}

// "10:2101" per frame the vehicle saw: target and data.
inline QStringList sentFrames(const sim::Vehicle &vehicle)
{
    QStringList out;
    for (const sim::RequestRecord &r : vehicle.requestLog())
        out << QStringLiteral("%1:%2").arg(r.target, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(r.data.toHex()));
    return out;
}

// The test runs in a temporary folder, emptied between cases.
class WorkingFolder {
public:
    bool enter()
    {
        m_old = QDir::currentPath();
        return m_dir.isValid() && QDir::setCurrent(m_dir.path());
    }
    void leave() { QDir::setCurrent(m_old); }
    void clean()
    {
        // Links (also to nothing), pipes and hidden files go too; a link to
        // a folder is removed, never what it points to.
        const QDir here(m_dir.path());
        for (const QFileInfo &fi :
             here.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden)) {
            if (fi.isDir() && !fi.isSymLink())
                QDir(fi.filePath()).removeRecursively();
            else
                QFile::remove(fi.filePath());
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

} // namespace testing
