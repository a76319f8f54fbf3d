// The ELM327-class adapter: how its text is read (a table of the lines an
// adapter prints, and the reader across reads), and the link through the
// emulated adapter in front of the simulated vehicle: a genuine one and a
// v1.5 clone that lacks ATFI and ATWM, a response-pending answer, and an
// adapter that misbehaves (garbage, silence, an echo it cannot switch off,
// its own errors, a restart, no ELM327 at all): a clear note, a bounded
// time, and a lost adapter ends the session as a lost cable does.
#include "link/comport.h"
#include "link/adaptercheck.h"
#include "link/elm327.h"
#include "link/elm327text.h"
#include "platform/timing.h"
#include "sim/elm327.h"
#include "support/fixtures.h"

#include <QtTest>

#include <memory>

namespace {

using Status = LinkResult::Status;
using Kind = elm::Line::Kind;

int64_t elapsedMs(int64_t since)
{
    return (platform::nowTicks() - since) / (platform::kTicksPerSecond / 1000);
}

} // namespace

class TestElm327 : public QObject {
    Q_OBJECT
    testing::SimulatedLink m_link;
    sim::Elm327Line *m_elm = nullptr; // the port's adapter, owned by the link

    void useElm(const sim::ElmModel &model)
    {
        m_link.reset();
        m_link.settings.adapter = AdapterKind::Elm327;
        m_link.wrap = [this, model](std::unique_ptr<platform::SerialLine> line) -> std::unique_ptr<platform::SerialLine> {
            auto e = std::make_unique<sim::Elm327Line>(std::move(line), model);
            m_elm = e.get();
            return e;
        };
    }

    kline::Elm327 *adapter() const { return dynamic_cast<kline::Elm327 *>(ComPort.Adapter()); }

    LinkResult request(std::initializer_list<uint8_t> data)
    {
        return ComPort.Exchange(0x10, data.begin(), int(data.size()), 0, {});
    }

    bool openAndWake()
    {
        if (ComPort.OpenPort() != TCOMPortFunc::kOpened || !adapter())
            return false;
        return ComPort.StartCommunication(0x10);
    }

private slots:
    void initTestCase() { m_link.attach(); }
    void cleanupTestCase() { m_link.detach(); }
    void cleanup()
    {
        if (ComPort.PortHandle != 0)
            ComPort.ClosePort();
        m_elm = nullptr;
    }

