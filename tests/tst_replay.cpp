// A session log replayed as a car: the log's exchanges are read back, each
// request gets the answers recorded for it in order, a request the log
// never saw is refused, and a session run against the replay sees the
// recorded session's answers byte for byte.
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "sim/replay.h"
#include "sim/simline.h"
#include "support/fixtures.h"

#include <QtTest>

namespace {

QByteArray cp(const QString &s)
{
    return platform::toCp1251(s);
}

// The answer lines of a log, in order.
QStringList answerLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString &line : platform::fromCp1251(f.readAll()).split(QStringLiteral("\r\n")))
        if (line.startsWith(QStringLiteral("Ответ:")))
            out << line;
    return out;
}

} // namespace

class TestReplay : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    testing::MessageLog m_boxes;
    std::shared_ptr<sim::Vehicle> m_vehicle;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        m_boxes.install();
    }
    void cleanupTestCase()
    {
        m_boxes.uninstall();
        m_folder.leave();
    }

    void readsTheLogs_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<int>("firstTarget");
        QTest::addColumn<QByteArray>("firstRequest");
        QTest::addColumn<QByteArray>("firstAnswer");
        QTest::addColumn<int>("firstMs");
        QTest::newRow("engine session, with times")
            << cp("Интервал между запросами тестера: 200\tИнтервал Р3: 55\r\n\r\n"
                  "Запрос:\t82 10 f1 21 01 a5 \r\nОтвет:\t83 f1 10 61 01 aa 90 \r\n\r\n"
                  "Время обмена: 96\r\nВремя обработки ответа: 1\r\n\r\n"
                  "Запрос:\t82 10 f1 1a 80 1d \r\nОтвет:\t84 f1 10 5a 80 41 42 \tAB\r\n\r\n")
            << 2 << 0x10 << QByteArray::fromHex("2101") << QByteArray::fromHex("83f1106101aa90") << 96;
        QTest::newRow("detection, no times, line feeds only")
            << cp("Блок управления двигателем \n\nЗапрос:\t82 10 f1 1a 90 2d \nОтвет:\t85 f1 10 5a 90 32 31 31 \t211\n\n")
            << 1 << 0x10 << QByteArray::fromHex("1a90") << QByteArray::fromHex("85f1105a90323131") << -1;
        QTest::newRow("a request without its answer line is skipped")
            << cp("Запрос:\t82 c0 f1 21 53 xx\r\nНеверные аргументы сообщения\r\n"
                  "Запрос:\t82 c0 f1 21 54 f8 \r\nОтвет:\t83 f1 c0 61 54 04 8d \t\x04\r\n\r\n")
            << 1 << 0xC0 << QByteArray::fromHex("2154") << QByteArray::fromHex("83f1c06154048d") << -1;
    }
    void readsTheLogs()
    {
        QFETCH(QByteArray, log);
        QFETCH(int, exchanges);
        QFETCH(int, firstTarget);
        QFETCH(QByteArray, firstRequest);
        QFETCH(QByteArray, firstAnswer);
        QFETCH(int, firstMs);
        const auto x = sim::parseSessionLog(log);
        QVERIFY(x);
        QCOMPARE(int(x->size()), exchanges);
        QCOMPARE(int(x->front().target), firstTarget);
        QCOMPARE(x->front().request.toHex(), firstRequest.toHex());
        QCOMPARE(x->front().answer.toHex(), firstAnswer.toHex());
        QCOMPARE(x->front().exchangeMs, firstMs);
    }

    void aLogWithoutExchangesIsRefused()
    {
        sim::ParseError e;
        QVERIFY(!sim::parseSessionLog(cp("Интервал между запросами тестера: 200\r\n\r\n"), &e));
        QVERIFY(!e.reason.isEmpty());
    }

    // Recorded order, starting over; what the log never saw is refused;
    // start and stop are answered though no log records them.
    void answersInRecordedOrder()
    {
        const std::vector<sim::RecordedExchange> rec = {
            {0x10, QByteArray::fromHex("2101"), sim::answerFrame(0x10, QByteArray::fromHex("610101")), 100},
            {0x10, QByteArray::fromHex("2103"), sim::answerFrame(0x10, QByteArray::fromHex("610309")), -1},
            {0x10, QByteArray::fromHex("2101"), sim::answerFrame(0x10, QByteArray::fromHex("610102")), 100},
        };
        sim::Vehicle v(sim::replayVehicle(rec));
        auto ask = [&](const char *data) {
            const auto frames = v.handleFrame(sim::testerFrame(0x10, QByteArray::fromHex(data)), sim::WakePulse::assumed());
            return frames.empty() ? QByteArray() : frames.front().bytes;
        };
        QCOMPARE(ask("81"), sim::answerFrame(0x10, QByteArray::fromHex("c1ef8f")));
        QCOMPARE(ask("2101"), rec[0].answer);
        QCOMPARE(ask("2101"), rec[2].answer);
        QCOMPARE(ask("2101"), rec[0].answer); // starts over
        QCOMPARE(ask("2103"), rec[1].answer);
        QCOMPARE(ask("2105"), sim::answerFrame(0x10, QByteArray::fromHex("7f2111")));
        QCOMPARE(ask("82"), sim::answerFrame(0x10, QByteArray::fromHex("c2")));
        QVERIFY(v.handleFrame(sim::testerFrame(0x11, QByteArray::fromHex("81")), sim::WakePulse::assumed()).empty());
        // The unit's share of the recorded exchange time: what the bytes on
        // the wire and the link's 20 ms of quiet leave.
        QCOMPARE(sim::replayDelayMs(100, 6, 7), 68);
        QCOMPARE(sim::replayDelayMs(-1, 6, 7), -1);
        QCOMPARE(sim::replayDelayMs(10, 6, 7), 0);
    }

    // The recorded delay stays within P2. Only a log that shows a
    // response-pending frame before an answer that took longer gets the
    // answer late, and then the pending frame comes within P2.
    void replayKeepsP2_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QList<int>>("gapsMs"); // before each part sent
        QTest::addColumn<QList<int>>("frames"); // answer frames in each part

        const QByteArray live = sim::answerFrame(0x10, QByteArray::fromHex("6101") + QByteArray(38, '\x11'));
        const QByteArray pending = sim::answerFrame(0x10, QByteArray::fromHex("7f2178"));
        QTest::newRow("no time in the log") << live << -1 << QList<int>{25} << QList<int>{1};
        QTest::newRow("quicker than P2 min") << live << 22 << QList<int>{25} << QList<int>{1};
        QTest::newRow("within P2") << live << 35 << QList<int>{35} << QList<int>{1};
        QTest::newRow("later than the first byte may come") << live << 47 << QList<int>{45} << QList<int>{1};
        QTest::newRow("slower than P2 max") << live << 53 << QList<int>{45} << QList<int>{1};
        QTest::newRow("much slower, no pending frame") << live << 900 << QList<int>{45} << QList<int>{1};
        QTest::newRow("two frames, no pending frame") << live + live << 300 << QList<int>{45} << QList<int>{2};
        QTest::newRow("pending, answer within P2 max") << pending + live << 40 << QList<int>{40} << QList<int>{2};
        QTest::newRow("pending, answer late") << pending + live << 300 << QList<int>{25, 275} << QList<int>{1, 1};
        QTest::newRow("two pending, answer late") << pending + pending + live << 625 << QList<int>{25, 300, 300}
                                                  << QList<int>{1, 1, 1};
        QTest::newRow("pending, answer later than P2 extended max")
            << pending + live << 20000 << QList<int>{25, 5000} << QList<int>{1, 1};
        QTest::newRow("pending frame with nothing after it") << pending << 300 << QList<int>{45} << QList<int>{1};
        QTest::newRow("pending, then bytes that are no frame")
            << pending + QByteArray::fromHex("83f110") << 300 << QList<int>{25, 275} << QList<int>{1, 0};
    }
    void replayKeepsP2()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, delayMs);
        QFETCH(QList<int>, gapsMs);
        QFETCH(QList<int>, frames);
        const std::vector<sim::AnswerFrame> parts = sim::replayFrames(answer, delayMs);
        QList<int> gotGaps, gotFrames;
        QByteArray sent;
        for (const sim::AnswerFrame &part : parts) {
            gotGaps << int(part.gapNs / 1'000'000);
            int n = 0;
            for (qsizetype at = 0; at < part.bytes.size(); ++n) {
                const sim::FrameSplit f = sim::splitFrame(part.bytes.mid(at));
                if (!f.whole())
                    break;
                at += f.length;
            }
            gotFrames << n;
            sent += part.bytes;
        }
        QCOMPARE(gotGaps, gapsMs);
        QCOMPARE(gotFrames, frames);
        QCOMPARE(sent.toHex(' '), answer.toHex(' ')); // every logged byte, in order
    }

    // A log whose exchanges all took 90 ms, replayed: the unit's answer
    // starts within P2 of each request, in time for its first byte to be in
    // by P2 max, though what the time leaves is below P2 min for the long
    // answer and above P2 max for the short one.
    void aLogOfSlowExchangesIsAnsweredWithinP2()
    {
        const QByteArray live = sim::answerFrame(0x10, QByteArray::fromHex("6101") + QByteArray(38, '\x22'));
        const QByteArray adc = sim::answerFrame(0x10, QByteArray::fromHex("6103") + QByteArray(6, '\x33'));
        auto exchange = [](const QByteArray &request, const QByteArray &answer) {
            return cp("Запрос:\t") + request.toHex(' ') + " \r\n" + cp("Ответ:\t") + answer.toHex(' ')
                   + " \r\n\r\n" + cp("Время обмена: 90\r\n\r\n");
        };
        const QByteArray liveRequest = sim::testerFrame(0x10, QByteArray::fromHex("2101"));
        const QByteArray adcRequest = sim::testerFrame(0x10, QByteArray::fromHex("2103"));
        const auto exchanges = sim::parseSessionLog(exchange(liveRequest, live) + exchange(adcRequest, adc));
        QVERIFY(exchanges);
        QCOMPARE(exchanges->at(0).exchangeMs, 90);
        QCOMPARE(sim::replayDelayMs(90, int(liveRequest.size()), int(live.size())), 22);
        QCOMPARE(sim::replayDelayMs(90, int(adcRequest.size()), int(adc.size())), 53);

        sim::Vehicle v(sim::replayVehicle(*exchanges));
        QVERIFY(!v.handleFrame(sim::testerFrame(0x10, QByteArray::fromHex("81")), sim::WakePulse::assumed()).empty());
        for (const QByteArray &request : {liveRequest, adcRequest, liveRequest}) {
            const auto frames = v.handleFrame(request, sim::WakePulse::none());
            QVERIFY(!frames.empty());
            const int64_t gapMs = frames.front().gapNs / 1'000'000;
            QVERIFY2(gapMs >= sim::kP2MinMs && gapMs <= sim::kReplayLatestMs,
                     qPrintable(sim::toHex(request) + QStringLiteral(": %1 ms").arg(gapMs)));
        }
    }

    // A session recorded against the simulated engine, then run again
    // against its own log: the second log's answers are the first's.
    void aRecordedSessionReplays()
    {
        QString error;
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{8, 0, 0, 200, 55, 25}, &error));
        CreateAllWindows(ComPort);
        m_vehicle = sim::Vehicle::create();
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            return std::make_unique<sim::SimLine>(m_vehicle);
        });
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
        auto session = [this](int records) {
            QFile::remove(ECU_Thread::kLogName);
            ECU->SetPage(0);
            ECU->SpeedButton1Click();
            QTRY_VERIFY_WITH_TIMEOUT(answerLines(ECU_Thread::kLogName).size() >= records, 10000);
            ECU->SpeedButton2Click();
            QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 10000);
        };
        session(8);
        QFile recorded(ECU_Thread::kLogName);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray log = recorded.readAll();
        recorded.close();
        const QStringList first = answerLines(ECU_Thread::kLogName);

        const auto exchanges = sim::parseSessionLog(log);
        QVERIFY(exchanges);
        m_vehicle = sim::Vehicle::create(sim::replayVehicle(*exchanges));
        session(first.size() - 1);
        const QStringList second = answerLines(ECU_Thread::kLogName);
        // Both end with the answer to StopCommunication; the replayed one
        // may stop at another pass.
        const qsizetype n = std::min(first.size(), second.size()) - 1;
        QVERIFY2(n >= 6, qPrintable(QStringLiteral("%1 then %2 answers").arg(first.size()).arg(second.size())));
        QCOMPARE(second.mid(0, n), first.mid(0, n));
        QVERIFY(m_boxes.texts().isEmpty());
        DestroyAllWindows();
    }
};

QTEST_MAIN(TestReplay)
#include "tst_replay.moc"
