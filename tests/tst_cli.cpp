// morvane-cli as a script runs it: the built binary in a folder of its own,
// against the simulated vehicle in its own process (--port sim) and against
// kline-sim on a pty; what it prints, its exit status and the logs it
// leaves. Detection is also run through the main window on the same car,
// and both must say the same.
#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "detect/configuration.h"
#include "detect/defineecu.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "support/child.h"
#include "support/klinesim.h"
#include "support/programlink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#ifndef MORVANE_CLI_PATH
#error "MORVANE_CLI_PATH must name the morvane-cli binary (tests/CMakeLists.txt)"
#endif

namespace {

struct Ran {
    int status = -1;
    QString out, err;
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
            list << QJsonDocument::fromJson(line.toUtf8()).object();
        return list;
    }
};

Ran runCli(const QString &folder, const QStringList &args, int timeoutMs = 60000)
{
    testing::Child p;
    p.setWorkingDirectory(folder);
    Ran r;
    if (!p.start(QStringLiteral(MORVANE_CLI_PATH), args) || !p.waitForFinished(timeoutMs))
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // Every command once on the simulated car: its status and the words a
    // script or a person looks for.
    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("out"); // each must appear on stdout
        QTest::addColumn<QString>("err");     // must appear on stderr
        const QStringList sim{"--port", "sim"};
        const QStringList j51 = sim + QStringList{"--family", "J51E2"};
        QTest::newRow("ident, family by detection")
            << sim + QStringList{"ident"} << 0
            << QStringList{"Паспорт ЭБУ", "1124K05A07123456", "Паспорт автомобиля", "Комплектация"} << QString();
        QTest::newRow("codes") << j51 + QStringList{"codes"} << 0
                               << QStringList{"Коды неисправностей: 3", "P0171  Система слишком бедная"} << QString();
        QTest::newRow("clear-codes")
            << j51 + QStringList{"clear-codes"} << 0 << QStringList{"P0171", "Коды стёрты", "Ошибок нет"} << QString();
        QTest::newRow("family by the choice's caption")
            << sim + QStringList{"--family", "Январь 5.1 E2", "codes"} << 0 << QStringList{"P0135"} << QString();
        QTest::newRow("raw") << sim + QStringList{"raw", "10", "21", "01"} << 0
                             << QStringList{"Запрос : 82 10 f1 21 01 a5", "Ответ   : "} << QString();
        QTest::newRow("raw refused") << sim + QStringList{"raw", "10", "21", "FE"} << 1
                                     << QStringList{"Неверные аргументы сообщения"} << QString();
        QTest::newRow("raw to a silent address") << sim + QStringList{"raw", "55", "21", "01"} << 1 << QStringList{}
                                                 << QString();
        QTest::newRow("a port that cannot be opened")
            << QStringList{"--port", "/dev/ttyDOESNOTEXIST5", "--family", "J51E2", "codes"} << 3 << QStringList{}
            << "Не удалось открыть порт /dev/ttyDOESNOTEXIST5";
        QTest::newRow("unknown command") << QStringList{"frob"} << 2 << QStringList{} << "неизвестная команда 'frob'";
        QTest::newRow("unknown family") << j51.mid(0, 2) + QStringList{"--family", "X1", "codes"} << 2
                                        << QStringList{} << "неизвестное семейство ЭБУ 'X1'";
        QTest::newRow("interval not a number") << sim + QStringList{"live", "--interval", "often"} << 2
                                               << QStringList{} << "интервал 'often'";
        QTest::newRow("latency past what a port may hold")
            << sim + QStringList{"--latency", "500", "detect"} << 2 << QStringList{}
            << "задержка '500': нужно число миллисекунд от 0 до 100";
        QTest::newRow("live options on another command") << sim + QStringList{"codes", "--duration", "3"} << 2
                                                         << QStringList{} << "только к командам live и report";
        QTest::newRow("raw without a request") << sim + QStringList{"raw", "10"} << 2 << QStringList{}
                                               << "нужны адрес блока";
        QTest::newRow("report without its file") << sim + QStringList{"report"} << 2 << QStringList{}
                                                 << "нужно одно имя файла отчёта";
        QTest::newRow("help of a command") << QStringList{"help", "live"} << 0 << QStringList{"--duration S"}
                                           << QString();
    }
    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        const Ran r = runCli(m_dir.path(), args);
        QVERIFY2(r.status == status, qPrintable(QString("status %1\n%2%3").arg(r.status).arg(r.out, r.err)));
        for (const QString &text : out)
            QVERIFY2(r.out.contains(text), qPrintable(text + " not in:\n" + r.out));
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    }

    // live --json: one object a pass, values as numbers beside their texts,
    // and the CSV where it was asked for.
    void liveJson()
    {
        const QString csv = m_dir.filePath("run.csv");
        const Ran r = runCli(m_dir.path(), {"--port", "sim", "--family", "J51E2", "--json", "live", "--interval", "100",
                                            "--duration", "4", "--csv", csv});
        QCOMPARE(r.status, 0);
        const QList<QJsonObject> passes = r.objects();
        QVERIFY2(passes.size() >= 3, qPrintable(r.out));
        int pass = 0;
        for (const QJsonObject &o : passes) {
            QCOMPARE(o["type"].toString(), QString("live"));
            QCOMPARE(o["pass"].toInt(), ++pass);
            const QJsonArray values = o["values"].toArray();
            QVERIFY(values.size() > 20);
            const QJsonObject rpm = values[3].toObject();
            QCOMPARE(rpm["name"].toString(), QString("Скорость вращения двиг."));
            QVERIFY(rpm["value"].isDouble());
            QCOMPARE(QString::number(rpm["value"].toDouble()), rpm["text"].toString());
        }
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), passes.size() + 1);
    }

    // report: one run from detection to the PDF, drawn by the sibling
    // program without a display; what was read is in it.
    void report_data()
    {
        QTest::addColumn<QStringList>("family");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("after detection")
            << QStringList{} << QStringList{"Конфигурация автомобиля", "Контроллер: Январь 5 EURO2", "Иммобилайзер:"};
        QTest::newRow("family given") << QStringList{"--family", "J51E2"}
                                      << QStringList{"Определение конфигурации не выполнялось"};
    }
    void report()
    {
        QFETCH(QStringList, family);
        QFETCH(QStringList, said);
        const QString pdf = m_dir.filePath("report.pdf");
        QFile::remove(pdf);
        const Ran r = runCli(m_dir.path(), QStringList{"--port", "sim"} + family
                                               + QStringList{"report", pdf, "--duration", "2"});
        QVERIFY2(r.status == 0, qPrintable(QString("status %1\n%2%3").arg(r.status).arg(r.out, r.err)));
        QVERIFY(r.out.contains("Отчёт записан в файл " + pdf));
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(5), QByteArray("%PDF-"));
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        testing::Child text;
        QVERIFY(text.start("pdftotext", {"-raw", pdf, "-"}));
        QVERIFY(text.waitForFinished(10000));
        const QString t = QString::fromUtf8(text.readAllStandardOutput()).simplified();
        said << "Диагностика ЭБУ Январь 5.1 E2" << "1124K05A07123456" << "P0171 Система слишком бедная"
             << "Скорость вращения двигателя (об/мин)" << "Графики за последние" << "Проходов в секунду:";
        for (const QString &s : said)
            QVERIFY2(t.contains(s), qPrintable(s + " not in:\n" + t));
    }

    // Ctrl-C mid-session: the session ends as its stop button ends it (a
    // StopCommunication, the log closed) and the status says done.
    void interrupted()
    {
        testing::Child p;
        p.setWorkingDirectory(m_dir.path());
        QVERIFY(p.start(QStringLiteral(MORVANE_CLI_PATH), {"--port", "sim", "--family", "J51E2", "live"}));
        int lines = 0;
        while (lines < 2 && p.waitForLine(30000)) {
            p.readLine();
            ++lines;
        }
        QCOMPARE(lines, 2);
        p.kill(SIGINT);
        QVERIFY(p.waitForFinished(5000));
        QVERIFY(p.exitedNormally());
        QCOMPARE(p.exitCode(), 0);
        QFile log(m_dir.filePath("LOG/ECU.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        // The last request of the log is the StopCommunication.
        const int last = text.lastIndexOf("81 10 f1 ");
        QVERIFY(last > 0);
        QCOMPARE(text.mid(last, 12), QByteArray("81 10 f1 82 "));
    }

    // The same car through kline-sim on a pty, as over a real cable; and a
    // car whose engine unit never answers.
    void throughKlineSim_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::newRow("default car") << QString() << 0 << "P0171";
        QTest::newRow("no engine unit") << QString(MORVANE_VEHICLES_DIR "/aps6.vehicle") << 1 << QString();
    }
    void throughKlineSim()
    {
        QFETCH(QString, vehicle);
        QFETCH(int, status);
        QFETCH(QString, out);
        testing::SimProcess sim(vehicle.isEmpty() ? QStringList{} : QStringList{vehicle});
        const QByteArray pty = sim.slavePath();
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        const Ran r = runCli(m_dir.path(), {"--port", QString::fromLatin1(pty), "--family", "J51E2", "codes"});
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + r.err));
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
    }

    // An adapter that is not there or does not answer ends every command
    // with status 3 and one message, whichever adapter was chosen; a live
    // run through an adapter that cuts every answer (no ATAL) prints no
    // line and is no success.
    void adapterFailures_data()
    {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        const QStringList elm{"--adapter", "elm327"};
        const QStringList j51{"--family", "J51E2"};
        QTest::newRow("ELM327 chosen, detect on a cable")
            << QStringList{} << elm + QStringList{"detect"} << 3 << "адаптер не отвечает";
        QTest::newRow("ELM327 chosen, live on a cable")
            << QStringList{} << elm + j51 + QStringList{"live", "--duration", "1"} << 3 << "адаптер не отвечает";
        QTest::newRow("cable, no adapter on the line")
            << QStringList{"no-adapter"} << j51 + QStringList{"ident"} << 3 << "Нет ответа";
        QTest::newRow("live, every answer cut")
            << QStringList{"--elm327", "--lacks", "AL"} << elm + j51 + QStringList{"live", "--duration", "2"} << 1
            << "ни один ответ с параметрами не пришёл целиком";
    }
    void adapterFailures()
    {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, err);
        QTemporaryFile vehicle;
        if (sim == QStringList{"no-adapter"}) {
            QVERIFY(vehicle.open());
            vehicle.write("no-adapter\n");
            vehicle.close();
            sim = QStringList{vehicle.fileName()};
        }
        testing::SimProcess kline(sim);
        const QByteArray pty = kline.slavePath();
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        const Ran r = runCli(m_dir.path(), QStringList{"--port", QString::fromLatin1(pty)} + args, 30000);
        QVERIFY2(r.status == status, qPrintable(QString::number(r.status) + r.err));
        QCOMPARE(r.err.count(err), 1);
        if (status != 0)
            QVERIFY2(r.out.trimmed().isEmpty(), qPrintable(r.out));
    }

    // Two programs on one port: the second (morvane-cli) is told who holds
    // it and ends with the port's status, the first goes on undisturbed.
    void aPortAnotherProgramHolds()
    {
        testing::SimProcess sim(QStringList{});
        const QByteArray pty = sim.slavePath();
        QVERIFY2(pty.startsWith("/dev/"), pty.constData());
        struct Settings : LinkSettingsSource {
            LinkSettings s;
            LinkSettings linkSettings() const override { return s; }
        } settings;
        settings.s.port = QString::fromLatin1(pty);
        TCOMPortFunc first;
        first.SetSettingsSource(&settings);
        QCOMPARE(first.OpenPort(), TCOMPortFunc::kOpened);
        QVERIFY(first.StartCommunication(0x10));

        const Ran r = runCli(m_dir.path(), {"--port", settings.s.port, "--family", "J51E2", "codes"}, 20000);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(QStringLiteral("Порт занят другой программой: tst_cli")), qPrintable(r.err));

        const uint8_t id[] = {0x1A, 0x90};
        QVERIFY(first.Exchange(0x10, id, 2).answered());
        first.ClosePort();
        first.SetSettingsSource(nullptr);
    }

    // detect --json says what the main window's configuration panel shows
    // for the same car.
    void detectAsTheWindowShows()
    {
        const Ran r = runCli(m_dir.path(), {"--port", "sim", "--json", "detect"});
        QCOMPARE(r.status, 0);
        const QJsonObject cli = r.objects().value(0);
        QCOMPARE(cli["type"].toString(), QString("detect"));

        // The window on the simulated car of this process: no option.cfg
        // here, so the settings in force name the simulator (no USB cable).
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QStringList boxes;
        platform::setMessageHook([&](const QString &, const QString &text, platform::MsgIcon) {
            boxes << text;
            return platform::kOk;
        });
        CreateAllWindows(ComPort);
        QCOMPARE(ComPort.Settings().port, kSimulatorPort);
        StartDefineEcu(ComPort, MainForm);
        QTRY_VERIFY_WITH_TIMEOUT(!AnyWorkerRunning(ComPort), 60000);
        // The window's own labels, by the names its layout gives them.
        auto label = [](const char *name) { return MainForm->findChild<QLabel *>(name)->text().trimmed(); };
        const QJsonObject engine = cli["engine"].toObject();
        QCOMPARE(cli["vehicle"].toString(), label("Label9"));
        QCOMPARE(cli["model"].toString(), label("Label16"));
        QCOMPARE(engine["controller"].toString(), label("Label11"));
        QCOMPARE(engine["serial"].toString(), label("Label12"));
        QCOMPARE(engine["firmware"].toString(), label("Label14"));
        const QJsonArray units = cli["equipment"].toArray();
        const char *const marks[] = {"YesIMMO", "YesEL", "YesSAUO", "YesEUR", "YesABS", "YesPB"};
        QCOMPARE(units.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const QJsonObject u = units[i].toObject();
            QCOMPARE(u["type"].toString(), label(qPrintable(QString("Label%1").arg(17 + i))));
            QCOMPARE(u["value"].toString(), label(qPrintable(QString("Label%1").arg(29 + i))));
            QCOMPARE(u["found"].toBool(), MainForm->findChild<QLabel *>(marks[i])->isVisibleTo(MainForm));
        }
        DestroyAllWindows();
        platform::setMessageHook({});
        QDir::setCurrent(old);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
    }
};

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
