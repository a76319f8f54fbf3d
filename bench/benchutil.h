// What every benchmark program shares: the settings it runs the link with
// (the simulated vehicle's port), medians, and the "name: value" lines.
#pragma once

#include "link/comport.h"
#include "link/linksettings.h"
#include "platform/msgbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

// The bench program's link, as the program's own start-up makes one.
inline TCOMPortFunc ComPort;

namespace bench {

struct Settings : LinkSettingsSource {
    int interval = 200;
    AdapterKind adapter = AdapterKind::KLine;
    LinkSettings linkSettings() const override
    {
        LinkSettings s;
        s.adapter = adapter;
        s.port = "sim";
        s.initCycle = 0;
        s.requestInterval = interval;
        s.intervalP3 = 55;
        s.wakeUpMs = 25;
        return s;
    }
};

// Windows are measured without a screen unless one is given, and a box
// the program raises is printed instead of waiting for a click.
inline void headless()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
inline void boxesToStderr()
{
    platform::setMessageHook([](const QString &, const QString &text, platform::MsgIcon) {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return 0;
    });
}

// Makes dir the working folder, with a settings file in it so that showing
// the main window never offers the first run.
inline void enterWorkingFolder(const QTemporaryDir &dir)
{
    QDir::setCurrent(dir.path());
    QFile cfg(QStringLiteral("option.cfg"));
    if (cfg.open(QIODevice::WriteOnly))
        for (int32_t v : {0, 0, 0, 200, 55, 25})
            cfg.write(reinterpret_cast<const char *>(&v), 4);
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

inline void print(const char *name, double value) { std::printf("%s: %.3f\n", name, value); }
inline void print(const char *name, int value) { std::printf("%s: %d\n", name, value); }

} // namespace bench
