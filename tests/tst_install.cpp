// What a user gets from `cmake --install` (and so from the package): the
// program and kline-sim in bin/, the ready-made cars, a desktop entry with
// a Russian name and comment, our icon, the udev rule of the adapters; and
// the command line the desktop entry and a terminal use.
#include "app/cmdline.h"
#include "support/child.h"

#include <QTemporaryDir>
#include <QtTest>

class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_dest;

    QString installed(const QString &path) const { return m_dest.path() + QStringLiteral("/usr/") + path; }

    static QString run(const QString &program, const QStringList &args, int *exitCode)
    {
        testing::Child p;
        if (!p.start(program, args) || !p.waitForFinished(30000))
            return QStringLiteral("<did not finish>");
        *exitCode = p.exitCode();
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dest.isValid());
        testing::Child p;
        p.setEnvironment({QStringLiteral("DESTDIR=") + m_dest.path()});
        QVERIFY(
            p.start(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("--install"), QStringLiteral(MORVANE_BUILD_DIR),
                                                         QStringLiteral("--prefix"), QStringLiteral("/usr")}));
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    void treeHoldsWhatItShould_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "bin/morvane" << true;
        QTest::newRow("simulated vehicle") << "bin/kline-sim" << true;
        QTest::newRow("default car") << "share/morvane/vehicles/default.vehicle" << false;
        QTest::newRow("a ready-made car") << "share/morvane/vehicles/detect_m73_priora.vehicle" << false;
        QTest::newRow("desktop entry") << "share/applications/morvane.desktop" << false;
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/morvane.svg" << false;
        QTest::newRow("udev rule") << "lib/udev/rules.d/60-morvane.rules" << false;
    }
    void treeHoldsWhatItShould()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo fi(installed(path));
        QVERIFY2(fi.isFile() && fi.size() > 0, qPrintable(fi.filePath()));
        QCOMPARE(fi.isExecutable(), executable);
    }

    void desktopEntry()
    {
        QFile file(installed(QStringLiteral("share/applications/morvane.desktop")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QMap<QString, QString> entry;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                entry.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("morvane --user-data"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("morvane"));
        QVERIFY(entry.value(QStringLiteral("Categories")).split(';').contains(QStringLiteral("Utility")));
        QVERIFY(!entry.value(QStringLiteral("Name[ru]")).isEmpty());
        QVERIFY(!entry.value(QStringLiteral("Comment[ru]")).isEmpty());
        // The icon is a picture a desktop can draw.
        QFile icon(installed(QStringLiteral("share/icons/hicolor/scalable/apps/morvane.svg")));
        QVERIFY(icon.open(QIODevice::ReadOnly));
        QVERIFY(icon.readAll().contains("<svg"));
    }

    // The rule hands each adapter's port to the logged-in user and sets an
    // FTDI chip's latency; udev reads only lines it understands, so the keys
    // are checked as they stand.
    void udevRule()
    {
        QFile file(installed(QStringLiteral("lib/udev/rules.d/60-morvane.rules")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList rules;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                rules << QString::fromUtf8(line);
        for (const char *kernel : {"ttyUSB", "ttyACM", "rfcomm"})
            QVERIFY2(rules.contains(QStringLiteral("SUBSYSTEM==\"tty\", KERNEL==\"%1[0-9]*\", TAG+=\"uaccess\"")
                                        .arg(QLatin1String(kernel))),
                     kernel);
        QVERIFY(rules.contains(QStringLiteral(
            "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVERS==\"ftdi_sio\", ATTR{latency_timer}=\"1\"")));
        QCOMPARE(rules.size(), 4);
    }

    void installedProgramsAnswerOnTheTerminal()
    {
        int code = -1;
        const QString version = run(installed(QStringLiteral("bin/morvane")), {QStringLiteral("--version")}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(version, VersionText());
        const QString help = run(installed(QStringLiteral("bin/morvane")), {QStringLiteral("--help")}, &code);
        QCOMPARE(code, 0);
        QVERIFY(help.contains(QStringLiteral("--user-data")));
        run(installed(QStringLiteral("bin/morvane")), {QStringLiteral("--bogus")}, &code);
        QCOMPARE(code, 2);
        // kline-sim finds an installed car by its name alone.
        testing::Child sim;
        QVERIFY(sim.start(installed(QStringLiteral("bin/kline-sim")), {QStringLiteral("detect_m73_priora")}));
        QVERIFY(sim.waitForLine(10000));
        QVERIFY(sim.readLine().startsWith("/dev/pts/"));
        sim.terminate();
        QVERIFY(sim.waitForFinished(10000));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("userData");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList{} << false << false << false << "";
        QTest::newRow("desktop") << QStringList{"--user-data"} << false << false << true << "";
        QTest::newRow("help") << QStringList{"-h"} << true << false << false << "";
        QTest::newRow("version") << QStringList{"--version"} << false << true << false << "";
        QTest::newRow("unknown") << QStringList{"--port", "/dev/ttyUSB0"} << false << false << false << "--port";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, help);
        QFETCH(bool, version);
        QFETCH(bool, userData);
        QFETCH(QString, error);
        const CommandLine c = CommandLine::parse(QStringList{QStringLiteral("morvane")} + args);
        QCOMPARE(c.help, help);
        QCOMPARE(c.version, version);
        QCOMPARE(c.userData, userData);
        QCOMPARE(c.error, error);
    }

    void userDataFolder_data()
    {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("folder");
        QTest::newRow("XDG_DATA_HOME set") << "/data/anna" << "/data/anna/morvane";
        QTest::newRow("unset") << "" << "/home/anna/.local/share/morvane";
        QTest::newRow("relative: ignored") << "data" << "/home/anna/.local/share/morvane";
    }
    void userDataFolder()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, folder);
        QCOMPARE(UserDataFolder(xdg, QStringLiteral("/home/anna")), folder);
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
