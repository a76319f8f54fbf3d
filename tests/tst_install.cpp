// What a user gets from `cmake --install` (and so from the package): the
// program and kline-sim in bin/, the ready-made cars, a desktop entry with
// a Russian name and comment, our icon, the udev rule of the adapters; and
// the command line the desktop entry and a terminal use.
#include "app/cmdline.h"
#include "engine/catalogue.h"
#include "support/child.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Every test reads the tree that initTestCase stages once in m_dest, so that install must succeed
// before any other slot means anything; the temporary directory is removed with the object.
class TestInstall : public QObject {
    Q_OBJECT
    QTemporaryDir m_dest;

    // Maps a path under the /usr prefix into the staged tree, e.g. "bin/kline-sim" becomes
    // <temporary dir>/usr/bin/kline-sim.
    QString installed(const QString &path) const { return m_dest.path() + QStringLiteral("/usr/") + path; }

    // Runs a program to completion and returns what it printed; if it cannot start or exceeds 30 s
    // the marker text comes back and *exitCode keeps whatever value it had before.
    static QString run(const QString &program, const QStringList &args, int *exitCode)
    {
        testing::Child p;
        if (!p.start(program, args) || !p.waitForFinished(30000))
            return QStringLiteral("<did not finish>");
        *exitCode = p.exitCode();
        // Standard output comes first, then standard error, both decoded as local 8-bit text, so a
        // comparison against the whole result also requires an empty standard error.
        return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dest.isValid());
        testing::Child p;
        // DESTDIR sends every file under the temporary directory while the install still computes
        // its paths for the /usr prefix given below.
        p.setEnvironment({QStringLiteral("DESTDIR=") + m_dest.path()});
        QVERIFY(
            p.start(QStringLiteral(CMAKE_COMMAND_PATH), {QStringLiteral("--install"), QStringLiteral(MORVANE_BUILD_DIR),
                                                         QStringLiteral("--prefix"), QStringLiteral("/usr")}));
        QVERIFY(p.waitForFinished(120000));
        // On failure the install's standard error becomes the test message.
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }

    // Each row pairs a path relative to the prefix with whether it must be executable; the check
    // runs both ways, so a data file carrying an execute bit fails too.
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
        QTest::newRow("manual of morvane-cli") << "share/man/man1/morvane-cli.1" << false;
        QTest::newRow("manual of kline-sim") << "share/man/man1/kline-sim.1" << false;
        QTest::newRow("bash completion") << "share/bash-completion/completions/morvane-cli" << false;
        QTest::newRow("zsh completion") << "share/zsh/vendor-completions/_morvane-cli" << false;
        QTest::newRow("schema of live") << "share/morvane/schema/live.json" << false;
        QTest::newRow("schema of codes") << "share/morvane/schema/codes.json" << false;
        QTest::newRow("schema of detect") << "share/morvane/schema/detect.json" << false;
    }
    void treeHoldsWhatItShould()
    {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo fi(installed(path));
        // An empty file fails just as a missing one does.
        QVERIFY2(fi.isFile() && fi.size() > 0, qPrintable(fi.filePath()));
        QCOMPARE(fi.isExecutable(), executable);
    }

    void desktopEntry()
    {
        QFile file(installed(QStringLiteral("share/applications/morvane.desktop")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QMap<QString, QString> entry;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The group header must be the very first line, not merely present somewhere.
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        for (const QString &line : lines) {
            // The key is the text before the first '=', and the value keeps any later '='; lines
            // without '=' or starting with it (eq <= 0) are skipped, which also covers the empty
            // piece after a final newline.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                entry.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("morvane --user-data"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("morvane"));
        // Categories is a ';'-separated list, so a trailing ';' only adds an empty item, which
        // does not affect the contains check.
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
        // Blank and '#' lines are dropped; kept lines are not trimmed, so each rule must match its
        // expected text exactly, spacing included.
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                rules << QString::fromUtf8(line);
        // One uaccess line is expected for each of the three kernel name patterns.
        for (const char *kernel : {"ttyUSB", "ttyACM", "rfcomm"})
            QVERIFY2(rules.contains(QStringLiteral("SUBSYSTEM==\"tty\", KERNEL==\"%1[0-9]*\", TAG+=\"uaccess\"")
                                        .arg(QLatin1String(kernel))),
                     kernel);
        QVERIFY(rules.contains(QStringLiteral(
            "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVERS==\"ftdi_sio\", ATTR{latency_timer}=\"1\"")));
        // Three tty lines plus the latency line make 4, so any further rule line fails the test.
        QCOMPARE(rules.size(), 4);
    }

    // The manual pages format without a warning.
    void manualPages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("morvane-cli") << "morvane-cli";
        QTest::newRow("kline-sim") << "kline-sim";
    }
    void manualPages()
    {
        QFETCH(QString, page);
        // Without groff the page cannot be formatted, so the row is skipped rather than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("groff")).isEmpty())
            QSKIP("groff is not installed");
        testing::Child p;
        // -k runs the input through preconv, -ww turns on all warnings and -z discards the
        // formatted output, so standard error holds only diagnostics.
        QVERIFY(p.start(QStringLiteral("groff"), {"-k", "-man", "-Tutf8", "-ww", "-z",
                                                  installed(QStringLiteral("share/man/man1/%1.1").arg(page))}));
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        // Any warning text at all fails, even when groff exits with 0.
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
    }

    // bash completes what the words so far allow; the ports are those
    // morvane-cli lists, run from where it was installed.
    void bashCompletion_data()
    {
        QTest::addColumn<QString>("line"); // the words before the one completed
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("offered");
        // The "line" column holds the words before the one being completed, split on spaces; the
        // "word" column is the partial word, which may be empty.
        QTest::newRow("a command") << ""
                                   << "cl" << QStringList{"clear-codes"};
        QTest::newRow("an option") << ""
                                   << "--fam" << QStringList{"--family"};
        QTest::newRow("a family") << "--family"
                                  << "J5" << QStringList{"J51R83", "J51E2"};
        QTest::newRow("an adapter") << "--adapter"
                                    << "" << QStringList{"kline", "elm327"};
        QTest::newRow("a language") << "--lang"
                                    << "" << QStringList{"ru", "en"};
        QTest::newRow("live's own options") << "--port sim live"
                                            << "--l" << QStringList{"--latency", "--lang", "--lines"};
        // The live options are offered only after the live command, so before any command "--li"
        // completes to nothing.
        QTest::newRow("no live options before a command") << ""
                                                          << "--li" << QStringList{};
        QTest::newRow("the simulated car") << "--port"
                                           << "si" << QStringList{"sim"};
    }
    void bashCompletion()
    {
        QFETCH(QString, line);
        QFETCH(QString, word);
        QFETCH(QStringList, offered);
        // Worked example: line "--family" and word "J5" give words [morvane-cli, --family, J5] and
        // cword 2, the index of the word being completed.
        QStringList words{"morvane-cli"};
        words += line.split(' ', Qt::SkipEmptyParts);
        const qsizetype cword = words.size();
        words << word;
        QStringList quoted;
        // Each word is single-quoted so an empty word stays as '' and keeps its slot in
        // COMP_WORDS.
        for (const QString &w : words)
            quoted << "'" + w + "'";
        // The first arg call fills %1 and %2 and the second fills %3; printf's %s has no digit, so
        // QString::arg leaves it alone.
        const QString script =
            QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _morvane_cli; "
                           "printf '%s\\n' \"${COMPREPLY[@]}\"")
                .arg(installed(QStringLiteral("share/bash-completion/completions/morvane-cli")), quoted.join(' '))
                .arg(cword);
        testing::Child p;
        // The staged bin directory comes first in PATH, so any program the completion runs is
        // found in the installed tree before the system copies.
        p.setEnvironment({QStringLiteral("PATH=") + installed(QStringLiteral("bin")) + ":/usr/bin:/bin"});
        QVERIFY(p.start(QStringLiteral("bash"), {"--norc", "-c", script}));
        QVERIFY(p.waitForFinished(20000));
        // Both lists are sorted because the order of COMPREPLY is not part of the check; dropping
        // empty lines lets "no replies" match an empty list.
        QStringList got = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        got.sort();
        offered.sort();
        QCOMPARE(got, offered);
    }

    // The completion's families are those --family takes by name.
    void completionKnowsEveryFamily()
    {
        // The expected set is every family that opens the engine window, plus OBD2.
        QStringList families;
        for (const engine::FamilyInfo &f : engine::families())
            if (f.opens == engine::FamilyWindow::Engine)
                families << QString::fromUtf8(f.name);
        families << QStringLiteral("OBD2"); // any car, by the common protocol (cli/obd.cpp)
        for (const QString &file : {QStringLiteral("share/bash-completion/completions/morvane-cli"),
                                    QStringLiteral("share/zsh/vendor-completions/_morvane-cli")}) {
            QFile f(installed(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            // Matches the bash variable form or the zsh array form; the capture allows only
            // letters, digits and spaces, so it stops at the closing quote or parenthesis, e.g.
            // families=(J51R83 J51E2 OBD2) yields "J51R83 J51E2 OBD2".
            static const QRegularExpression list("(?:_morvane_cli_families=\"|families=\\()([A-Za-z0-9 ]+)");
            // Only the first match in each file is read.
            QStringList listed = list.match(text).captured(1).split(' ', Qt::SkipEmptyParts);
            QStringList known = families;
            listed.sort();
            known.sort();
            QVERIFY2(listed == known, qPrintable(file + ": " + listed.join(' ') + " / " + known.join(' ')));
        }
    }

    void installedProgramsAnswerOnTheTerminal()
    {
        // Starts at -1, so a run that never finishes cannot pass the check as 0.
        int code = -1;
        const QString version = run(installed(QStringLiteral("bin/morvane")), {QStringLiteral("--version")}, &code);
        QCOMPARE(code, 0);
        // The combined output must equal VersionText() exactly, so any stray standard error output
        // fails.
        QCOMPARE(version, VersionText());
        const QString help = run(installed(QStringLiteral("bin/morvane")), {QStringLiteral("--help")}, &code);
        QCOMPARE(code, 0);
        QVERIFY(help.contains(QStringLiteral("--user-data")));
        // Only the exit status matters for an unknown option; its text is ignored.
        run(installed(QStringLiteral("bin/morvane")), {QStringLiteral("--bogus")}, &code);
        QCOMPARE(code, 2);
        // kline-sim finds an installed car by its name alone.
        testing::Child sim;
        QVERIFY(sim.start(installed(QStringLiteral("bin/kline-sim")), {QStringLiteral("detect_m73_priora")}));
        // kline-sim's first output line is the pseudo-terminal it created, so that line appearing
        // shows the named car was found and loaded.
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
        // The error column carries the first option that was not accepted, or stays empty when
        // parsing succeeds.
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
        // The list mirrors argv, with a program name in front of the options.
        const CommandLine c = CommandLine::parse(QStringList{QStringLiteral("morvane")} + args);
        QCOMPARE(c.help, help);
        QCOMPARE(c.version, version);
        QCOMPARE(c.userData, userData);
        QCOMPARE(c.error, error);
    }

    void userDataFolder_data()
    {
        // An absolute XDG_DATA_HOME is used with the program's folder appended; an empty or
        // relative value falls back to .local/share under the given home.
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
        // XDG_DATA_HOME and the home directory are passed in, so the result does not depend on the
        // real environment of the test run.
        QCOMPARE(UserDataFolder(xdg, QStringLiteral("/home/anna")), folder);
    }
};

// No widgets are created, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
