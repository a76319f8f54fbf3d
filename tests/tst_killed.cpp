// The program killed outright (kill -9) at a random moment of an engine
// session, as morvane-cli and as the window: every file it leaves holds each
// line it had written whole, and only the last line may be cut. morvane-cli
// prints a pass after its data line is written, so the data file holds at
// least the passes it printed; the window (this program run again as a
// child, the whole program on a simulated car) prints how many live
// records the car had been asked for, and meanwhile rewrites option.cfg
// over and over, which must be the old file or the new one, never a mix.
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "platform/cp1251.h"
#include "support/child.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#ifndef MORVANE_CLI_PATH
#error "MORVANE_CLI_PATH must name the morvane-cli binary (tests/CMakeLists.txt)"
#endif

namespace {

const char *const kChildVariable = "MORVANE_KILLED_CHILD";

// Two settings the window's child writes in turn.
KeptSettings settingsNumber(int n)
{
    KeptSettings k;
    k.RequestInterval = n % 2 ? 300 : 200;
    return k;
}

// The child: the whole program on the simulated car, an engine session on
// the table page, option.cfg rewritten every few milliseconds, and on
// stdout every 50 ms how many live records (21 01) the car was asked for.
int runWindowChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    testing::MessageLog boxes;
    testing::SimulatedLink link;
    if (!writeOptionCfg(kCfgFileName, settingsNumber(0), nullptr))
        return 3;
    boxes.install();
    link.reset();
    CreateAllWindows(ComPort);
    link.attach();
    ChoiceECUBox->EcuFamily = engine::J51E2;
    ChoiceECUBox->choiceRUN();
    ECU->SetPage(engine::EcuView::TablePage);
    ECU->SpeedButton1Click();

    QTimer rewrite;
    int written = 0;
    QObject::connect(&rewrite, &QTimer::timeout,
                     [&] { writeOptionCfg(kCfgFileName, settingsNumber(++written), nullptr); });
    rewrite.start(2);
    QTimer tell;
    QObject::connect(&tell, &QTimer::timeout, [&] {
        int asked = 0;
        for (const sim::RequestRecord &r : link.vehicle->requestLog())
            asked += r.target == 0x10 && r.data == QByteArray::fromHex("2101");
        std::printf("%d\n", asked);
        std::fflush(stdout);
    });
    tell.start(50);
    return app.exec();
}

// The file's whole lines (each ended by CR LF); *torn gets what follows
// the last one.
QList<QByteArray> wholeLines(const QString &path, QByteArray *torn)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    *torn = lines.takeLast();
    for (QByteArray &l : lines) {
        if (!l.endsWith('\r'))
            return {QByteArray("<a line without its CR>")};
        l.chop(1);
    }
    return lines;
}

// The data lines of a live data file, after checking that every whole line
// has the header's fields; -1 when one does not.
int checkCsv(const QString &path, QString *why)
{
    QByteArray torn;
    const QList<QByteArray> lines = wholeLines(path, &torn);
    if (lines.isEmpty()) {
        *why = path + ": no header";
        return -1;
    }
    // No field of the J51E2 layout holds a quote or the separator.
    const qsizetype fields = lines[0].count(';');
    static const QRegularExpression kTime(QStringLiteral("^\\d+,\\d{3}$"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        if (line.count(';') != fields || !kTime.match(line.section(';', 0, 0)).hasMatch()) {
            *why = QStringLiteral("%1 line %2 is not whole: %3").arg(path).arg(i + 1).arg(line);
            return -1;
        }
    }
    return int(lines.size() - 1);
}

// The exchanges of a session log, after checking that its whole lines are
// lines the session writes and every request line is followed by its
// answer; -1 when not.
int checkLog(const QString &path, QString *why)
{
    QByteArray torn;
    const QList<QByteArray> lines = wholeLines(path, &torn);
    static const QRegularExpression kRequest(QStringLiteral("^Запрос:\t([0-9a-f]{2} )+$"));
    static const QRegularExpression kAnswer(QStringLiteral("^Ответ:\t([0-9a-f]{2} )*(\t.*)?$"));
    static const QRegularExpression kNumber(QStringLiteral("^(Время обмена|Время обработки ответа): \\d+$"));
    int requests = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = platform::fromCp1251(lines[i]);
        const bool ok =
            line.startsWith(QStringLiteral("Запрос:"))
                ? kRequest.match(line).hasMatch()
                      && (i + 1 == lines.size() || kAnswer.match(platform::fromCp1251(lines[i + 1])).hasMatch())
            : line.startsWith(QStringLiteral("Ответ:")) ? kAnswer.match(line).hasMatch()
            : line.startsWith(QStringLiteral("Время"))  ? kNumber.match(line).hasMatch()
                                                        : !line.contains(QLatin1Char('\r'));
        if (!ok) {
            *why = QStringLiteral("%1 line %2 is not whole: %3").arg(path).arg(i + 1).arg(line);
            return -1;
        }
        requests += line.startsWith(QStringLiteral("Запрос:"));
    }
    return requests;
}

} // namespace

