// The request explorer run headless against the simulated vehicle: what it
// refuses before anything starts, the frames it sends in each mode, what it
// logs for each kind of answer, its pace, and how it stops.
#include "link/comport.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "research/kwpform.h"
#include "research/research.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/fixtures.h"
#include "support/researchdialog.h"
#include "support/parts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using Box = testing::MessageLog::Box;

// Holds the link until asked to stop, as another window's session would.
class IdleWorker : public testing::LeasingWorker {
protected:
    void run() override
    {
        while (!Terminated())
            msleep(5);
    }
};

QString hexLine(const QByteArray &bytes)
{
    QString s;
    for (char c : bytes)
        s += QStringLiteral("%1 ").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
    return s;
}

// "10:2101": target and data of one frame the vehicle saw.
QString sentText(uint8_t target, const QByteArray &data)
{
    return QStringLiteral("%1:%2").arg(target, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(data.toHex()));
}

// A 100-byte answer is sent with a separate length byte (format 80).
const QByteArray kLongRequest = QByteArray::fromHex("210a");
QByteArray longAnswer(int size = 100, char id = 0x0a)
{
    QByteArray a = QByteArray::fromHex("61") + id;
    for (int i = 0; a.size() < size; ++i)
        a.append(char(i * 3));
    return a;
}

} // namespace

class TestResearch : public QObject {
    Q_OBJECT
    testing::ResearchDialog m_dialog;

    QList<Box> boxes() const { return m_dialog.boxes.boxes(); }

    QStringList sent() const { return m_dialog.sent(); }

    void fill(const QString &address, const QString &request, bool init, bool loop, const QString &index)
    {
        m_dialog.form->Edit1->setText(address);
        m_dialog.form->Edit2->setText(request);
        m_dialog.form->CheckBox2->setChecked(init);
        m_dialog.form->CheckBox3->setChecked(loop);
        m_dialog.form->Edit3->setText(index);
    }

    // Starts a run and waits for it to end by itself.
    void runToEnd(int timeoutMs)
    {
        m_dialog.form->Button1Click();
        QVERIFY(ResearchThread);
        QTRY_VERIFY_WITH_TIMEOUT(!ResearchThread, timeoutMs);
        QCOMPARE(ComPort.PortHandle, 0);
    }

private slots:
    void initTestCase() { m_dialog.start(); }
    void cleanupTestCase() { m_dialog.stop(); }
    void init()
    {
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        m_dialog.open();
        m_dialog.link.settings.requestInterval = 100;
        // A fixed live record instead of the engine model's moving one, so
        // the logged answer can be compared byte for byte.
        m_dialog.link.vehicle->setReply(0x10, QByteArray::fromHex("2101"),
                                 QByteArray::fromHex("6101ab5a1282000000008280001555201f801800b4555c0390015f00fe01280000003a7f41000000"));
        m_dialog.link.vehicle->setReply(0x10, kLongRequest, longAnswer());
        // 127 data bytes: the length byte reads 7F where a short frame has
        // its response identifier.
        m_dialog.link.vehicle->setReply(0x10, QByteArray::fromHex("210b"), longAnswer(127, 0x0b));
    }
    void cleanup() { QVERIFY(m_dialog.close(10000)); }

    void dialog()
    {
        QCOMPARE(m_dialog.form->windowTitle(), QString(" Исследование протокола KWP2000"));
        for (const char *name : {"Edit1", "CheckBox2", "Edit2", "CheckBox3", "Edit3", "Button1", "Button3", "Button2", "Memo1"})
            QVERIFY2(m_dialog.form->findChild<QWidget *>(name), name);
        QVERIFY(m_dialog.form->Memo1->isReadOnly());
        QCOMPARE(m_dialog.form->Memo1->focusPolicy(), Qt::NoFocus);
        m_dialog.form->show();
        QCOMPARE(m_dialog.form->minimumSize(), m_dialog.form->maximumSize());
    }