    void parseLine_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("dataError");
        auto row = [](const char *name, QByteArray raw, Kind kind, QByteArray hex = {}, bool dataError = false,
                      bool truncated = false) {
            QTest::newRow(name) << raw << truncated << int(kind) << QByteArray::fromHex(hex) << dataError;
        };
        row("frame with blanks", "83 F1 10 61 01 00 E6", Kind::Frame, "83F110610100E6");
        row("frame without blanks", "83F110610100E6", Kind::Frame, "83F110610100E6");
        row("frame, lower case", "c1 ef 8f", Kind::Frame, "C1EF8F");
        row("frame, checksum wrong", "83 F1 10 61 01 00 E7 <DATA ERROR", Kind::Frame, "83F110610100E7", true);
        row("odd digits", "83 F1 1", Kind::Text);
        row("too many bytes", QByteArray(261 * 2, 'A'), Kind::Text);
        row("overlong line", "83 F1 10", Kind::Text, {}, false, true);
        row("control byte inside", "83 F1\x01 10", Kind::Text);
        row("ok", "OK", Kind::Ok);
        row("refused", "?", Kind::Refused);
        row("no data", "NO DATA", Kind::NoData);
        row("fast init", "BUS INIT: OK", Kind::BusInitOk);
        row("5-baud init", "BUS INIT: ...OK", Kind::BusInitOk);
        row("init failed", "BUS INIT: ...ERROR", Kind::BusInitFailed);
        row("searching", "SEARCHING...", Kind::Searching);
        row("buffer full", "BUFFER FULL", Kind::Fault);
        row("can error", "CAN ERROR", Kind::Fault);
        row("stopped", "STOPPED", Kind::Fault);
        row("unable to connect", "UNABLE TO CONNECT", Kind::Fault);
        row("internal error", "ERR94", Kind::Fault);
        row("banner", "ELM327 v1.5", Kind::Banner);
        row("stn banner", "STN1110 v4.0.1", Kind::Banner);
        row("description", "OBDII to RS232 Interpreter", Kind::Text);
        row("anything else", "12.6V", Kind::Text);
        row("blank", "   ", Kind::Text);
    }
    void parseLine()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, truncated);
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, dataError);
        const elm::Line l = elm::ParseLine(raw, truncated);
        QCOMPARE(int(l.kind), kind);
        QCOMPARE(l.bytes, bytes);
        QCOMPARE(l.dataError, dataError);
    }

    // Lines and prompts come in order whatever the reads cut; an overlong
    // line is kept to its bound and marked.
    void textReader()
    {
        elm::TextReader reader;
        std::vector<elm::TextReader::Event> events;
        const QByteArray a = QByteArray("BUS INIT: OK\r83 F1 1", 20);
        const QByteArray b = QByteArray("0 61 01 00 E6\r\n\0\r>", 19);
        reader.feed(reinterpret_cast<const uint8_t *>(a.constData()), int(a.size()), &events);
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(reader.pending(), 7);
        reader.feed(reinterpret_cast<const uint8_t *>(b.constData()), int(b.size()), &events);
        QCOMPARE(events.size(), size_t(3));
        QCOMPARE(events[0].line, QByteArray("BUS INIT: OK"));
        QCOMPARE(events[1].line, QByteArray("83 F1 10 61 01 00 E6"));
        QVERIFY(events[2].prompt);

        events.clear();
        const QByteArray flood(3 * elm::kMaxLine, '4');
        reader.feed(reinterpret_cast<const uint8_t *>(flood.constData()), int(flood.size()), &events);
        QVERIFY(events.empty());
        QCOMPARE(reader.pending(), elm::kMaxLine);
        const uint8_t cr = '\r';
        reader.feed(&cr, 1, &events);
        QCOMPARE(events.size(), size_t(1));
        QVERIFY(events[0].truncated);
        QCOMPARE(int(elm::ParseLine(events[0].line, events[0].truncated).kind), int(Kind::Text));
    }

    void commandTexts()
    {
        const uint8_t req[] = {0x21, 0x01};
        QCOMPARE(elm::RequestText(req, 2, 0), QByteArray("21 01"));
        QCOMPARE(elm::RequestText(req, 2, 1), QByteArray("21 01 1"));
        QCOMPARE(elm::BannerVersion("ELM327 v1.5"), 15);
        QCOMPARE(elm::BannerVersion("ELM327 v2.1"), 21);
        QCOMPARE(elm::BannerVersion("OBDII"), 0);
        QCOMPARE(elm::BannerVersion("ELM327 v"), 0);
    }

    // A whole K-line session through the adapter: the wake-up, requests,
    // the end; the unit hears only its own address, and the adapter check
    // says what the adapter lacks.
    void session_data()
    {
        QTest::addColumn<bool>("clone");
        QTest::addColumn<QStringList>("lacks");
        QTest::addColumn<bool>("fastInit");
        QTest::newRow("genuine v2.1") << false << QStringList() << true;
        QTest::newRow("v1.5 clone") << true << QStringList{"ATWM", "ATFI"} << false;
    }
    void session()
    {
        QFETCH(bool, clone);
        QFETCH(QStringList, lacks);
        QFETCH(bool, fastInit);
        useElm(clone ? sim::ElmModel::clone() : sim::ElmModel::genuine());
        QVERIFY(openAndWake());
        QCOMPARE(int(ComPort.LinkUp), 1);

        const LinkResult id = request({0x1A, 0x90});
        QCOMPARE(id.status, Status::Answered);
        QCOMPARE(id.answer.sid(), uint8_t(0x5A));
        QCOMPARE(id.answer.Resp[1], uint8_t(0x90));
        QVERIFY(id.echo);
        for (int i = 0; i < 3; ++i) {
            const LinkResult live = request({0x21, 0x01});
            QCOMPARE(live.status, Status::Answered);
            QCOMPARE(live.answer.sid(), uint8_t(0x61));
            QVERIFY2(live.exchangeMs < 300, qPrintable(QString::number(live.exchangeMs)));
        }
        QCOMPARE(request({0x82}).status, Status::Answered);

        for (const sim::RequestRecord &r : m_link.vehicle->requestLog())
            QCOMPARE(r.target, uint8_t(0x10));
        const std::vector<QByteArray> commands = m_elm->commands();
        QVERIFY(std::find(commands.begin(), commands.end(), "ATSW00") != commands.end());
        QVERIFY(std::find(commands.begin(), commands.end(), "ATSP5") != commands.end());

        const kline::ElmIdentity idn = adapter()->identity();
        QCOMPARE(idn.lacks, lacks);
        QCOMPARE(idn.fastInit == kline::ElmIdentity::Known::Yes, fastInit);
        QCOMPARE(idn.keepAlive, kline::ElmIdentity::KeepAlive::Off);
        const QString findings = kline::FindingLines(kline::elmFindings(idn)).join('\n');
        QVERIFY(findings.contains(QString::fromLatin1(idn.banner)));
        for (const QString &c : lacks)
            QVERIFY2(findings.contains(c), qPrintable(findings));
        QCOMPARE(findings.contains(QStringLiteral("клон v1.5")), clone);
    }

    // A request longer than an ELM327 carries is not sent: the link is told
    // at once and says why; the session goes on.
    void requestTooLong()
    {
        useElm(sim::ElmModel::genuine());
        QVERIFY(openAndWake());
        const int64_t start = platform::nowTicks();
        const LinkResult r = request({0x3B, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
        QCOMPARE(r.status, Status::Silent);
        QCOMPARE(r.note, kline::Elm327::kTooLong);
        QVERIFY2(elapsedMs(start) < 200, qPrintable(QString::number(elapsedMs(start))));
        QCOMPARE(request({0x21, 0x01}).status, Status::Answered);
    }

    // A unit that asks for time keeps the exchange waiting, as on a cable.
    void responsePending()
    {
        useElm(sim::ElmModel::genuine());
        QVERIFY(openAndWake());
        sim::UnitFaults f;
        f.pendingFrames = 2;
        QVERIFY(m_link.vehicle->setFaults(0x10, f));
        const LinkResult r = request({0x21, 0x01});
        QCOMPARE(r.status, Status::Answered);
        QCOMPARE(r.pending, 2);
        QCOMPARE(r.answer.sid(), uint8_t(0x61));
    }

    // What an adapter that misbehaves after the wake-up gives the link: the
    // status of the request, the note for the user, and the status of the
    // next one (a lost adapter fails the write, as a lost cable does).
    void faults_data()
    {
        QTest::addColumn<QByteArray>("instead");
        QTest::addColumn<bool>("garbage");
        QTest::addColumn<bool>("mute");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("next");
        auto row = [](const char *name, QByteArray instead, bool garbage, bool mute, Status status, QString note,
                      Status next) {
            QTest::newRow(name) << instead << garbage << mute << int(status) << note << int(next);
        };
        const QString lost = kline::Elm327::kStopped;
        row("buffer full", "BUFFER FULL", false, false, Status::Silent, "BUFFER FULL", Status::Silent);
        row("can error", "CAN ERROR", false, false, Status::Silent, "CAN ERROR", Status::Silent);
        row("stopped", "STOPPED", false, false, Status::Silent, "STOPPED", Status::Silent);
        row("unable to connect", "UNABLE TO CONNECT", false, false, Status::Silent, "UNABLE TO CONNECT",
            Status::Silent);
        row("garbage", {}, true, false, Status::Silent, {}, Status::WriteFailed);
        row("stops answering", {}, false, true, Status::Silent, {}, Status::WriteFailed);
    }
    void faults()
    {
        QFETCH(QByteArray, instead);
        QFETCH(bool, garbage);
        QFETCH(bool, mute);
        QFETCH(int, status);
        QFETCH(QString, note);
        QFETCH(int, next);
        useElm(sim::ElmModel::genuine());
        QVERIFY(openAndWake());
        QCOMPARE(request({0x21, 0x01}).status, Status::Answered);
        sim::ElmFaults f;
        f.instead = instead;
        f.garbage = garbage;
        f.mute = mute;
        m_elm->setFaults(f);

        const int64_t start = platform::nowTicks();
        const LinkResult r = request({0x21, 0x01});
        QCOMPARE(int(r.status), status);
        QVERIFY(r.note.contains(note));
        LinkResult after = request({0x21, 0x01});
        // Garbage takes a few answers to be told from a line hit by noise.
        for (int i = 0; i < 3 && after.status != Status(next); ++i)
            after = request({0x21, 0x01});
        QCOMPARE(int(after.status), next);
        if (Status(next) == Status::WriteFailed)
            QCOMPARE(after.note, kline::Elm327::kStopped);
        QVERIFY2(elapsedMs(start) < 15000, qPrintable(QString::number(elapsedMs(start))));
    }

    // The adapter keeps the unit's C1 to itself: the wake-up says the unit
    // woke, and carries no answer bytes the adapter never printed.
    void wakeUpInventsNoAnswer_data()
    {
        QTest::addColumn<bool>("clone");
        QTest::newRow("ATFI") << false;
        QTest::newRow("first request after ATPC") << true;
    }
    void wakeUpInventsNoAnswer()
    {
        QFETCH(bool, clone);
        useElm(clone ? sim::ElmModel::clone() : sim::ElmModel::genuine());
        QCOMPARE(ComPort.OpenPort(), TCOMPortFunc::kOpened);
        LinkResult last;
        TCOMPortFunc::StartOptions o;
        o.last = &last;
        QVERIFY(ComPort.StartCommunication(0x10, o));
        QVERIFY(last.woke);
        QVERIFY(last.received.isEmpty());
        QCOMPARE(last.answer.length, 0);
        QCOMPARE(request({0x21, 0x01}).status, Status::Answered);
    }

    // ATE0 that does not take: the echo is told apart and dropped.
    void echoAnyway()
    {
        useElm(sim::ElmModel::genuine());
        m_link.wrap = [this, w = m_link.wrap](std::unique_ptr<platform::SerialLine> line) {
            auto l = w(std::move(line));
            sim::ElmFaults f;
            f.echoAlways = true;
            m_elm->setFaults(f);
            return l;
        };
        QVERIFY(openAndWake());
        const LinkResult r = request({0x21, 0x01});
        QCOMPARE(r.status, Status::Answered);
        QVERIFY(adapter()->identity().echoesAnyway);
        QVERIFY(kline::FindingLines(kline::elmFindings(adapter()->identity())).join('\n').contains("ATE0"));
    }

    // A power dip resets the adapter: it is set up again and says so once.
    void restart()
    {
        useElm(sim::ElmModel::genuine());
        QVERIFY(openAndWake());
        m_elm->restart();
        QTest::qWait(50);
        const LinkResult r = request({0x21, 0x01});
        QCOMPARE(r.note, kline::Elm327::kRestarted);
        QCOMPARE(request({0x21, 0x01}).status, Status::Answered);
    }

    // The adapter check on its own line, before any session: a clone is
    // told by the commands it lacks.
    void check_data()
    {
        QTest::addColumn<bool>("clone");
        QTest::addColumn<QStringList>("has");
        QTest::newRow("genuine") << false
                                 << QStringList{"ELM327 v2.1", "Все нужные команды есть",
                                                "Быстрая инициализация (ATFI): есть", "выключены (ATSW00)"};
        QTest::newRow("clone") << true
                               << QStringList{"ELM327 v1.5", "Нет команд: ATWM, ATFI",
                                              "Быстрая инициализация (ATFI): нет", "Похоже на клон v1.5"};
    }
    void check()
    {
        QFETCH(bool, clone);
        QFETCH(QStringList, has);
        auto vehicle = sim::Vehicle::create();
        const QString findings =
            kline::elmCheck(std::make_unique<sim::Elm327Line>(std::make_unique<sim::SimLine>(vehicle),
                                                              clone ? sim::ElmModel::clone() : sim::ElmModel::genuine()))
                .join('\n');
        for (const QString &h : has)
            QVERIFY2(findings.contains(h), qPrintable(findings));
    }

    // The fastest set-up each adapter takes, and the slower form where it
    // refuses: the rate it ends at, what the check says it took and
    // refused, and live records whole at that rate.
    void fastestSetUp_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("took");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("whole");
        QTest::newRow("genuine v2.1") << "genuine" << 500000 << QStringList{"ATS0", "ATAL", "ATBRD 500000"}
                                      << QStringList{} << true;
        QTest::newRow("v1.5 clone") << "clone" << 38400 << QStringList{"ATS0", "ATAL"} << QStringList{"ATBRD"} << true;
        QTest::newRow("STN chip") << "stn" << 2000000 << QStringList{"ATS0", "ATAL", "STIP4 0", "STBR 2000000"}
                                  << QStringList{} << true;
        QTest::newRow("USB clone fixed at 500000")
            << "usb500k" << 500000 << QStringList{"ATS0", "ATAL"} << QStringList{} << true;
        QTest::newRow("no ATS0, no ATAL")
            << "old" << 500000 << QStringList{"ATBRD 500000"} << QStringList{"ATS0", "ATAL"} << false;
        QTest::newRow("holds 230400 at most")
            << "slow circuit" << 230400 << QStringList{"ATS0", "ATAL", "ATBRD 230400"} << QStringList{} << true;
    }
    void fastestSetUp()
    {
        QFETCH(QString, model);
        QFETCH(int, baud);
        QFETCH(QStringList, took);
        QFETCH(QStringList, refused);
        QFETCH(bool, whole);
        sim::ElmModel m = sim::ElmModel::genuine();
        if (model == "clone")
            m = sim::ElmModel::clone();
        else if (model == "stn")
            m = sim::ElmModel::stnChip();
        else if (model == "usb500k")
            m = sim::ElmModel::usb500k();
        else if (model == "old")
            m.missing = {"S0", "AL"};
        else if (model == "slow circuit")
            m.maxBaud = 230400;
        useElm(m);
        QVERIFY(openAndWake());
        const kline::ElmIdentity id = adapter()->identity();
        QCOMPARE(id.baud, baud);
        // The adapter's divisor gives 4000/17 kbaud for 230400: a UART takes either.
        QVERIFY2(qAbs(m_elm->rate() - baud) * 100 <= 3 * baud, qPrintable(QString::number(m_elm->rate())));
        QCOMPARE(id.took, took);
        QCOMPARE(id.refused, refused);
        const LinkResult live = request({0x21, 0x01});
        QCOMPARE(live.status, whole ? Status::Answered : Status::Garbled);
        const QString findings = kline::FindingLines(kline::elmFindings(id)).join('\n');
        QVERIFY2(findings.contains(QString::number(baud)), qPrintable(findings));
        for (const QString &r : refused)
            QCOMPARE(findings.count(r), 1);
        // Never the command that changes the adapter for good.
        for (const QByteArray &c : m_elm->commands())
            QVERIFY2(!c.toUpper().startsWith("ATPP"), c.constData());
    }

    // An adapter that says OK to ATBRD and then never prints its ID at the
    // new rate, or prints it garbled: back at the old rate within the
    // sheet's time, and the session goes on there.
    void rateHandshakeFails_data()
    {
        QTest::addColumn<int>("rateId");
        QTest::newRow("no ID") << int(sim::ElmFaults::RateId::None);
        QTest::newRow("garbled ID") << int(sim::ElmFaults::RateId::Garbled);
    }
    void rateHandshakeFails()
    {
        QFETCH(int, rateId);
        useElm(sim::ElmModel::genuine());
        m_link.wrap = [this, w = m_link.wrap, rateId](std::unique_ptr<platform::SerialLine> line) {
            auto l = w(std::move(line));
            sim::ElmFaults f;
            f.rateId = sim::ElmFaults::RateId(rateId);
            m_elm->setFaults(f);
            return l;
        };
        const int64_t start = platform::nowTicks();
        QVERIFY(openAndWake());
        // Three rates tried, each given up within its window.
        QVERIFY2(elapsedMs(start) < 4000, qPrintable(QString::number(elapsedMs(start))));
        const kline::ElmIdentity id = adapter()->identity();
        QCOMPARE(id.baud, 38400);
        QCOMPARE(m_elm->rate(), 38400);
        QCOMPARE(id.refused.size(), 1);
        QVERIFY(id.refused.front().startsWith("ATBRD"));
        QCOMPARE(request({0x21, 0x01}).status, Status::Answered);
    }

    // A port with no ELM327 on it (the plain K-line cable): the port is not
    // taken, within the time of the probes.
    void notAnElm()
    {
        m_link.reset();
        m_link.settings.adapter = AdapterKind::Elm327;
        const int64_t start = platform::nowTicks();
        QCOMPARE(ComPort.OpenPort(), TCOMPortFunc::kAdapterNotFound.arg("ELM327"));
        QCOMPARE(ComPort.PortHandle, 0);
        QVERIFY(elapsedMs(start) < 5000);
        QVERIFY(kline::FindingLines(kline::elmFindings({})).join('\n').contains(QStringLiteral("не ответил")));
    }

    // No pulse is timed for an adapter that wakes the unit itself.
    void noPulse()
    {
        useElm(sim::ElmModel::genuine());
        QVERIFY(openAndWake());
        QVERIFY(m_link.line->pulses().size() == 1); // the adapter's own fast init
    }
};

QTEST_GUILESS_MAIN(TestElm327)
#include "tst_elm327.moc"
