// Configuration detection walked headless through the main window against
// the ready-made simulated vehicles: the panel's texts and marks, the
// progress, LOG/define.log byte for byte, the "ГАЗ" requests, cancelling,
// no port, no adapter, an oversized answer, and double-clicks while it runs.
//
// The link waits ~4.6 s at every silent address; to keep the walks short the
// addresses a vehicle lacks get a stand-in that refuses StartCommunication
// at once (7F 81 22), which detection treats exactly like silence.
#include "app/mainform.h"
#include "app/startup.h"
#include "detect/defineecu.h"
#include "engine/choice.h"
#include "link/comport.h"
#include "link/hex.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/msgbox.h"
#include "sim/elm327.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/bounds.h"
#include "support/parts.h"
#include "support/programlink.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <mutex>

namespace {

// Hands the link a copy of whatever LinkSettings the test last stored in s, so each test can
// change the port, the adapter or the init cycle before the port is opened.
struct FixedSettings : LinkSettingsSource {
    LinkSettings s;
    LinkSettings linkSettings() const override { return s; }
};

// The addresses withStandIns checks one by one; each one the loaded description has no unit for
// gets an extra unit that refuses with negative code 0x22.
const uint8_t kWalk[] = {0x10, 0x11, 0xC0, 0x41, 0xA1, 0xA0, 0xB1, 0x04, 0x30, 0x60, 0x22, 0x1F, 0x2C};

// shownMarks reports the marks in this order, so each row's expected mark list must name its shown
// marks in the same order: IMMO, EL, SAUO, EUR, ABS, PB.
const char *const kMarks[] = {"YesIMMO", "NoIMMO", "YesEL",  "NoEL",  "YesSAUO", "NoSAUO",
                              "YesEUR",  "NoEUR",  "YesABS", "NoABS", "YesPB",   "NoPB"};

QByteArray cp(const QString &s)
{
    // Log records are compared as raw bytes, so every Russian text is first turned into the same
    // 1251 code page bytes.
    return platform::toCp1251(s);
}

QByteArray hexText(const QByteArray &frame)
{
    // Formats every byte of the frame but its last one (size - 1), which is how the hex column of
    // a log record is written.
    return QByteArray::fromStdString(BytesToHex(reinterpret_cast<const uint8_t *>(frame.constData()), unsigned(frame.size() - 1)));
}

// The log record of one exchange, built from the frames on the wire.
QByteArray exchange(uint8_t unit, const char *request, const QByteArray &answer)
{
    // The text column is the answer after its first two bytes, cut at the first zero byte. For
    // example, idAnswer("5a90", "ВАЗ-21103") gives "ВАЗ-21103", while the 21 A0 answer 61 a0 00 00
    // 80 00 leaves 00 00 80 00, which is cut to an empty text.
    QByteArray text = answer.mid(2);
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    return cp("Запрос:\t") + hexText(sim::testerFrame(unit, QByteArray::fromHex(request))) + "\n" + cp("Ответ:\t")
           + hexText(sim::answerFrame(unit, answer)) + "\t" + text + "\n\n";
}
QByteArray idAnswer(const char *id, const QString &text)
{
    // An identification answer: the two header bytes given in hex, then the text in the 1251 code
    // page.
    return QByteArray::fromHex(id) + cp(text);
}
QByteArray stop(uint8_t unit)
{
    // The StopCommunication record: request 82, answer c2. mid(2) of a one-byte answer is empty,
    // so its text column stays blank.
    return exchange(unit, "82", QByteArray::fromHex("c2"));
}
QByteArray line(const QString &s)
{
    // A heading record, such as a unit's name or a not-found note, followed by its blank line.
    return cp(s) + "\n\n";
}

// "10:1a90" for every request the vehicle saw, StartCommunication left out.
QStringList requests(const sim::Vehicle &v)
{
    // StartCommunication requests (data 81) are left out because their number depends on wake-up
    // retries. Each target is written as two lower-case hex digits, so target 0x10 with data 1a 90
    // gives "10:1a90".
    QStringList out;
    for (const sim::RequestRecord &r : v.requestLog())
        if (r.data != QByteArray::fromHex("81"))
            out << QStringLiteral("%1:%2").arg(r.target, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(r.data.toHex()));
    return out;
}

QMap<QString, QString> panel(const QStringList &pairs)
{
    // Splits each "Label=text" at its first '=', so "Label30=" maps Label30 to an empty string,
    // which is then checked like any other value.
    QMap<QString, QString> m;
    for (const QString &p : pairs) {
        const qsizetype eq = p.indexOf('=');
        m.insert(p.left(eq), p.mid(eq + 1));
    }
    return m;
}

} // namespace

