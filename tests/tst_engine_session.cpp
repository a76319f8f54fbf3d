// The engine session against simulated engine units: pacing by P3 and the
// request interval, the log's bytes, a stop before anything is sent, a unit
// that stops answering (the notice and the restarts), answers from 0x11,
// negative answers and answers claiming more bytes than arrived.
#include "app/startup.h"
#include "app/warn.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/decode_live.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "engine/layouts.h"
#include "engine/livecsv.h"
#include "engine/recording.h"
#include "link/comport.h"
#include "link/elm327.h"
#include "link/workers.h"
#include "platform/cp1251.h"
#include "platform/msgbox.h"
#include "platform/stringgrid.h"
#include "sim/elm327.h"
#include "sim/simline.h"
#include "sim/vehicle.h"
#include "support/programlink.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <atomic>

namespace {

struct FixedSettings : LinkSettingsSource {
    LinkSettings s;
    LinkSettings linkSettings() const override { return s; }
};

// Bends the unit's answers on their way to the link: from address 0x11
// instead of 0x10, or with a format byte that claims 63 data bytes. Bytes
// are held until their frame is whole, then bent and handed on.
class BentLine : public platform::SerialLine {
public:
    enum Bend { None, From11, ClaimsMore };
    BentLine(std::shared_ptr<sim::Vehicle> v, std::atomic<int> *bend) : m_line(std::move(v)), m_bend(bend) {}
    bool readSettings() override { return m_line.readSettings(); }
    bool applySettings(int baud) override { return m_line.applySettings(baud); }
    bool applyTimeouts(int ms) override { return m_line.applyTimeouts(ms); }
    bool setBreak(bool on) override { return m_line.setBreak(on); }
    bool setBaud(int baud) override { return m_line.setBaud(baud); }
    platform::LatencyFacts latency() const override { return m_line.latency(); }
    void setCable(const sim::Cable &cable) { m_line.setCable(cable); }
    bool discard() override
    {
        m_raw.clear();
        m_out.clear();
        return m_line.discard();
    }
    Wait waitReadable(int ms) override { return m_out.isEmpty() ? m_line.waitReadable(ms) : Wait::Ready; }
    int queued() override { return int(m_out.size()) + m_line.queued(); }
    int write(const uint8_t *buf, int n, int ms) override { return m_line.write(buf, n, ms); }
    void interrupt() override { m_line.interrupt(); }
    int read(uint8_t *buf, int n, int interByteMs, int firstByteMs) override
    {
        while (m_out.size() < n) {
            uint8_t chunk[64];
            const int got = m_line.read(chunk, int(sizeof chunk), interByteMs, m_out.isEmpty() ? firstByteMs : 0);
            if (got < 0)
                return -1;
            if (got == 0) {
                // Quiet: what is left of a frame goes on as it came.
                m_out += m_raw;
                m_raw.clear();
                break;
            }
            m_raw.append(reinterpret_cast<const char *>(chunk), got);
            takeWholeFrames();
        }
        const int k = int(std::min<qsizetype>(n, m_out.size()));
        std::memcpy(buf, m_out.constData(), size_t(k));
        m_out.remove(0, k);
        return k;
    }

private:
    void takeWholeFrames()
    {
        for (;;) {
            if (m_raw.isEmpty())
                return;
            const auto fmt = uint8_t(m_raw[0]);
            int size = 1; // a byte no frame explains (the break) goes on alone
            if (fmt >= 0x80) {
                const int header = fmt == 0x80 ? 4 : 3;
                if (m_raw.size() < header)
                    return;
                size = header + (fmt == 0x80 ? uint8_t(m_raw[3]) : fmt - 0x80) + 1;
                if (m_raw.size() < size)
                    return;
            }
            QByteArray f = m_raw.left(size);
            m_raw.remove(0, size);
            // Only answers of the session's data requests.
            if (f.size() >= 5 && uint8_t(f[1]) == 0xF1 && uint8_t(f[2]) == 0x10 && uint8_t(f[3]) != 0xC1
                && uint8_t(f[3]) != 0xC2) {
                if (*m_bend == From11) {
                    f[2] = char(0x11);
                    f[f.size() - 1] = char(uint8_t(f.back()) + 1);
                } else if (*m_bend == ClaimsMore) {
                    f[0] = char(0xBF);
                }
            }
            m_out += f;
        }
    }