class TestKilled : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure names its moment; the next run tries others.
        qInfo("seed %u", m_seed);
    }

    void filesOutliveTheProgram_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<int>("killAfterMs"); // from its first line of output
        QRandomGenerator random(m_seed);
        for (int round = 1; round <= 3; ++round) {
            for (bool window : {false, true}) {
                const int ms = random.bounded(100, 2500);
                QTest::addRow("%s, %d ms", window ? "window" : "morvane-cli", ms) << window << ms;
            }
        }
    }
    void filesOutliveTheProgram()
    {
        QFETCH(bool, window);
        QFETCH(int, killAfterMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        testing::Child p;
        p.setWorkingDirectory(dir.path());
        if (window) {
            p.setEnvironment({QString::fromLatin1(kChildVariable) + QStringLiteral("=window")});
            QVERIFY(p.start(QCoreApplication::applicationFilePath()));
        } else {
            QVERIFY(p.start(QStringLiteral(MORVANE_CLI_PATH), {"--port", "sim", "--family", "J51E2", "--json", "live",
                                                               "--interval", "100", "--csv", "k.csv"}));
        }
        QVERIFY2(p.waitForLine(30000), p.readAllStandardError().constData());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < killAfterMs)
            p.waitForReadyRead(int(killAfterMs - t.elapsed()));
        p.kill(SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(p.killedBy(SIGKILL), p.readAllStandardError().constData());

        // What it said before it died: only its whole lines count.
        const QList<QByteArray> said = p.readAllStandardOutput().split('\n').mid(0, -1);
        QVERIFY(!said.isEmpty());
        int atLeast = 0;
        if (window) {
            // The request the car got last may not have been answered yet.
            atLeast = std::max(0, said.constLast().toInt() - 1);
        } else {
            for (const QByteArray &line : said)
                atLeast += QJsonDocument::fromJson(line).object()[QStringLiteral("type")] == QStringLiteral("live");
        }

        QString why;
        bool csv = false, log = false, cfg = false;
        for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (path.endsWith(QStringLiteral(".csv"))) {
                const int lines = checkCsv(path, &why);
                QVERIFY2(lines >= 0, qPrintable(why));
                QVERIFY2(lines >= atLeast,
                         qPrintable(QStringLiteral("%1: %2 lines, %3 said").arg(path).arg(lines).arg(atLeast)));
                csv = true;
            } else if (path.endsWith(QStringLiteral(".log"))) {
                const int requests = checkLog(path, &why);
                QVERIFY2(requests >= 0, qPrintable(why));
                QVERIFY2(requests >= atLeast,
                         qPrintable(QStringLiteral("%1: %2 requests, %3 said").arg(path).arg(requests).arg(atLeast)));
                log = true;
            } else if (path.endsWith(QStringLiteral("/option.cfg"))) {
                KeptSettings k;
                QCOMPARE(readOptionCfg(path, &k), CfgReadResult::Ok);
                QVERIFY(k == settingsNumber(0) || k == settingsNumber(1));
                cfg = true;
            }
        }
        QVERIFY(log);
        QVERIFY(csv || atLeast == 0);
        QCOMPARE(cfg, window);
    }

private:
    const quint32 m_seed = QRandomGenerator::global()->generate();
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariable(kChildVariable) == QStringLiteral("window"))
        return runWindowChild(argc, argv);
    QApplication app(argc, argv);
    TestKilled test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killed.moc"