// Drives detection through the real main window against simulated vehicles opened through
// ComPort's line factory, then checks the panel, the progress, the log file and the requests each
// unit received.
class TestDetectWalk : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The working directory before initTestCase moves it into m_dir, where the relative LOG
    // directory is written; cleanupTestCase restores it.
    QString m_oldCwd;
    FixedSettings m_settings;
    sim::ElmModel m_elm; // the emulated adapter, when the settings name an ELM327
    // Read by the line factory at each port open, so every test must set it before detection
    // starts; tests then read its request log.
    std::shared_ptr<sim::Vehicle> m_vehicle;
    // Copied into every new SimLine; init resets it and walkThroughACable sets its latency and
    // break kind.
    sim::Cable m_cable;
    // Guards m_boxes between the message hook and the test's reads.
    std::mutex m_mutex;
    QStringList m_boxes;

    // Returns a copy taken under the lock, so callers may keep it while the hook goes on
    // appending.
    QStringList boxes()
    {
        std::lock_guard lock(m_mutex);
        return m_boxes;
    }

    // qFatal ends the whole run when a vehicle file does not parse, naming the file and the parse
    // error.
    static std::shared_ptr<sim::Vehicle> load(const QString &file)
    {
        sim::ParseError err;
        auto desc = sim::VehicleDesc::load(QStringLiteral(MORVANE_VEHICLES_DIR "/") + file + ".vehicle", &err);
        if (!desc)
            qFatal("%s: %s", qPrintable(file), qPrintable(err.toString()));
        return withStandIns(*desc);
    }
    // Takes the description by value, so the caller's copy keeps its units, and creates the
    // vehicle only after every kWalk address has a unit.
    static std::shared_ptr<sim::Vehicle> withStandIns(sim::VehicleDesc d)
    {
        auto *desc = &d;
        for (uint8_t a : kWalk) {
            if (desc->unit(a))
                continue;
            sim::UnitDesc standIn;
            standIn.address = a;
            standIn.name = "stand-in for a missing unit";
            standIn.faults.negativeCode = 0x22;
            desc->units.push_back(standIn);
        }
        return sim::Vehicle::create(*desc);
    }

    // The whole detection log of the J5 R83 car ('\n' for CR LF).
    static QByteArray j5r83Log()
    {
        // The records follow the order of the walk. Every unit that answered ends with its
        // StopCommunication record, and a unit that is not found leaves only its heading line.
        // Each heading keeps its trailing space, as detection writes it.
        return
            line("Блок управления двигателем ")
            + exchange(0x10, "1a90", idAnswer("5a90", "ВАЗ-21103"))
            + exchange(0x10, "1a91", idAnswer("5a91", "2110K05A07654321"))
            + exchange(0x10, "1a97", idAnswer("5a97", "LADA 110 (ВАЗ-2110), 1.5 16кл."))
            + exchange(0x10, "1a9a", idAnswer("5a9a", "J5V07L05"))
            + exchange(0x10, "21a0", QByteArray::fromHex("61a0000080 00"))
            + stop(0x10)
            + line("АПС6 ")
            + exchange(0xC0, "1a91", idAnswer("5a91", "0360-0123456"))
            + stop(0xC0)
            + line("Электропакет не найден ")
            + line("САУО/САУКУ ")
            + exchange(0xB1, "1a80", QByteArray::fromHex("5a80434c1102115341554f"))
            + stop(0xB1)
            + line("ЭМУР ")
            + exchange(0x30, "1a80", idAnswer("5a80", "2110-3450008-001 EUR"))
            + exchange(0x30, "2180", QByteArray::fromHex("6180") + "2110-3450008-001" + QByteArray::fromHex("010710"))
            + stop(0x30)
            + line("ABS ")
            + exchange(0x22, "1a80", idAnswer("5a80", "21100-3538010ABS8.0 BOSCH"))
            + stop(0x22)
            + line("Подушки безопасности ")
            + exchange(0x2C, "2180", QByteArray::fromHex("61801183824010202122232425262728292a2b2c2d2e2f30010003"))
            + stop(0x2C);
    }

    // Returns "<no name>" instead of failing when no such label exists, so a wrong name shows up
    // in the compare message.
    QString text(const char *name) const
    {
        auto *l = MainForm->findChild<QLabel *>(name);
        return l ? l->text() : QStringLiteral("<no %1>").arg(name);
    }
    // Keeps kMarks order and lists only the labels that are not hidden.
    QStringList shownMarks() const
    {
        QStringList out;
        for (const char *m : kMarks)
            if (!MainForm->findChild<QLabel *>(m)->isHidden())
                out << m;
        return out;
    }
    // "<no log>" lets tests tell a missing file from an empty one; failures expects the first with
    // no port and the second with no adapter.
    static QByteArray readLog()
    {
        QFile f(Define_ECU::kLogPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no log>");
    }

    // SpeedButton1Click starts the worker. The QTRY macro keeps processing events while it waits,
    // so the worker's updates reach the window and DetectionThread reads as null once the worker
    // has ended.
    void runToEnd(int timeoutMs)
    {
        MainForm->SpeedButton1Click();
        QVERIFY(DetectionThread);
        QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, timeoutMs);
    }

    // Idle again: the buttons back, the progress and the notice hidden, the
    // port closed.
    void verifyIdle()
    {
        QVERIFY(!MainForm->SpeedButton1->isHidden());
        QVERIFY(MainForm->SpeedButton6->isHidden());
        for (QToolButton *b : {MainForm->SpeedButton2, MainForm->SpeedButton3, MainForm->SpeedButton5})
            QVERIFY(b->isEnabled());
        QVERIFY(MainForm->ProgressBar1->isHidden());
        QVERIFY(MainForm->Label10->isHidden());
        QCOMPARE(text("StatusPanel1"), QString());
        // PortHandle 0 is the closed port, the same value cleanup in other tests checks before
        // closing.
        QCOMPARE(ComPort.PortHandle, 0);
    }

