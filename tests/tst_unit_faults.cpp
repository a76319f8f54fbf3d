// Faults of the line and of the units under the immobilizer sessions (APS6,
// APS6.1) and the body-electronics session, end to end through their
// windows and the simulated vehicles.
//
// faults: one table of window by fault (no adapter, unit absent, silent
// mid-session, a flood of response-pending frames, a 300-byte answer, a
// bad checksum, a wrong sender, a late answer, garbage, the device
// unplugged mid-exchange). Each mid-session fault comes right before the
// request that feeds one display of the window (a key row of the
// immobilizers, the door line of the body window); that display is then
// marked, and the marker tells whether anything was read from the faulty
// answer. Then what the status bar says at the end, the boxes, the log on
// disk (whole; a corrupt answer on record though not read), that the stop
// (the bounded one, as a window closing gives it) comes within its bound with nothing but a StopCommunication sent after
// it, that the port and the log are closed, and that the window never
// stopped answering meanwhile.
//
// closingTheWindow: closing the window while the whole of an exchange with
// a healthy, silent or flooding unit is still to come (in a pass, at the
// identification, while waking the unit) ends the session within the stop
// bound, its log and port closed, no box raised.
#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "body/epluks.h"
#include "body/epluxthread.h"
#include "immo/immoform.h"
#include "immo/immosession.h"
#include "link/comport.h"
#include "link/workers.h"
#include "platform/stringgrid.h"
#include "support/bounds.h"
#include "support/faults.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/parts.h"

#include <QLabel>
#include <QtTest>

namespace {

const QString kMarker = QStringLiteral("(marked)");

// Serves the UI thread in short steps until cond holds; false after ms.
// Finer than QTRY's steps: the faults are timed by the frames a unit has
// just seen.
bool serveUntil(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return true;
}

// One of the three windows as the tables drive it. The marked display is
// fed by one request of the session: an immobilizer's row of the key of
// 21 70, read once among the parameters; the body window's door line,
// read in every pass.
struct UnitWindow {
    QString vehicle;
    QPointer<platform::Worker> *session;
    QString log;
    // The request right before the one that feeds the marked display, and
    // that one.
    QString before, feeds;
    QWidget *window;
    std::function<void()> start;
    std::function<QString(int)> panel;
    std::function<QString()> marked;
    std::function<void(const QString &)> mark;
};

UnitWindow unitWindow(const QString &name)
{
    constexpr int kKeyRow = 5; // 21 70
    if (name == QLatin1String("APS6"))
        return {"aps6",
                &Aps6Session,
                APS6_Thread::kLogName,
                "c0:2155",
                "c0:2170",
                APS6,
                [] { APS6->SpeedButton1Click(); },
                [](int i) { return APS6->StatusBar1.Text(i); },
                [] { return APS6->StringGrid1->Cell(1, kKeyRow); },
                [](const QString &s) { APS6->StringGrid1->SetCell(1, kKeyRow, s); }};
    if (name == QLatin1String("APS6.1"))
        return {"aps61",
                &Aps61Session,
                APS61_Thread::kLogName,
                "c0:2155",
                "c0:2170",
                APS61,
                [] { APS61->SpeedButton1Click(); },
                [](int i) { return APS61->StatusBar1.Text(i); },
                [] { return APS61->StringGrid1->Cell(1, kKeyRow); },
                [](const QString &s) { APS61->StringGrid1->SetCell(1, kKeyRow, s); }};
    auto *doorLine = EPLux->findChild<QLabel *>(QStringLiteral("Label21"));
    return {"kalina_lux",
            &LuxSession,
            EPLux_Thread::kLogName,
            "a0:2134",
            "c0:2126",
            EPLux,
            [] { EPLux->SpeedButton1Click(); },
            [](int i) { return EPLux->StatusPanel[i]->text(); },
            [doorLine] { return doorLine->text(); },
            [doorLine](const QString &s) { doorLine->setText(s); }};
}

} // namespace

class TestUnitFaults : public QObject {
    Q_OBJECT
    testing::SimulatedProgram m_program;

