/*
 * Parses the program's arguments into flags, and supplies the help text, the version text and the
 * user-data folder that the entry point uses before any window exists.
 */
#include "app/cmdline.h"

#include <QDir>

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine c;
    // Starts at 1 to skip the program name. A repeated flag is harmless, and only the first
    // unknown argument is kept in error; later ones are dropped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help"))
            c.help = true;
        else if (a == QLatin1String("-v") || a == QLatin1String("--version"))
            c.version = true;
        else if (a == QLatin1String("--user-data"))
            c.userData = true;
        else if (c.error.isEmpty())
            c.error = a;
    }
    return c;
}

QString VersionText()
{
    // MORVANE_VERSION must be a string-literal macro from the build, since it is joined to the
    // literals at compile time.
    return QStringLiteral("morvane " MORVANE_VERSION "\n");
}

QString HelpText()
{
    return QStringLiteral(
        "Использование: morvane [--user-data]\n"
        "\n"
        "Диагностика электронных блоков автомобиля через K-line адаптер\n"
        "(KWP2000, 10400 бод): ЭБУ двигателя, иммобилайзер, электропакет.\n"
        "\n"
        "Программа хранит option.cfg, INI/ и LOG/ в рабочей папке, из которой\n"
        "она запущена.\n"
        "\n"
        "  --user-data    хранить их в папке пользователя ($XDG_DATA_HOME/morvane,\n"
        "                 обычно ~/.local/share/morvane); так запускает ярлык меню\n"
        "  -h, --help     эта справка\n"
        "  -v, --version  версия программы\n"
        "\n"
        "Без автомобиля: в настройках выберите порт \"Симулятор автомобиля\",\n"
        "или запустите kline-sim и укажите в настройках напечатанный им порт.\n"
        "Подробная трассировка обмена: QT_LOGGING_RULES=\"morvane.link.debug=true\".\n");
}

QString UserDataFolder(const QString &xdgDataHome, const QString &home)
{
    // An empty or relative XDG_DATA_HOME falls back to home plus /.local/share. For example,
    // xdgDataHome "data" with home "/home/u" gives "/home/u/.local/share/morvane", and cleanPath
    // turns "/x/" into "/x/morvane".
    const QString base = !xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome)
                             ? xdgDataHome
                             : home + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/morvane"));
}