private slots:
    void initTestCase()
    {
        // Moves into the temporary directory so each run's LOG/define.log lands there, and records
        // each message box as "caption|text" instead of showing it, so the headless run is never
        // blocked.
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        platform::setMessageHook([this](const QString &caption, const QString &text, platform::MsgIcon) {
            std::lock_guard lock(m_mutex);
            m_boxes << caption + "|" + text;
            return 0;
        });
    }
    void cleanupTestCase()
    {
        // Drops the factory and the hook so ComPort keeps no lambda that captures this object
        // after the test ends.
        ComPort.SetLineFactory({});
        platform::setMessageHook({});
        QDir::setCurrent(m_oldCwd);
    }
    void init()
    {
        // Skips every test when testing::elsewhere gives a reason.
        if (const char *why = testing::elsewhere())
            QSKIP(why);
        // Each test's readLog must see only its own run, so the log directory is removed first.
        QDir("LOG").removeRecursively();
        {
            std::lock_guard lock(m_mutex);
            m_boxes.clear();
        }
        // New windows for every test, destroyed again in cleanup, so labels, marks and the
        // progress bar start fresh.
        CreateAllWindows(ComPort);
        // Every test starts from default settings on the "sim" port, with initCycle 0 and
        // intervalP3 55; walk and failures change them before opening.
        m_settings.s = LinkSettings{};
        m_settings.s.port = "sim";
        m_settings.s.initCycle = 0;
        m_settings.s.intervalP3 = 55;
        ComPort.SetSettingsSource(&m_settings);
        // The cable and the port's remembered wake-up way are reset, so nothing from an earlier
        // test's link carries over.
        m_cable = {};
        ComPort.ForgetWakeUpWay();
        // Ignores the port name. Because it reads m_settings when the port opens, an adapter set
        // by walk before the run takes effect, and the ELM327 model wraps the SimLine.
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            auto line = std::make_unique<sim::SimLine>(m_vehicle);
            line->setCable(m_cable);
            if (m_settings.s.adapter == AdapterKind::Elm327)
                return std::make_unique<sim::Elm327Line>(std::move(line), m_elm);
            return line;
        });
    }
    void cleanup()
    {
        // Waits up to 30 s for any worker still running after a failed check before the windows it
        // updates are destroyed.
        QVERIFY(platform::stopWorker(DetectionThread, 30000));
        DestroyAllWindows();
    }

    void walk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("gaz");
        QTest::addColumn<int>("oversizedAt"); // 0, or the steering unit whose 21 80 answer is made 255 bytes long
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("family");
        QTest::addColumn<QByteArray>("log");       // the whole file, '\n' for CR LF; empty: not compared
        QTest::addColumn<QList<QByteArray>>("logHas"); // records the log must hold
        QTest::addColumn<QStringList>("engineRequests");
        QTest::addColumn<QString>("adapter"); // empty: the K-line cable; "genuine" or "clone": an emulated ELM327

        // Built once and shared by the direct J5 R83 row and both ELM327 rows, since all three
        // expect the same log.
        const QByteArray fullA = j5r83Log();
        // The six engine requests of a walk without "ГАЗ": four identification reads, 21 A0 and
        // the stop.
        const QStringList plain = {"10:1a90", "10:1a91", "10:1a97", "10:1a9a", "10:21a0", "10:82"};

        // A full log comparison, so logHas is empty; the row expects progress peak 28 and family
        // 7.
        QTest::newRow("J5 R83: APS6, climate, steering at 30, ABS, airbag")
            << "detect_j5r83_full" << false << 0
            << QStringList{"Label9=LADA 110 (ВАЗ-2110), 1.5 16кл.", "Label16=ВАЗ-21103", "Label11=Январь 5 R83",
                           "Label12=2110K05A07654321", "Label14=J5V07L05", "Label29=Не активирован",
                           "Label17=АПС6", "Label18=Отсутствует", "Label30=", "Label19=Климат",
                           "Label31=21102-8121020", "Label20=ЭУРУ (Калуга)", "Label32=2110-3450008-001",
                           "Label21=ABS8.0", "Label33=21100-3538010", "Label22=1 канал (1 ПБ)",
                           "Label34=1118-3824010-01", "StatusPanel0=" + TCOMPortFunc::kClosed}
            << QStringList{"YesIMMO", "NoEL", "YesSAUO", "YesEUR", "YesABS", "YesPB"} << 28 << 7 << fullA
            << QList<QByteArray>{} << plain << QString();

        // With gaz set, the engine gets eight more identification reads (1a80 and 1a92 to 1a99),
        // fourteen requests in all; its log is checked by pieces only.
        QTest::newRow("J7.2 EURO2 with ГАЗ: APS6.1, NORMA, steering at 60, no ABS")
            << "detect_j72e2_aps61_norma" << true << 0
            << QStringList{"Label11=Январь 7.2 EURO2 (АВТЭЛ)", "Label29=Активирован", "Label17=АПС6.1",
                           "Label18=Калина НОРМА", "Label30=1118NRM", "Label19=Климат Panasonic",
                           "Label31=11186-8121020", "Label20=ЭУРУ (Махачкала/ДААЗ)", "Label32=1118-3450008-010",
                           "Label21=Отсутствует", "Label33=", "Label22=4 канала (2 ПБ)", "Label34=1118-3824010-11"}
            << QStringList{"YesIMMO", "YesEL", "YesSAUO", "YesEUR", "NoABS", "YesPB"} << 27 << 9 << QByteArray()
            << QList<QByteArray>{line("АПС6.1 ") + stop(0xC0) + line("Электропакет Калина НОРМА ")
                                     + exchange(0xA0, "1a80", idAnswer("5a80", "1118NRM v2.3")),
                                 exchange(0x10, "1a99", idAnswer("5a99", "15.03.2007")),
                                 line("ABS не найдена ") + line("Подушки безопасности ")}
            << QStringList{"10:1a90", "10:1a91", "10:1a97", "10:1a9a", "10:1a80", "10:1a92", "10:1a93", "10:1a94",
                           "10:1a95", "10:1a96", "10:1a98", "10:1a99", "10:21a0", "10:82"}
            << QString();

        // Two header bytes plus the 16-character part number make 18 bytes; resize pads them with
        // 'x' to 255. walk builds the same reply, so this log piece matches byte for byte.
        QByteArray big = QByteArray::fromHex("6180") + "5630-3450010-004";
        big.resize(255, 'x');
        QTest::newRow("M7.9.7 EURO3: LUX with C0, MANDO at 04 (oversized answer), ABS at 1F")
            << "detect_m797e3_lux" << false << 0x04
            << QStringList{"Label11=Bosch 7.9.7 EURO3", "Label17=АПС6.1", "Label18=Калина ЛЮКС", "Label30=I61L070",
                           "Label19=Отсутствует", "Label31=", "Label20=ЭМУР MANDO (Корея)",
                           "Label32=5630-3450010-004", "Label21=", "Label33=", "Label22=Отсутствует", "Label34="}
            << QStringList{"YesIMMO", "YesEL", "NoSAUO", "YesEUR", "YesABS", "NoPB"} << 26 << 6 << QByteArray()
            // The 260-byte frame, the longest there is, is kept whole.
            << QList<QByteArray>{line("Электропакет Калина ЛЮКС ") + exchange(0xC0, "1a80", idAnswer("5a80", "I61L070 АПС-6.1 LUX")),
                                 cp("Ответ:\t") + hexText(sim::answerFrame(0x04, big)) + "\t"
                                     + big.mid(2) + "\n\n" + stop(0x04),
                                 line("ABS ") + exchange(0x1F, "1a80", idAnswer("5a80", "11180-3538010ABS8.1 BOSCH"))}
            << plain << QString();

        // The engine answers at 0x11 here, which walk keys on the file name to pick the engine
        // address.
        QTest::newRow("M73 at 11: PRIORA body with its immobilizer")
            << "detect_m73_priora" << false << 0
            << QStringList{"Label11=M73 EURO3 (АВТЭЛ)", "Label16=ВАЗ-21703", "Label17=АПС PRIORA", "Label18=PRIORA",
                           "Label30=21700-6512010-20", "Label19=Отопитель", "Label31=2170-8128020",
                           "Label20=ЭМУР (Калуга)", "Label32=2170-3450008-002", "Label21=ABS8.1",
                           "Label33=21700-3538010", "Label22=4 канала (2 ПБ)", "Label34=2170-3824010-11"}
            << QStringList{"YesIMMO", "YesEL", "YesSAUO", "YesEUR", "YesABS", "YesPB"} << 27 << 13 << QByteArray()
            << QList<QByteArray>{line("АПС не найден ") + line("Электропакет ПРИОРА ")}
            << QStringList{"11:1a90", "11:1a91", "11:1a97", "11:1a9a", "11:21a0", "11:82"} << QString();

        // The same walk through an ELM327 gives the same panel and the same
        // log, byte for byte: the adapter's answers are the unit's frames. A
        // clone without ATFI wakes the unit with a TesterPresent.
        for (const char *model : {"genuine", "clone"})
            QTest::addRow("J5 R83 through an ELM327, %s", model)
                << "detect_j5r83_full" << false << 0
                << QStringList{"Label9=LADA 110 (ВАЗ-2110), 1.5 16кл.", "Label11=Январь 5 R83", "Label17=АПС6",
                               "Label21=ABS8.0", "Label22=1 канал (1 ПБ)"}
                << QStringList{"YesIMMO", "NoEL", "YesSAUO", "YesEUR", "YesABS", "YesPB"} << 28 << 7 << fullA
                << QList<QByteArray>{} << (strcmp(model, "clone") ? plain : QStringList{"10:3e"} + plain)
                << QString(model);
    }
    // One row: load the vehicle, set up the adapter and the options, run detection to its end,
    // then compare the panel, the marks, the progress peak, the engine requests, the log and the
    // family that a double-click selects.
    void walk()
    {
        QFETCH(QString, file);
        QFETCH(bool, gaz);
        QFETCH(int, oversizedAt);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, marks);
        QFETCH(int, progress);
        QFETCH(int, family);
        QFETCH(QByteArray, log);
        QFETCH(QList<QByteArray>, logHas);
        QFETCH(QStringList, engineRequests);
        QFETCH(QString, adapter);

        // Only ELM327 rows set the adapter; the others keep the K-line default that init restores.
        m_vehicle = load(file);
        if (!adapter.isEmpty()) {
            m_settings.s.adapter = AdapterKind::Elm327;
            m_elm = adapter == "clone" ? sim::ElmModel::clone() : sim::ElmModel::genuine();
        }
        // The unit at oversizedAt answers 21 80 with the 255-byte reply; QVERIFY fails if setReply
        // does not accept it.
        if (oversizedAt) {
            QByteArray big = QByteArray::fromHex("6180") + "5630-3450010-004";
            big.resize(255, 'x');
            QVERIFY(m_vehicle->setReply(uint8_t(oversizedAt), QByteArray::fromHex("2180"), big));
        }
        // The checkbox must be set before the run, since the "ГАЗ" rows expect extra engine reads.
        MainForm->RadioButton2->setChecked(gaz);
        // Something left from an earlier run must go.
        MainForm->Label30->setText("old");
        // A leftover text and a leftover mark: rows that expect Label30 empty or NoPB hidden prove
        // that detection clears them.
        MainForm->NoPB->show();
        // The bar is hidden again once the run ends, so its peak is recorded from valueChanged
        // while it runs.
        int highest = 0;
        connect(MainForm->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) { highest = std::max(highest, v); });

        runToEnd(40000);
        verifyIdle();
        // Lists any captured boxes in the failure message.
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join('\n')));

        // Only the labels a row names are compared; the others are left unchecked.
        const QMap<QString, QString> expected = panel(texts);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QCOMPARE(text(qPrintable(it.key())), it.value());
        QCOMPARE(shownMarks(), marks);
        QCOMPARE(highest, progress);
        // The maximum stays 31 even though walks peak at 26 to 28.
        QCOMPARE(MainForm->ProgressBar1->maximum(), 31);

        const QStringList sent = requests(*m_vehicle);
        // Keeps only the requests whose "xx:" prefix is the engine address, so other units' reads
        // don't enter the comparison.
        const uint8_t engineAt = file == "detect_m73_priora" ? 0x11 : 0x10;
        QStringList toEngine;
        for (const QString &r : sent)
            if (r.startsWith(QStringLiteral("%1:").arg(engineAt, 2, 16, QLatin1Char('0'))))
                toEngine << r;
        QCOMPARE(toEngine, engineRequests);

        const QByteArray bytes = readLog();
        // The log is written with CR LF. A bare "\n\n" or "\r\r" would mean a line ending written
        // only in part, and equal counts mean every LF has its CR.
        QVERIFY(!bytes.contains("\n\n") && !bytes.contains("\r\r"));
        QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
        QByteArray plainLog = bytes;
        plainLog.replace("\r\n", "\n");
        // Comparing line lists makes a failure show the first line that differs rather than the
        // whole file.
        if (!log.isEmpty())
            QCOMPARE(plainLog.split('\n'), log.split('\n'));
        for (const QByteArray &part : logHas)
            QVERIFY2(plainLog.contains(part), part.constData());

        // The detected name selects its family.
        ChoiceECUBox->EcuFamily = -1;
        QTest::mouseDClick(MainForm->Label11, Qt::LeftButton);
        QCOMPARE(ChoiceECUBox->EcuFamily, family);
    }

    // Through the cables users own: a USB chip that hands bytes over every
    // 16 ms, beside units that leave up to 19 ms between their answer's
    // bytes, and a chip that cannot time a break. The walk finds and reads
    // the same units and writes the same log as on the direct line.
    void walkThroughACable_data()
    {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<int>("p1Ms");
        QTest::addColumn<int>("breakKind");
        using B = sim::Cable::Break;
        QTest::newRow("16 ms cable, 5 ms between bytes") << 16 << 5 << int(B::Timed);
        QTest::newRow("16 ms cable, 12 ms between bytes") << 16 << 12 << int(B::Timed);
        QTest::newRow("16 ms cable, 19 ms between bytes") << 16 << 19 << int(B::Timed);
        QTest::newRow("a chip without a break") << 0 << 0 << int(B::None);
        QTest::newRow("a chip with a fixed 200 ms break, 16 ms cable") << 16 << 0 << int(B::Fixed200);
    }
    // Same car and log as the first walk row, but with every original unit's p1Ms set before the
    // extra units are added, and the cable's latency and break kind taken from the row.
    void walkThroughACable()
    {
        QFETCH(int, latencyMs);
        QFETCH(int, p1Ms);
        QFETCH(int, breakKind);
        sim::ParseError err;
        auto desc = sim::VehicleDesc::load(QStringLiteral(MORVANE_VEHICLES_DIR "/detect_j5r83_full.vehicle"), &err);
        QVERIFY(desc);
        for (sim::UnitDesc &u : desc->units)
            u.p1Ms = p1Ms;
        m_vehicle = withStandIns(*desc);
        m_cable.usbLatencyMs = latencyMs;
        m_cable.breakKind = sim::Cable::Break(breakKind);

        // A longer bound than walk, since the cable latency and the gaps between bytes slow every
        // exchange.
        runToEnd(120000);
        verifyIdle();
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join('\n')));
        QCOMPARE(shownMarks(), (QStringList{"YesIMMO", "NoEL", "YesSAUO", "YesEUR", "YesABS", "YesPB"}));
        QCOMPARE(text("Label11"), QStringLiteral("Январь 5 R83"));
        QByteArray log = readLog();
        log.replace("\r\n", "\n");
        QCOMPARE(log.split('\n'), j5r83Log().split('\n'));
    }

    // A stop while the engine is read. The user's cancel lets the stage
    // finish (every identification read, 21 A0 and the StopCommunication)
    // and then ends the walk; closing the window (the bounded stop) drops
    // the reads still to come and only sends the StopCommunication, well
    // within the stop bound. Either way nothing else is tried. While it
    // runs, the unit names open nothing.
    void stopDuringEngineStage_data()
    {
        QTest::addColumn<bool>("userCancel");
        QTest::newRow("the user's cancel") << true;
        QTest::newRow("the window closing") << false;
    }
    // Stops the run once the first engine read has reached the unit, checks the busy state and
    // that a second start and the name double-clicks do nothing, then checks what each kind of
    // stop left.
    void stopDuringEngineStage()
    {
        QFETCH(bool, userCancel);
        m_vehicle = load("detect_j5r83_full");
        MainForm->SpeedButton1Click();
        QVERIFY(DetectionThread);
        // Waiting for 1a90 makes the stop land inside the engine stage rather than during the
        // wake-up.
        QTRY_VERIFY_WITH_TIMEOUT(requests(*m_vehicle).contains("10:1a90"), 5000);

        QVERIFY(MainForm->SpeedButton1->isHidden());
        QVERIFY(!MainForm->SpeedButton6->isHidden());
        QVERIFY(!MainForm->ProgressBar1->isHidden());
        QVERIFY(!MainForm->Label10->isHidden());
        for (QToolButton *b : {MainForm->SpeedButton2, MainForm->SpeedButton3, MainForm->SpeedButton5})
            QVERIFY(!b->isEnabled());
        // SpeedButton4 stays usable while the run goes on, unlike buttons 2, 3 and 5.
        QVERIFY(MainForm->SpeedButton4->isEnabled());

        // A second start is refused while the first runs.
        QPointer<platform::Worker> first = DetectionThread;
        MainForm->SpeedButton1Click();
        QCOMPARE(DetectionThread.data(), first.data());

        // While the run goes on, double-clicks on the names must neither set a family nor raise a
        // box.
        ChoiceECUBox->EcuFamily = -1;
        MainForm->Label11->setText("Январь 5 EURO2");
        QTest::mouseDClick(MainForm->Label11, Qt::LeftButton);
        QCOMPARE(ChoiceECUBox->EcuFamily, -1);
        MainForm->Label18->setText("Калина НОРМА");
        QTest::mouseDClick(MainForm->Label18, Qt::LeftButton);
        MainForm->Label17->setText("АПС6");
        QTest::mouseDClick(MainForm->Label17, Qt::LeftButton);
        QVERIFY(boxes().isEmpty());

        QElapsedTimer stopping;
        stopping.start();
        if (userCancel)
            MainForm->SpeedButton6Click();
        else
            DetectionThread->StopNow();
        QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, 10000);
        // Only the bounded stop is timed; the user's cancel may take the whole stage.
        if (!userCancel)
            QVERIFY2(stopping.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(stopping.elapsed())));
        verifyIdle();
        const QStringList sent = requests(*m_vehicle);
        const QStringList stage{"10:1a90", "10:1a91", "10:1a97", "10:1a9a", "10:21a0", "10:82"};
        if (userCancel) {
            QCOMPARE(sent, stage);
            QCOMPARE(text("Label11"), QString("Январь 5 R83"));
            QCOMPARE(text("Label14"), QString("J5V07L05"));
            QCOMPARE(text("Label29"), QString("Не активирован"));
        } else {
            QVERIFY2(sent.size() >= 2 && sent.size() < 6, qPrintable(sent.join(' ')));
            QCOMPARE(sent.mid(0, sent.size() - 1), stage.mid(0, sent.size() - 1));
            QCOMPARE(sent.last(), QString("10:82"));
        }
        // No other address was contacted after the stop.
        for (const sim::RequestRecord &r : m_vehicle->requestLog())
            QCOMPARE(r.target, uint8_t(0x10));
        // The log's last record is the stop, with CR LF endings and an empty text column.
        QVERIFY(readLog().endsWith(cp("Запрос:\t") + hexText(sim::testerFrame(0x10, QByteArray::fromHex("82"))) + "\r\n"
                                   + cp("Ответ:\t") + hexText(sim::answerFrame(0x10, QByteArray::fromHex("c2"))) + "\t\r\n\r\n"));
        QCOMPARE(shownMarks(), QStringList());

        // Idle again: the names open their windows.
        MainForm->Label11->setText("Январь 5 R83");
        QTest::mouseDClick(MainForm->Label11, Qt::LeftButton);
        QCOMPARE(ChoiceECUBox->EcuFamily, 7);
    }

    // No engine unit at 10 or 11: its not-found texts. Cancelled by the
    // user during the first address's wake-up attempts: both addresses are
    // still tried to the end of their sweeps, then the walk ends.
    void engineMissing()
    {
        // From an empty description every kWalk address gets a refusing unit, so both engine
        // addresses refuse StartCommunication.
        m_vehicle = withStandIns({});
        MainForm->SpeedButton1Click();
        QVERIFY(DetectionThread);
        QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->requestCount(0x10) >= 1, 10000);
        MainForm->SpeedButton6Click();
        QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, 20000);
        verifyIdle();
        // The bar holds 8 after both engine addresses have failed.
        QCOMPARE(MainForm->ProgressBar1->value(), 8);
        QCOMPARE(readLog(), cp("Не удалось соединиться с ЭБУ \r\n\r\n"));
        QCOMPARE(shownMarks(), QStringList());
        int starts10 = 0, starts11 = 0;
        for (const sim::RequestRecord &r : m_vehicle->requestLog()) {
            QCOMPARE(r.data, QByteArray::fromHex("81"));
            starts10 += r.target == 0x10;
            starts11 += r.target == 0x11;
        }
        // Each engine address got exactly four StartCommunication requests and nothing else.
        QCOMPARE(starts10, 4);
        QCOMPARE(starts11, 4);
    }

    // A unit that never answers holds each address's wake-up sweep for
    // seconds; closing the window (the bounded stop) is honoured between its
    // attempts, nothing is shown for the unit that was never established,
    // and no other address is tried.
    void cancelWhileAnAddressIsSilent()
    {
        // The default vehicle with its 0x10 unit absent, and no refusing units added, so each
        // attempt at 0x10 waits in silence.
        sim::VehicleDesc d = sim::VehicleDesc::defaultVehicle();
        d.unit(0x10)->faults.absent = true;
        m_settings.s.initCycle = 10; // 3 + 21 attempts of about 1.2 s each
        m_vehicle = sim::Vehicle::create(d);
        MainForm->SpeedButton1Click();
        QVERIFY(DetectionThread);
        // Two attempts prove the sweep is under way before the stop.
        QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->requestCount(0x10) >= 2, 10000);
        QElapsedTimer stopping;
        stopping.start();
        DetectionThread->StopNow();
        QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, 10000);
        QVERIFY2(stopping.elapsed() < testing::bound(kWorkerStopMs), qPrintable(QString::number(stopping.elapsed())));
        verifyIdle();
        QCOMPARE(text("Label11"), QString());
        // The walk ended without moving on to 0x11.
        QCOMPARE(m_vehicle->requestCount(0x11), 0);
        // Fewer than six attempts at 0x10 shows the stop took effect between attempts.
        QVERIFY(m_vehicle->requestCount(0x10) < 6);
        // The log file is created but stays empty, unlike the "<no log>" of a missing file.
        QCOMPARE(readLog(), QByteArray());
        QVERIFY(boxes().isEmpty());
    }

    // Both rows use an adapter that never answers. With no port name the open fails first: status
    // kOpenFailed, no box and no log file. With the port open, the unanswering line gives an error
    // box carrying kNoAnswer and an empty log.
    void failures_data()
    {
        QTest::addColumn<bool>("portOpens");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("shownBoxes");
        QTest::addColumn<QByteArray>("log");
        QTest::newRow("no port") << false << TCOMPortFunc::kOpenFailed << QStringList{} << QByteArray("<no log>");
        QTest::newRow("no adapter") << true << TCOMPortFunc::kClosed
                                    << QStringList{platform::kCaptionError + "|" + TCOMPortFunc::kNoAnswer} << QByteArray();
    }
    // Whatever fails, the window must come back idle, with no unit name, no marks and no request
    // reaching the vehicle.
    void failures()
    {
        QFETCH(bool, portOpens);
        QFETCH(QString, status);
        QFETCH(QStringList, shownBoxes);
        QFETCH(QByteArray, log);
        m_vehicle = load("detect_j5r83_full");
        m_vehicle->setNoAdapter(true);
        if (!portOpens)
            m_settings.s.port.clear();
        runToEnd(10000);
        verifyIdle();
        QCOMPARE(text("StatusPanel0"), status);
        QCOMPARE(boxes(), shownBoxes);
        QCOMPARE(readLog(), log);
        QCOMPARE(text("Label11"), QString());
        QCOMPARE(shownMarks(), QStringList());
        QVERIFY(requests(*m_vehicle).isEmpty());
    }
};

// QTEST_MAIN supplies the application object the widgets need and runs each private slot as a
// test, with init and cleanup around each one.
QTEST_MAIN(TestDetectWalk)
#include "tst_detect_walk.moc"