    sim::SimLine m_line;
    std::atomic<int> *m_bend;
    QByteArray m_raw; // bytes of a frame not yet whole
    QByteArray m_out; // bytes ready for the reader
};

std::shared_ptr<sim::Vehicle> vehicle(const QString &body)
{
    const QString text = QStringLiteral("unit 10 \"Engine\"\n  wake 0..1000\n  p2 25\n") + body + QStringLiteral("end\n");
    sim::ParseError e;
    auto d = sim::VehicleDesc::parse(text.toUtf8(), &e);
    if (!d)
        qFatal("%s", qPrintable(e.toString()));
    return sim::Vehicle::create(*d);
}

// Times of the frames the unit saw with these data, in ms.
QList<double> times(const sim::Vehicle &v, const QByteArray &data)
{
    QList<double> out;
    for (const sim::RequestRecord &r : v.requestLog())
        if (r.data == data)
            out << double(r.atTicks) / 1e6;
    return out;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

class TestEngineSession : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_oldDir;
    FixedSettings m_settings;
    std::shared_ptr<sim::Vehicle> m_vehicle;
    std::atomic<int> m_bend{BentLine::None};
    sim::Cable m_cable;
    sim::Elm327Line *m_elm = nullptr; // the emulated adapter when one is in use, owned by the link
    QStringList m_boxes;

    QString panel(int i) const { return ECU->StatusPanel[i] ? ECU->StatusPanel[i]->text() : QString(); }

    void start(int tab)
    {
        ECU->SetPage(tab);
        QVERIFY(ECU_Thread::Start(ComPort, ECU, ChoiceECUBox->EcuFamily));
        QVERIFY(EcuSession);
    }
    void stopAndWait(int timeoutMs = 3000)
    {
        if (EcuSession)
            ECU->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, timeoutMs);
    }
    QString log() const
    {
        QFile f(ECU_Thread::kLogName);
        return f.open(QIODevice::ReadOnly) ? platform::fromCp1251(f.readAll()) : QString();
    }
    // Every logged exchange: the request line's bytes, E and D in ms.
    struct Exchange {
        QString request;
        int e, d;
    };
    QList<Exchange> exchanges() const
    {
        QList<Exchange> out;
        static const QRegularExpression re(QStringLiteral(
            "Запрос:\t([0-9a-f ]+)\r\n[^\r]*\r\n\r\nВремя обмена: (\\d+)\r\nВремя обработки ответа: (\\d+)\r\n"));
        auto it = re.globalMatch(log());
        while (it.hasNext()) {
            const auto m = it.next();
            out.append({m.captured(1), m.captured(2).toInt(), m.captured(3).toInt()});
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        platform::setMessageHook([this](const QString &, const QString &text, platform::MsgIcon) {
            m_boxes << text;
            return 0;
        });
        // Settings on disk, so showing the main window again (when the
        // engine window closes) does not open the first-run dialog.
        QFile cfg(QStringLiteral("option.cfg"));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        for (int32_t v : {0, 0, 0, 200, 55, 25})
            cfg.write(reinterpret_cast<const char *>(&v), 4);
        cfg.close();
        CreateAllWindows(ComPort);
        ComPort.SetSettingsSource(&m_settings);
        ComPort.SetLineFactory([this](const QString &, int *) -> std::unique_ptr<platform::SerialLine> {
            auto line = std::make_unique<BentLine>(m_vehicle, &m_bend);
            line->setCable(m_cable);
            if (m_settings.s.adapter != AdapterKind::Elm327)
                return line;
            auto elm = std::make_unique<sim::Elm327Line>(std::move(line));
            m_elm = elm.get();
            return elm;
        });
        QVERIFY(ECU && ECU->StatusPanel[3] && ECU->SpeedButton1 && Warning);
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN(); // the window's grids get the family's rows
        QTRY_VERIFY(ECU->isVisible());
    }
    void cleanupTestCase()
    {
        DestroyAllWindows();
        platform::setMessageHook({});
        QDir::setCurrent(m_oldDir);
    }
    void init()
    {
        m_settings.s = LinkSettings{};
        m_settings.s.port = QStringLiteral("sim");
        m_settings.s.requestInterval = 200;
        m_settings.s.intervalP3 = 55;
        m_vehicle = vehicle(QStringLiteral("  model J51E2\n  reply 18 00 FF 00 = 58 00\n"));
        m_bend = BentLine::None;
        m_cable = {};
        ComPort.ForgetWakeUpWay();
        m_boxes.clear();
        for (int i = 0; i < 4; ++i)
            ECU->SetPanel(i, QString());
        ECU->SamplePeriod = -1;
        ECU->ParamValue.fill(QStringLiteral("---"));
        for (int r = 0; r < ECU->StringGrid2->RowCount(); ++r)
            ECU->StringGrid2->SetCell(1, r, QStringLiteral("---"));
    }
    void cleanup()
    {
        stopAndWait(20000);
        QVERIFY(!AnyWorkerRunning(ComPort));
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // The rule's arithmetic with the figures of the edge cases: a unit
    // answering in 80 ms, decoding in 10 ms, P3 55, interval 200.
    void pacingRule_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("e");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("p3Sleep");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("intervalSleep");
        QTest::addColumn<QString>("intervalText"); // empty: no Interval status
        QTest::addColumn<double>("samplePeriod"); // < 0: untouched
        using engine::Pacing;
        QTest::newRow("graph page, 80 ms unit")
            << int(Pacing::FullInterval) << 80 << 10 << 200 << 45 << 135 << 65 << "Интервал: 200мс" << 0.2;
        QTest::newRow("table page, 80 ms unit")
            << int(Pacing::HalfInterval) << 80 << 10 << 200 << 45 << 135 << 0 << "Интервал: 270мс" << -1.0;
        QTest::newRow("table page, fast unit")
            << int(Pacing::HalfInterval) << 30 << 5 << 200 << 50 << 85 << 15 << "Интервал: 200мс" << -1.0;
        QTest::newRow("table page, odd interval halves in integers")
            << int(Pacing::HalfInterval) << 30 << 5 << 201 << 50 << 85 << 15 << "Интервал: 201мс" << -1.0;
        QTest::newRow("decoding longer than P3")
            << int(Pacing::FullInterval) << 80 << 70 << 200 << 0 << 150 << 50 << "Интервал: 200мс" << 0.2;
        QTest::newRow("unit slower than the interval")
            << int(Pacing::FullInterval) << 250 << 10 << 200 << 45 << 305 << 0 << "Интервал: 305мс" << 0.305;
        QTest::newRow("command") << int(Pacing::CommandPacing) << 80 << 10 << 200 << 45 << 135 << 65 << "" << -1.0;
    }
    void pacingRule()
    {
        QFETCH(int, mode);
        QFETCH(int, e);
        QFETCH(int, d);
        QFETCH(int, interval);
        QFETCH(int, p3Sleep);
        QFETCH(int, pass);
        QFETCH(int, intervalSleep);
        QFETCH(QString, intervalText);
        QFETCH(double, samplePeriod);
        const engine::PacingStep s = engine::PaceExchange(engine::Pacing(mode), e, d, 55, interval);
        QCOMPARE(s.p3SleepMs, p3Sleep);
        QCOMPARE(s.passMs, pass);
        QCOMPARE(s.intervalSleepMs, intervalSleep);
        QCOMPARE(s.setsInterval, !intervalText.isEmpty());
        QCOMPARE(s.intervalText, intervalText);
        QCOMPARE(s.setsSamplePeriod, samplePeriod >= 0);
        if (samplePeriod >= 0)
            QCOMPARE(s.samplePeriod, samplePeriod);
    }

    // The same on the line: what the unit sees, panel 3 and the sample period.
    void pacingOnTheLine_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("graph page") << 1;
        QTest::newRow("table page") << 0;
    }
    void pacingOnTheLine()
    {
        QFETCH(int, tab);
        start(tab);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("2101")).size() >= 6, 5000);
        stopAndWait();
        QCOMPARE(panel(1), ECU_Thread::kFinished);
        QVERIFY(ECU->SpeedButton1->isEnabled());
        QVERIFY(!ECU->SpeedButton2->isEnabled());
        QCOMPARE(m_vehicle->requestLog().back().data, QByteArray::fromHex("82"));

        const QList<Exchange> figures = exchanges();
        QVERIFY(figures.size() >= 6);
        const QList<double> live = times(*m_vehicle, QByteArray::fromHex("2101"));
        if (tab == 1) {
            QCOMPARE(panel(3), QStringLiteral("Интервал: 200мс"));
            QCOMPARE(ECU->SamplePeriod.load(), 0.2);
            QList<double> gaps;
            for (int i = 1; i < live.size() - 1; ++i) // the last pass may be cut by the stop
                gaps << live[i] - live[i - 1];
            QVERIFY2(qAbs(median(gaps) - 200) < 5, qPrintable(QString::number(median(gaps))));
        } else {
            // The simulated unit needs more than half the interval: no
            // second sleep, and panel 3 shows twice the exchange plus P3.
            QStringList expected;
            QList<Exchange> liveExchanges;
            for (const Exchange &x : figures) {
                expected << QStringLiteral("Интервал: %1мс").arg(2 * (x.e + std::max(55, x.d)));
                if (x.request.startsWith(QStringLiteral("82 10 f1 21 01")))
                    liveExchanges << x;
            }
            QVERIFY2(expected.contains(panel(3)), qPrintable(panel(3)));
            QCOMPARE(ECU->SamplePeriod.load(), -1.0);
            const QList<double> adc = times(*m_vehicle, QByteArray::fromHex("2103"));
            QVERIFY(adc.size() >= 5 && liveExchanges.size() >= 2);
            QVERIFY2(liveExchanges[1].e + 55 >= 100, "the simulated unit answers too fast for this case");
            // From a live request to the converter request: exactly T.
            QVERIFY2(qAbs(adc[1] - live[1] - (liveExchanges[1].e + 55)) < 5,
                     qPrintable(QString::number(adc[1] - live[1])));
            const QString reading = ECU->StringGrid2->Cell(1, 3);
            QVERIFY2(reading != QStringLiteral("---") && !reading.isEmpty(), qPrintable(reading));
        }
        // The model's record decoded: the coolant row is a number.
        bool ok = false;
        ECU->ParamValue[0].toInt(&ok);
        QVERIFY2(ok, qPrintable(ECU->ParamValue[0]));
    }

    // Through the cables users own: a USB chip that hands bytes over every
    // 16 ms beside a unit that leaves up to 19 ms between its answer's
    // bytes, and chips that cannot time a break. Every live record comes
    // whole and is shown; nothing is told as a fault.
    void sessionThroughACable_data()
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
    void sessionThroughACable()
    {
        QFETCH(int, latencyMs);
        QFETCH(int, p1Ms);
        QFETCH(int, breakKind);
        m_vehicle = vehicle(QStringLiteral("  model J51E2\n  p1 %1\n").arg(p1Ms));
        m_cable.usbLatencyMs = latencyMs;
        m_cable.breakKind = sim::Cable::Break(breakKind);
        start(1);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("2101")).size() >= 4, 20000);
        stopAndWait(5000);
        QCOMPARE(panel(1), ECU_Thread::kFinished);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
        // Each live request's answer logged whole: as long as the first.
        static const QRegularExpression re(QStringLiteral("Запрос:\t82 10 f1 21 01 [^\r]*\r\nОтвет:\t([0-9a-f ]*)[\t\r]"));
        QStringList answers;
        for (auto it = re.globalMatch(log()); it.hasNext();)
            answers << it.next().captured(1);
        QVERIFY(answers.size() >= 3);
        for (const QString &a : answers)
            QCOMPARE(a.size(), answers.first().size());
        QVERIFY2(answers.first().size() > 3 * 20, qPrintable(answers.first()));
        bool ok = false;
        ECU->ParamValue[0].toInt(&ok);
        QVERIFY2(ok, qPrintable(ECU->ParamValue[0]));
    }

    void stopInTheFirst200ms()
    {
        start(1);
        ECU->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 2000);
        QVERIFY(m_vehicle->requestLog().empty());
        QFile f(ECU_Thread::kLogName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(),
                 platform::toCp1251(QStringLiteral("Интервал между запросами тестера: 200\tИнтервал Р3: 55\r\n\r\n")));
        QCOMPARE(panel(1), ECU_Thread::kNotConnected);
        QVERIFY(ECU->SpeedButton1->isEnabled());
    }

    // A stop right after a pass's live request went out. "Закончить" is
    // noticed at the top of the next pass: the converter request of this
    // pass still goes out (and the actuator block that ends the pass), then
    // StopCommunication. Closing the window (the bounded stop) sends nothing
    // after the request under way but StopCommunication.
    void stopInAPass_data()
    {
        QTest::addColumn<bool>("userStop");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("Закончить") << true << QStringList{"2101", "2103", "82"};
        QTest::newRow("the window closing") << false << QStringList{"2101", "82"};
    }
    void stopInAPass()
    {
        QFETCH(bool, userStop);
        QFETCH(QStringList, after);
        // Half of it between the live and the converter request: time
        // enough to stop in between.
        m_settings.s.requestInterval = 2000;
        start(0);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("2101")).size() >= 1, 5000);
        QCOMPARE(times(*m_vehicle, QByteArray::fromHex("2103")).size(), 0);
        if (userStop)
            ECU->SpeedButton2Click();
        else
            EcuSession->StopNow();
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 10000);
        QStringList sent;
        for (const sim::RequestRecord &r : m_vehicle->requestLog())
            if (r.data != QByteArray::fromHex("81"))
                sent << QString::fromLatin1(r.data.toHex());
        QCOMPARE(sent.mid(0, after.size() - 1), after.mid(0, after.size() - 1));
        QCOMPARE(sent.last(), after.last());
        if (!userStop)
            QCOMPARE(sent.size(), after.size());
        QCOMPARE(panel(1), ECU_Thread::kFinished);
    }

    // The bytes of a short session's log: Windows-1251, CR LF, the request
    // and answer lines, the times, StopCommunication at the end.
    void logOfAShortSession()
    {
        m_vehicle->setReply(0x10, QByteArray::fromHex("2101"), QByteArray::fromHex("6101aa"));
        start(1);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("2101")).size() >= 1, 3000);
        stopAndWait();
        QFile f(ECU_Thread::kLogName);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xC8\xED\xF2\xE5\xF0\xE2\xE0\xEB")); // "Интервал" in Windows-1251
        QVERIFY(!bytes.contains("\r\r"));
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        const QString exchange = QStringLiteral(
            "Запрос:\t82 10 f1 21 01 a5 \r\nОтвет:\t83 f1 10 61 01 aa 90 \r\n\r\n"
            "Время обмена: \\d+\r\nВремя обработки ответа: \\d+\r\n\r\n");
        const QRegularExpression whole(
            QStringLiteral("^Интервал между запросами тестера: 200\tИнтервал Р3: 55\r\n\r\n(") + exchange
            + QStringLiteral(")+Запрос:\t81 10 f1 82 04 \r\nОтвет:\t81 f1 10 c2 44 \r\n\r\n"
                             "Время обмена: \\d+\r\nВремя обработки ответа: \\d+\r\n\r\n$"));
        QVERIFY2(whole.match(platform::fromCp1251(bytes)).hasMatch(), bytes.constData());
    }

    // The live records also go to LOG/ECU-<start>.csv: the layout's captions,
    // then a line per record with the seconds since the start; numbers with
    // a decimal comma; a record cut short leaves its missing rows empty.
    void liveDataToCsv()
    {
        QDir("LOG").removeRecursively();
        start(1);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("2101")).size() >= 3, 5000);
        // From now on the unit's record stops after the coolant byte.
        m_vehicle->setReply(0x10, QByteArray::fromHex("2101"), QByteArray::fromHex("6101000000000000000000007d"));
        const int before = times(*m_vehicle, QByteArray::fromHex("2101")).size();
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("2101")).size() >= before + 2, 5000);
        stopAndWait();
        const QStringList files = QDir("LOG").entryList({"ECU-*.csv"});
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression("^ECU-\\d{8}-\\d{6}\\.csv$").match(files[0]).hasMatch(), qPrintable(files[0]));
        QCOMPARE(panel(2), ECU_Thread::kCsvSaved + "LOG/" + files[0]);
        QFile f("LOG/" + files[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 5);
        const QStringList header = lines[0].split(';');
        QCOMPARE(header.size(), 1 + engine::LayoutE2().rowCount());
        QCOMPARE(header[0], QStringLiteral("Время, с"));
        QCOMPARE(header[1], engine::LayoutE2().rows[0].captionText());
        double last = -1;
        bool emptySeen = false;
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(';');
            QCOMPARE(fields.size(), header.size());
            QVERIFY2(!fields[0].contains('.'), qPrintable(fields[0]));
            const double t = QString(fields[0]).replace(',', '.').toDouble();
            QVERIFY(t > last);
            last = t;
            QVERIFY2(!fields[2].contains('.'), qPrintable(fields[2])); // a number with decimals
            emptySeen = emptySeen || fields.contains(QString());
        }
        QVERIFY(lines[1].split(';')[2].contains(','));
        QVERIFY(emptySeen); // the records cut short
    }

    // Sessions started within one second never share a data file: a later
    // one takes the next free copy number, and whatever stands under a
    // name (an earlier session's file, a link) is left alone.
    void csvOfTheSameSecondIsNeverOverwritten()
    {
        QDir("LOG").removeRecursively();
        QVERIFY(QDir().mkpath("LOG"));
        const QDateTime started(QDate(2024, 5, 6), QTime(7, 8, 9));
        QVERIFY(QFile::link("nowhere", "LOG/ECU-20240506-070809-2.csv"));
        engine::LiveCsv first, second;
        QVERIFY(first.Open("LOG", started, engine::LayoutE2()));
        first.Close();
        const qint64 size = QFileInfo(first.Path()).size();
        QVERIFY(second.Open("LOG", started, engine::LayoutE2()));
        second.Close();
        QCOMPARE(first.Path(), QStringLiteral("LOG/ECU-20240506-070809.csv"));
        QCOMPARE(second.Path(), QStringLiteral("LOG/ECU-20240506-070809-3.csv"));
        QCOMPARE(QFileInfo(first.Path()).size(), size);
        QVERIFY(QFileInfo("LOG/ECU-20240506-070809-2.csv").isSymLink());
        QVERIFY(!QFileInfo::exists("LOG/nowhere"));
    }

    // An answer from 0x11 is decoded; one claiming more bytes than arrived
    // is bounded by what came, in the copy, the hex line and the text.
    void answersFromTheLine_data()
    {
        QTest::addColumn<int>("bend");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("answerLine");
        QTest::newRow("from 0x11") << int(BentLine::From11) << 1 << "Ответ:\t8b f1 11 61 01 00 00 00 00 00 00 00 00 7d 6c \r\n";
        // A frame cut short (it claims more than ever comes) is logged as it
        // came and never read.
        QTest::newRow("claims more, live record")
            << int(BentLine::ClaimsMore) << 1 << "Ответ:\tbf f1 10 61 01 00 00 00 00 00 00 00 00 7d 6b \r\n";
        QTest::newRow("claims more, identification")
            << int(BentLine::ClaimsMore) << 3 << "Ответ:\tbf f1 10 5a 80 41 42 43 26 \tABC&\r\n";
    }
    void answersFromTheLine()
    {
        QFETCH(int, bend);
        QFETCH(int, tab);
        QFETCH(QString, answerLine);
        m_vehicle->setReply(0x10, QByteArray::fromHex("2101"), QByteArray::fromHex("61010000000000000000" "7d"));
        m_vehicle->setReply(0x10, QByteArray::fromHex("1a80"), QByteArray::fromHex("5a80414243"));
        m_bend = bend;
        start(tab);
        QTRY_VERIFY_WITH_TIMEOUT(m_vehicle->requestCount(0x10) >= 3, 4000);
        stopAndWait();
        QVERIFY2(log().contains(answerLine), qPrintable(log()));
        if (tab == 1)
            QCOMPARE(ECU->ParamValue[0], bend == BentLine::From11 ? QStringLiteral("85") // 7D - 40
                                                                  : QStringLiteral("---"));
    }

    // A clear request refused with 7F: written to the log, nothing shown,
    // and the command taken once.
    void negativeAnswerOnlyLogged()
    {
        m_vehicle->setReply(0x10, QByteArray::fromHex("140000"), QByteArray::fromHex("7f1422"));
        ECU->DtcCommand = 1;
        start(2);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("140000")).size() == 1, 4000);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("1800ff00")).size() >= 2, 4000);
        stopAndWait();
        QCOMPARE(times(*m_vehicle, QByteArray::fromHex("140000")).size(), 1);
        QCOMPARE(ECU->DtcCommand.load(), 0);
        QVERIFY(log().contains(QStringLiteral("Запрос:\t83 10 f1 14 00 00 98 \r\nОтвет:\t83 f1 10 7f 14 22 39 \r\n")));
        QCOMPARE(panel(2), QString());
        QCOMPARE(ECU->ParamValue[0], QStringLiteral("---"));
    }

    // The session's pages through an emulated ELM327: requests go on and
    // the session ends as usual; an adapter that stops answering ends the
    // session as a lost cable does, with one box that names the adapter.
    void throughAnElm327_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("lost");
        QTest::newRow("table") << 0 << QByteArray("2101") << false;
        QTest::newRow("graph") << 1 << QByteArray("2101") << false;
        QTest::newRow("codes") << 2 << QByteArray("1800ff00") << false;
        QTest::newRow("adapter stops answering") << 0 << QByteArray("2101") << true;
    }
    void throughAnElm327()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, request);
        QFETCH(bool, lost);
        m_settings.s.adapter = AdapterKind::Elm327;
        start(page);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex(request)).size() >= 3, 8000);
        if (!lost) {
            stopAndWait();
            QCOMPARE(panel(1), ECU_Thread::kFinished);
            QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join('\n')));
            QCOMPARE(times(*m_vehicle, QByteArray::fromHex("82")).size(), 1);
            return;
        }
        sim::ElmFaults mute;
        mute.mute = true;
        m_elm->setFaults(mute);
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 20000);
        QCOMPARE(m_boxes, QStringList{kline::Elm327::kStopped});
        QVERIFY(ECU->SpeedButton1->isEnabled());
    }

    // A unit that stops answering on the errors page: the notice counts the
    // restarts; the session gives up after three, comes back when the unit
    // does, or stops after the attempt under way when the window closes.
    void unitStopsAnswering_data()
    {
        QTest::addColumn<int>("comesBackAt");  // attempt at which the unit answers again; 0 never
        QTest::addColumn<bool>("closeWindow"); // close the window during attempt 1
        QTest::newRow("gives up after three") << 0 << false;
        QTest::newRow("comes back on the second restart") << 2 << false;
        QTest::newRow("window closed while reconnecting") << 0 << true;
    }
    void unitStopsAnswering()
    {
        QFETCH(int, comesBackAt);
        QFETCH(bool, closeWindow);
        ECU->show();
        start(2);
        QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("1800ff00")).size() >= 2, 4000);
        sim::UnitFaults silent;
        silent.silentAfter = 0;
        m_vehicle->setFaults(0x10, silent);

        // Watch the notice and panel 1 as a user would.
        QStringList attempts, panels;
        bool closed = false, sawNotice = false, restored = false;
        QElapsedTimer t;
        t.start();
        while (EcuSession && t.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Never a running session the main window could start beside:
            // the link counts as free only once the session has run its end
            // step and closed its port. (Not "once finished() came": the
            // thread stops counting as running just before it emits that.)
            if (!AnyWorkerRunning(ComPort)) {
                QCOMPARE(ComPort.PortHandle, 0);
                QVERIFY(ECU->SpeedButton1->isEnabled());
            }
            if (Warning->isVisible()) {
                sawNotice = true;
                const QString n = Warning->Label3->text();
                if (attempts.isEmpty() || attempts.last() != n)
                    attempts << n;
            }
            if (panels.isEmpty() || panels.last() != panel(1))
                panels << panel(1);
            if (comesBackAt && attempts.size() == comesBackAt && m_vehicle->faults(0x10).any())
                m_vehicle->clearFaults();
            if (closeWindow && !closed && attempts.size() == 1) {
                ECU->close();
                closed = true;
            }
            if (panels.last() == ECU_Thread::kReconnected && !restored) {
                restored = true;
                QTRY_VERIFY_WITH_TIMEOUT(times(*m_vehicle, QByteArray::fromHex("1800ff00")).size() >= 4, 4000);
                QVERIFY(!Warning->isVisible());
                ECU->SpeedButton2Click();
            }
        }
        QVERIFY(!EcuSession);
        QVERIFY(sawNotice);
        QVERIFY(!Warning->isVisible());
        QVERIFY(log().contains(QStringLiteral("\r\nОБРЫВ СВЯЗИ\r\n\r\n")));
        const QString reconnecting = ECU_Thread::kReconnecting;
        if (comesBackAt) {
            QCOMPARE(attempts, (QStringList{"1", "2"}));
            QVERIFY(restored);
            QCOMPARE(panel(1), ECU_Thread::kFinished);
        } else {
            QCOMPARE(attempts, closeWindow ? QStringList{"1"} : (QStringList{"1", "2", "3"}));
            for (const QString &n : attempts)
                QVERIFY2(panels.contains(reconnecting + n), qPrintable(panels.join('|')));
            QCOMPARE(panel(1), ECU_Thread::kNotConnected);
            QVERIFY(ECU->SpeedButton1->isEnabled());
            // No StopCommunication for a unit that is gone.
            QCOMPARE(times(*m_vehicle, QByteArray::fromHex("82")).size(), 0);
        }
        QVERIFY(m_boxes.isEmpty());
    }
};

QTEST_MAIN(TestEngineSession)
#include "tst_engine_session.moc"