    sim::Vehicle &car() { return m_program.car(); }
    QStringList sent() { return testing::sentFrames(car()); }
    // Every unit of the car carries the fault (the door module of the
    // APS6.1 and the three units of the body electronics alike).
    void setFaults(const sim::UnitFaults &f)
    {
        for (int a = 0; a < 256; ++a)
            car().setFaults(uint8_t(a), f);
    }
    // Starts the session of w and, once the frame `before` has gone out
    // (at once when empty), gives the units the fault; returns once the
    // next frame `until` has gone out after that. Unplugged, nothing
    // reaches the units any more: it returns once the first request that
    // could not be written has been told by its box.
    bool startAndFault(const UnitWindow &w, const QString &fault, const QString &before, const QString &until)
    {
        w.window->show();
        w.start();
        if (!*w.session)
            return false;
        if (!before.isEmpty() && !serveUntil([&] { return sent().contains(before) || !*w.session; }, 15000))
            return false;
        const int untilSeen = int(sent().count(until));
        if (fault == "unplugged") {
            sim::SimLine::LineFaults lf;
            lf.hungUp = true;
            m_program.link.line->setLineFaults(lf);
            return serveUntil([&] { return !m_program.boxes.texts().isEmpty() || !*w.session; }, 15000);
        }
        setFaults(testing::unitFault(fault));
        return serveUntil([&] { return sent().count(until) > untilSeen || !*w.session; }, 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_program.start());
        // Settings on disk, so the main window shown again after a unit
        // window opens no first-run dialog.
    }
    void cleanupTestCase()
    {
        m_program.stop();
    }
    void init()
    {
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        m_program.boxes.clear();
        QDir(QStringLiteral("LOG")).removeRecursively();
    }
    void cleanup()
    {
        for (QWidget *w : {static_cast<QWidget *>(APS6), static_cast<QWidget *>(APS61), static_cast<QWidget *>(EPLux)})
            w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!AnyWorkerRunning(ComPort), 20000);
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // window by fault. outcome: panel 1 at the end, then whether the
    // marked display was written from the faulty answer ("shown") or kept
    // its marker ("kept"); boxes: every box raised, in order. Without an
    // adapter the session ends on its own; an absent unit is given up by
    // the user while it is being woken.
    void faults_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("boxes");
        const QString noAnswer = TCOMPortFunc::kNoAnswer, writeError = TCOMPortFunc::kWriteError;
        const QString finished = Session::kFinished, notConnected = Session::kNotConnected;
        for (const char *window : {"APS6", "APS6.1", "LUX"}) {
            auto row = [window](const char *fault, const QString &outcome, const QStringList &boxes = {}) {
                QTest::addRow("%s, %s", window, fault) << window << fault << outcome << boxes;
            };
            row("none", finished + ";shown");
            row("no adapter", notConnected, {noAnswer});
            row("unit absent", notConnected);
            row("silent", finished + ";kept");
            row("pending flood", finished + ";shown"); // the pending frames are skipped as they come
            row("300-byte answer", finished + ";shown"); // its head is read
            row("bad checksum", finished + ";kept");
            row("wrong sender", finished + ";kept");
            row("late answer", finished + ";kept");
            row("garbage", finished + ";kept");
            row("unplugged", finished + ";kept", {writeError});
        }
    }
    void faults()
    {
        QFETCH(QString, window);
        QFETCH(QString, fault);
        QFETCH(QString, outcome);
        QFETCH(QStringList, boxes);
        const UnitWindow w = unitWindow(window);
        m_program.link.reset(testing::vehicleFile(w.vehicle));
        testing::Responsiveness ui;
        QString read;
        if (fault == "no adapter" || fault == "unit absent") {
            if (fault == "no adapter")
                car().setNoAdapter(true);
            else
                setFaults(testing::unitFault(fault));
            w.window->show();
            w.start();
            QVERIFY(*w.session);
            QVERIFY(serveUntil([&] { return fault == "unit absent" ? sent().contains("c0:81") : !*w.session; },
                               15000));
        } else {
            // The marker goes on once the feeding request has gone out: the
            // answer before it has been decoded by then, the faulty one not
            // yet.
            QVERIFY(startAndFault(w, fault, w.before, w.feeds));
            w.mark(kMarker);
            // Looked at once the feeding exchange is over: the next request
            // has gone out (or, unplugged, has had time to).
            const int frames = int(sent().size());
            if (fault == "unplugged")
                QTest::qWait(300);
            else
                QVERIFY(serveUntil([&] { return sent().size() > frames || !*w.session; }, 15000));
            read = w.marked() == kMarker ? QStringLiteral("kept") : QStringLiteral("shown");
        }

        const int beforeStop = int(sent().size());
        if (*w.session) {
            QElapsedTimer stopping;
            stopping.start();
            // The bounded stop, as the window closing gives it (its own
            // closing is closingTheWindow below).
            (*w.session)->StopNow();
            QTRY_VERIFY_WITH_TIMEOUT(!*w.session, 10000);
            qInfo("stopped in %lld ms", qint64(stopping.elapsed()));
            QVERIFY2(stopping.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(stopping.elapsed())));
        } else {
            QCOMPARE(fault, QStringLiteral("no adapter"));
        }
        // After the stop: the request under way, then nothing but a
        // StopCommunication, and none to a unit that has gone quiet.
        const QStringList after = sent().mid(beforeStop);
        for (int i = 1; i < after.size(); ++i)
            QVERIFY2(after[i].endsWith(":82"), qPrintable(after.join(' ')));
        if (fault == "silent" || fault == "unit absent")
            QVERIFY2(!after.join(' ').contains(":82"), qPrintable(after.join(' ')));

        QVERIFY2(ui.longestMs() < testing::bound(1000), qPrintable(QString::number(ui.longestMs())));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(!testing::heldOpen(w.log));
        QFile log(w.log);
        const QByteArray bytes = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        QVERIFY2(testing::logIsWhole(bytes), bytes.right(300).constData());
        // The corrupt answer is on record, though nothing was read from it.
        QCOMPARE(testing::corruptAnswers(bytes).isEmpty(), fault != "bad checksum");

        QCOMPARE(w.panel(1) + (read.isEmpty() ? QString() : ";" + read), outcome);
        QCOMPARE(m_program.boxes.texts(), boxes);
    }

    // Closing the window while its session runs, right after a request has
    // gone out to a unit that is healthy, silent or flooding
    // response-pending frames, so that the whole exchange is still to come:
    // a request of a pass (a parameter read of the immobilizers), the
    // identification, the wake-up. The session ends within the stop bound,
    // its log closed and whole, the port closed, the main window back, no
    // box raised. p3: the P3 setting (the body session's pause after a
    // request left unanswered).
    void closingTheWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("p3");
        for (const char *window : {"APS6", "APS6.1", "LUX"}) {
            for (const char *unit : {"none", "silent", "pending flood"})
                QTest::addRow("%s, %s, in an exchange", window, unit) << window << unit << "exchange" << 55;
            QTest::addRow("%s, none, waking the unit", window) << window << "none" << "waking" << 55;
        }
        for (const char *window : {"APS6", "APS6.1"})
            QTest::addRow("%s, silent, identification", window) << window << "silent" << "identification" << 55;
        QTest::addRow("LUX, silent, in an exchange, longest P3") << "LUX" << "silent" << "exchange" << 1000;
    }
    void closingTheWindow()
    {
        QFETCH(QString, window);
        QFETCH(QString, unit);
        QFETCH(QString, when);
        QFETCH(int, p3);
        const UnitWindow w = unitWindow(window);
        m_program.link.reset(testing::vehicleFile(w.vehicle));
        m_program.link.settings.intervalP3 = p3;
        if (when == "exchange")
            QVERIFY(startAndFault(w, unit, w.before, w.feeds));
        else if (when == "identification")
            QVERIFY(startAndFault(w, unit, "c0:81", "c0:1a80"));
        else
            QVERIFY(startAndFault(w, unit, QString(), "c0:81"));
        QVERIFY(*w.session);
        QVERIFY(testing::heldOpen(w.log));
        const int beforeClose = int(sent().size());

        QElapsedTimer closing;
        closing.start();
        w.window->close();
        QVERIFY(MainForm->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!*w.session, 10000);
        qInfo("ended %lld ms after the close", qint64(closing.elapsed()));
        QVERIFY2(closing.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(closing.elapsed())));
        QVERIFY(!testing::heldOpen(w.log));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(!ComPort.ThreadsRunning());
        QFile log(w.log);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray bytes = log.readAll();
        QVERIFY2(testing::logIsWhole(bytes), bytes.right(300).constData());
        QCOMPARE(w.panel(1), Session::kFinished);
        QVERIFY2(m_program.boxes.texts().isEmpty(), qPrintable(m_program.boxes.texts().join('|')));
        // Nothing but a StopCommunication went out after the close.
        const QStringList after = sent().mid(beforeClose);
        for (const QString &frame : after)
            QVERIFY2(frame.endsWith(":82"), qPrintable(after.join(' ')));
    }
};

QTEST_MAIN(TestUnitFaults)
#include "tst_unit_faults.moc"
