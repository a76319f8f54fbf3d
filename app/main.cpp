#include "app/cmdline.h"
#include "app/language.h"
#include "app/mainform.h"
#include "app/startup.h"
#include "link/comport.h"
#include "platform/msgbox.h"
#include "platform/msgboxui.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    // Answered before any window exists, so they work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine cmd = CommandLine::parse(arguments);
    if (!cmd.error.isEmpty()) {
        std::fprintf(stderr, "morvane: неизвестный параметр '%s'\n\n%s", qPrintable(cmd.error), qPrintable(HelpText()));
        return 2;
    }
    if (cmd.help || cmd.version) {
        std::fputs(qPrintable(cmd.help ? HelpText() : VersionText()), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    app.setApplicationName("Morvane");
    app.setDesktopFileName("morvane");
    platform::installMessageBoxes();
    if (cmd.userData) {
        // Started from the desktop: the files go where the user's data live,
        // made on the first start.
        const QString folder = UserDataFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
        if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
            platform::showMessage(platform::kCaptionError, QStringLiteral(" Нет доступа к папке ") + folder,
                                  platform::MsgIcon::Error);
            return 1;
        }
    }
    // The windows are made in the language in force: the one kept beside
    // option.cfg, else the locale's. A translation that cannot be read
    // leaves them Russian, and says so once.
    QString note;
    if (!installLanguage(readLanguage(kLanguageFileName).value_or(languageOfLocale()), &note))
        std::fprintf(stderr, "morvane: %s\n", qPrintable(note));
    // The program's one link: every window's workers talk through it.
    TCOMPortFunc ComPort; // NOLINT(readability-identifier-naming)
    CreateAllWindows(ComPort);
    MainForm->show();
    const int rc = app.exec();
    DestroyAllWindows();
    return rc;
}