    // Lines 0..4 of the scan are rewritten in place while finds are added
    // below them; a memo with no lines differs from one with an empty line.
    void logLines()
    {
        QCOMPARE(m_dialog.form->Lines(), QStringList());
        m_dialog.form->AddLine(QString());
        QCOMPARE(m_dialog.form->Lines(), QStringList{QString()});
        m_dialog.form->SetLine(3, "d");
        m_dialog.form->AddLine("e");
        m_dialog.form->SetLine(0, "a");
        m_dialog.form->SetLine(3, "D");
        QCOMPARE(m_dialog.form->Lines(), (QStringList{"a", "", "", "D", "e"}));
        m_dialog.form->ClearLog();
        QCOMPARE(m_dialog.form->Lines(), QStringList());
    }

    // Nothing starts, no port is opened: each bad field has its own box.
    void rejectedInput_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("text");
        const QString addr = TKWPForm::kBadAddress;
        QTest::newRow("address empty") << false << "" << "2101" << "" << addr;
        QTest::newRow("address of one digit") << false << "1" << "2101" << "" << addr;
        QTest::newRow("address of three digits") << false << "010" << "2101" << "" << addr;
        QTest::newRow("address 00") << false << "00" << "2101" << "" << addr;
        QTest::newRow("address not hex") << false << "1G" << "2101" << "" << addr;
        QTest::newRow("address with a blank") << false << "1 " << "2101" << "" << addr;
        QTest::newRow("scan from 00") << true << "00" << "" << "" << addr;
        QTest::newRow("scan from one digit") << true << "A" << "" << "" << addr;
        QTest::newRow("request empty") << false << "10" << "" << "" << TKWPForm::kRequestEmpty;
        QTest::newRow("request of blanks") << false << "10" << "   " << "" << TKWPForm::kRequestEmpty;
        QTest::newRow("request of a lone digit") << false << "10" << "2" << "" << TKWPForm::kRequestEmpty;
        QTest::newRow("request of separators only") << false << "10" << "x,-;" << "" << TKWPForm::kRequestEmpty;
        QTest::newRow("request of 26 bytes") << false << "10" << QString("21").repeated(26) << ""
                                             << TKWPForm::kRequestTooLong;
        QTest::newRow("25 bytes and blanks count 26") << false << "10" << QString("01").repeated(25) + "  " << ""
                                                      << TKWPForm::kRequestTooLong;
        const QString idx = TKWPForm::kBadIterationIndex.arg(2);
        QTest::newRow("index not a number") << false << "10" << "2101" << "x" << idx;
        QTest::newRow("index zero") << false << "10" << "2101" << "0" << idx;
        QTest::newRow("index past the request") << false << "10" << "2101" << "3" << idx;
        QTest::newRow("index negative") << false << "10" << "2101" << "-1" << idx;
        QTest::newRow("index too large for int") << false << "10" << "2101" << "99999999999" << idx;
        QTest::newRow("index in hex") << false << "10" << "2101" << "0x1" << idx;
    }
    void rejectedInput()
    {
        QFETCH(bool, scan);
        QFETCH(QString, address);
        QFETCH(QString, request);
        QFETCH(QString, index);
        QFETCH(QString, text);
        fill(address, request, true, false, index);
        if (scan)
            m_dialog.form->Button3Click();
        else
            m_dialog.form->Button1Click();
        QVERIFY(!ResearchThread);
        QVERIFY(!ScanThread);
        const QList<Box> got = boxes();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].caption, QString("ОШИБКА"));
        QCOMPARE(got[0].icon, platform::MsgIcon::Error);
        QCOMPARE(got[0].text, text);
        QCOMPARE(m_dialog.link.opens, 0);
    }

    // One exchange (single mode), with and without the wake-up first.
    void singleRequest_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("init");
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("noAnswerBoxes");
        const QString done = Research::kFinished;
        QTest::newRow("81 without initialisation")
            << "81" << false << true << QStringList{"10:81"}
            << QStringList{"Запрос : 81 10 f1 81 03 ", "Ответ   : 83 f1 10 c1 ef 8f c3 ", done} << 0;
        // Any separator between the digit pairs: the same request.
        for (const char *request : {"21 01", "21,01", "21-01"})
            QTest::addRow("'%s'", request)
                << request << true << true << QStringList{"10:81", "10:2101", "10:82"}
                << QStringList{"Запрос : 82 10 f1 21 01 a5 ",
                               "Ответ   : a8 f1 10 61 01 ab 5a 12 82 00 00 00 00 82 80 00 15 55 20 1f 80 18 00 b4 55 5c 03 "
                               "90 01 5f 00 fe 01 28 00 00 00 3a 7f 41 00 00 00 60 ",
                               done}
                << 0;
        QTest::newRow("every two characters count")
            << "21 01 02" << true << true << QStringList{"10:81", "10:21010200", "10:82"}
            << QStringList{"Запрос : 84 10 f1 21 01 02 00 a9 ", Research::kBadArguments, done} << 0;
        QTest::newRow("negative answer 12")
            << "2105" << true << true << QStringList{"10:81", "10:2105", "10:82"}
            << QStringList{"Запрос : 82 10 f1 21 05 a9 ", Research::kBadArguments, done} << 0;
        QTest::newRow("negative answer 11 is not logged")
            << "3b01" << true << true << QStringList{"10:81", "10:3b01", "10:82"} << QStringList{done} << 0;
        QTest::newRow("answer with a length byte, checksum printed")
            << "210A" << true << true << QStringList{"10:81", "10:210a", "10:82"}
            << QStringList{"Запрос : 82 10 f1 21 0a ae ", "Ответ   : " + hexLine(sim::answerFrame(0x10, longAnswer())), done}
            << 0;
        QTest::newRow("length byte 7F is no negative answer")
            << "210B" << true << true << QStringList{"10:81", "10:210b", "10:82"}
            << QStringList{"Запрос : 82 10 f1 21 0b af ", "Ответ   : " + hexLine(sim::answerFrame(0x10, longAnswer(127, 0x0b))),
                           done}
            << 0;
        // 50 digits and a blank: 25 bytes, the most a request holds.
        const QString full = "0102030405060708090A0B0C0D0E0F10111213141516171819 ";
        QTest::newRow("25 bytes, unit asleep")
            << full << false << true << QStringList{"10:0102030405060708090a0b0c0d0e0f10111213141516171819"}
            << QStringList{Research::kNoAnswer, done} << 0;
        QTest::newRow("no adapter, initialisation")
            << "2101" << true << false << QStringList{} << QStringList{} << 1;
        QTest::newRow("no adapter, single") << "2101" << false << false << QStringList{}
                                            << QStringList{Research::kNoAnswer, done} << 1;
    }
    void singleRequest()
    {
        QFETCH(QString, request);
        QFETCH(bool, init);
        QFETCH(bool, adapter);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, log);
        QFETCH(int, noAnswerBoxes);
        m_dialog.link.vehicle->setNoAdapter(!adapter);
        fill("10", request, init, false, "");
        runToEnd(10000);
        QCOMPARE(m_dialog.form->Lines(), log);
        QVERIFY2(sent() == frames, qPrintable(sent().join(' ')));
        // A wake-up pulse goes before every 81 and only before it.
        const sim::WakePulse wake = m_dialog.link.vehicle->lastWake(0x10);
        QCOMPARE(wake.kind != sim::WakePulse::Kind::None, frames.contains("10:81"));
        if (wake.kind == sim::WakePulse::Kind::Measured)
            QVERIFY2(wake.lowMs >= 25 && wake.lowMs < 27, qPrintable(QString::number(wake.lowMs)));
        const QList<Box> got = boxes();
        QCOMPARE(got.size(), noAnswerBoxes);
        for (const Box &b : got)
            QCOMPARE(b.text, TCOMPortFunc::kNoAnswer);
    }

    // The log line of an answer: the first frame with its checksum, never
    // past the bytes that came.
    void answerHex_data()
    {
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("pairs");
        QByteArray longFrame = sim::answerFrame(0x10, QByteArray(255, '\x11')); // 260 bytes
        QTest::newRow("short frame") << QByteArray::fromHex("82f1105a805d") << 6 << 6;
        QTest::newRow("second frame behind") << QByteArray::fromHex("83f1107f2178b482f1106101d5") << 13 << 7;
        QTest::newRow("length byte, 100 data") << sim::answerFrame(0x10, longAnswer()) << 105 << 105;
        QTest::newRow("frame cut short") << QByteArray::fromHex("86f1106101") << 5 << 5;
        QTest::newRow("length byte cut short") << longFrame.left(255) << 255 << 255;
        QTest::newRow("no format byte") << QByteArray::fromHex("0102030405") << 5 << 5;
        QTest::newRow("format 80 without its length") << QByteArray::fromHex("80f1") << 2 << 2;
        QTest::newRow("nothing") << QByteArray() << 0 << 0;
    }
    void answerHex()
    {
        QFETCH(QByteArray, rx);
        QFETCH(int, received);
        QFETCH(int, pairs);
        QCOMPARE(AnswerHex(rx.left(received)), hexLine(rx.left(pairs)));
    }

    // The stepped byte goes from its typed value to FE, one exchange each;
    // missing answers are not logged in this mode.
    void iteration_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("index");
        QTest::addColumn<bool>("init");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("log");
        QStringList frames{"10:81"}, log;
        for (int b = 0xF0; b <= 0xFE; ++b) {
            const QByteArray data = QByteArray::fromHex("21") + char(b);
            frames << sentText(0x10, data);
            log << "Запрос : " + hexLine(sim::testerFrame(0x10, data)) << Research::kBadArguments;
        }
        frames << "10:82";
        log << Research::kFinished;
        QTest::newRow("second byte from F0") << "21F0" << "2" << true << frames << log;
        QTest::newRow("first byte from FD")
            << "FD01" << "1" << true << QStringList{"10:81", "10:fd01", "10:fe01", "10:82"}
            << QStringList{Research::kFinished};
        QTest::newRow("FF sends nothing") << "21FF" << "2" << false << QStringList{} << QStringList{Research::kFinished};
        QTest::newRow("unit asleep, failures silent")
            << "21FD" << "2" << false << QStringList{"10:21fd", "10:21fe"} << QStringList{Research::kFinished};
    }
    void iteration()
    {
        QFETCH(QString, request);
        QFETCH(QString, index);
        QFETCH(bool, init);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, log);
        fill("10", request, init, true, index); // stepping wins over the loop
        runToEnd(15000);
        QCOMPARE(sent(), frames);
        QCOMPARE(m_dialog.form->Lines(), log);
        QVERIFY(boxes().isEmpty());
    }

    void iterationFullRange()
    {
        // The pause between the steps is not what this proves (loopStops
        // does): without it the 254 exchanges take a third of the time.
        m_dialog.link.settings.requestInterval = 0;
        fill("10", "2101", true, false, "2");
        runToEnd(60000);
        QStringList frames{"10:81"};
        for (int b = 0x01; b <= 0xFE; ++b)
            frames << sentText(0x10, QByteArray::fromHex("21") + char(b));
        frames << "10:82";
        QCOMPARE(sent(), frames);
        const QStringList lines = m_dialog.form->Lines();
        QCOMPARE(lines.filter(Research::kRequestPrefix).size(), 254);
        // 21 01, 03, 0A and 0B, and A0 to A3 are known to the unit.
        QCOMPARE(lines.filter(Research::kAnswerPrefix).size(), 8);
    }

    // Loop mode runs until stopped, however that is asked for, and pauses
    // for the interval after each answer.
    void loopStops_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Прервать") << 0;
        QTest::newRow("closing the dialog") << 1;
        QTest::newRow("Escape") << 2;
    }
    void loopStops()
    {
        QFETCH(int, how);
        m_dialog.form->show();
        fill("10", "21 03", true, true, "");
        m_dialog.form->Button1Click();
        QVERIFY(ResearchThread);
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog.form->Lines().size() >= 12, 5000);
        switch (how) {
        case 0: m_dialog.form->Button2Click(); break;
        case 1: m_dialog.form->close(); break;
        case 2: m_dialog.form->reject(); break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ResearchThread, 3000);
        QCOMPARE(ComPort.PortHandle, 0);
        m_dialog.form->Button2Click(); // nothing left to stop

        const QStringList lines = m_dialog.form->Lines();
        QCOMPARE(lines.last(), Research::kFinished);
        QCOMPARE(lines.count(Research::kFinished), 1);
        QVERIFY(!lines.contains(Research::kNoAnswer));
        const QStringList frames = sent();
        QCOMPARE(frames.first(), QString("10:81"));
        QCOMPARE(frames.last(), QString("10:82"));

        std::vector<double> gaps;
        int64_t last = -1;
        for (const sim::RequestRecord &r : m_dialog.link.vehicle->requestLog()) {
            if (r.data != QByteArray::fromHex("2103"))
                continue;
            if (last >= 0)
                gaps.push_back(double(r.atTicks - last) / 1e6);
            last = r.atTicks;
        }
        QVERIFY(gaps.size() >= 5);
        std::sort(gaps.begin(), gaps.end());
        const double median = gaps[gaps.size() / 2];
        // The pause follows the answer: a period is the exchange (55 ms of
        // fixed waits, which cover the bytes and the unit's P2) plus it.
        QVERIFY2(gaps.front() >= 100 + 55 - 2 && median < 100 + 55 + 90, qPrintable(QStringLiteral("%1 .. %2 ms").arg(gaps.front()).arg(median)));
    }

    // One worker on the link at a time: a second start is refused, not run
    // beside the first.
    void secondStartRefused_data()
    {
        QTest::addColumn<bool>("research");
        QTest::newRow("research running") << true;
        QTest::newRow("another window's session") << false;
    }
    void secondStartRefused()
    {
        QFETCH(bool, research);
        fill("10", "21 03", true, true, "");
        QPointer<platform::Worker> first;
        if (research) {
            m_dialog.form->Button1Click();
            first = ResearchThread;
            QTRY_VERIFY_WITH_TIMEOUT(!m_dialog.form->Lines().isEmpty(), 5000);
        } else {
            EcuSession = platform::startWorker<IdleWorker>().data();
        }
        const int opens = m_dialog.link.opens;
        m_dialog.form->Button1Click();
        m_dialog.form->Button3Click();
        QVERIFY(ResearchThread == first);
        QVERIFY(!ScanThread);
        QCOMPARE(m_dialog.link.opens, opens);
        const QList<Box> got = boxes();
        QCOMPARE(got.size(), 2);
        for (const Box &b : got) {
            QCOMPARE(b.caption, QString("ВНИМАНИЕ"));
            QCOMPARE(b.icon, platform::MsgIcon::Warning);
            QCOMPARE(b.text, TKWPForm::kLinkBusy);
        }
    }

    // The port is held by someone outside the workers: the run gives up
    // quietly and leaves that port open.
    void portHeldElsewhere()
    {
        ComPort.OpenPort();
        const int held = ComPort.OpenedHandle();
        QVERIFY(held != 0);
        fill("10", "81", false, false, "");
        m_dialog.form->Button1Click();
        QTRY_VERIFY_WITH_TIMEOUT(!ResearchThread, 3000);
        QCOMPARE(ComPort.PortHandle, held);
        QVERIFY(ComPort.ThreadsRunning());
        QCOMPARE(m_dialog.form->Lines(), QStringList());
        QVERIFY(sent().isEmpty());
        ComPort.ClosePort(held);
    }
};

QTEST_MAIN(TestResearch)
#include "tst_research.moc"
