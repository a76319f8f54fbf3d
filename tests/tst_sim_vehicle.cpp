// The simulated vehicle: the vehicle file parser, the unit rules and the
// fault switches of sim::Vehicle (no line, no timing: frames in, frames out).
#include "link/frame.h"
#include "sim/enginemodel.h"
#include "sim/vehicle.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

using sim::hex;

namespace {

// Nanoseconds in one millisecond: every time handed to handleFrame and every gapNs is in
// nanoseconds, so 1000 * kMs is one second and 25 * kMs is a P2 of 25 ms.
constexpr int64_t kMs = 1'000'000;

// A small vehicle for the rule tables: unit 10 with two ids and a table,
// unit 30 with a narrow wake-up window and a slow P2.
const char *kTestVehicle = R"(
unit 10 "Engine"
  id 80 "ABC"
  id 9A "J5V03L09"
  reply 21 01 = 61 01 11 22 33
  reply 21 03 = 61 03 44
  reply 82 AA = C2 AA   # a table line wins over the built-in rule
end
unit 30 "Narrow"
  wake 24..24
  p2 50
  id 80 "N"
end
)";

// A unit with state for the stateful rules, and one without.
const char *kStateVehicle = R"(
unit 10 "Engine with state"
  codes 18 00 FF 00 = 58
  code 01 71 E0
  code 01 35 A0
  clear 14 00 00 = 54 00 00
  clear 14 FF 00 = 54 FF 00
  reset 11 01 = 51 01 restart 300
  actuator 41 = 1E
  actuator 0D = 00
  setting 31 = 00
  setting 32 = 12 34
  reply 30 0D 01 = 70 0D 01 AA   # a table line wins over the state
  reply 21 05 = 61 05 77
end
unit 20 "Without state"
  reply 21 01 = 61 01
end
)";

// Parses a built-in vehicle text. A parse error ends the whole test run through qFatal, because
// every test built on these texts would otherwise fail for a reason far from its own. On success
// it returns the description by value.
sim::VehicleDesc descOf(const char *text)
{
    sim::ParseError e;
    auto d = sim::VehicleDesc::parse(text, &e);
    if (!d)
        qFatal("test vehicle: %s", qPrintable(e.toString()));
    return *d;
}

// The rule-table vehicle: unit 10 with ids 80 and 9A and three reply lines, and unit 30 with a
// wake-up window of 24..24 ms and a P2 of 50 ms.
sim::VehicleDesc testDesc()
{
    return descOf(kTestVehicle);
}

// The stateful vehicle: unit 10 with codes, clears, a reset, outputs 41 and 0D, and settings 31
// and 32; unit 20 with a single reply line.
sim::VehicleDesc stateDesc()
{
    return descOf(kStateVehicle);
}

// Concatenates the bytes of all answer frames in order and drops their gaps, so a pending answer
// followed by the real one compares as one byte string.
QByteArray joined(const std::vector<sim::AnswerFrame> &frames)
{
    QByteArray b;
    for (const auto &f : frames)
        b += f.bytes;
    return b;
}

// The expected answer frame of a unit to the given hex data. For example, ans(0x10, "C1 EF 8F") is
// "83 F1 10 C1 EF 8F C3", as frameHelpers checks.
QByteArray ans(uint8_t unit, const char *data)
{
    return sim::answerFrame(unit, hex(data));
}

// Starts a session with the unit (a 25 ms pulse); returns false when refused.
bool startSession(sim::Vehicle &v, uint8_t unit, int64_t at = 0)
{
    // The 81 goes out with a measured low pulse of 25 ms. That lies inside unit 10's window, but
    // the rules table shows unit 30 (window 24..24) stays silent at 25.
    const auto a = v.handleFrame(sim::testerFrame(unit, hex("81")), sim::WakePulse::measured(25, 25), at);
    // Success means exactly the positive answer C1 EF 8F in the frames. A 7F refusal, silence or
    // any extra frame all count as refused.
    return joined(a) == ans(unit, "C1 EF 8F");
}

// The answer data to one request in hex, "" for silence; 81 comes after a
// wake-up pulse in the window.
QString talk(sim::Vehicle &v, uint8_t unit, const QString &request, int64_t at)
{
    // The request may be written with or without blanks ("21 01" or "2101"), as hex() reads both.
    const QByteArray data = hex(request.toLatin1().constData());
    // Only a bare 81 gets the 25 ms pulse. "81 00" compares unequal to hex("81"), so it goes out
    // without a pulse.
    const sim::WakePulse pulse = data == hex("81") ? sim::WakePulse::measured(25, 25) : sim::WakePulse::none();
    const QByteArray f = joined(v.handleFrame(sim::testerFrame(unit, data), pulse, at));
    if (f.isEmpty())
        return {};
    // The low six bits of the format byte hold the data length. A value of 0 means the length sits
    // in byte 3, as in the 80 format used for long answers.
    const int len = uint8_t(f[0]) & 0x3F;
    // Example: "83 F1 10 C1 EF 8F C3" has len 3, so the data is C1 EF 8F from byte 3. For "80 F1
    // 10 61 ..." len is 0, so 0x61 = 97 bytes are taken from byte 4.
    const QByteArray answer = len ? f.mid(3, len) : f.mid(4, uint8_t(f[3]));
    // The frame is rebuilt from the extracted data and compared with what came back. A wrong
    // header, address or checksum, or extra frames after the first (pending answers), turns into a
    // "malformed frame" text that fails the caller's comparison visibly.
    if (f != sim::answerFrame(unit, answer))
        return QStringLiteral("malformed frame ") + sim::toHex(f);
    // The result is uppercase hex with single blanks, the form the expected strings in the tables
    // are written in, for example "58 00".
    return sim::toHex(answer);
}

} // namespace

// Qt test object: each private slot is one test, and a slot ending in _data supplies the rows that
// QFETCH reads in the slot of the same name.
class TstSimVehicle : public QObject {
    Q_OBJECT

private slots:
    // ------------------------------------------------------------ helpers
    void frameHelpers()
    {
        // Tester frame: format 80 plus the data length, target, source F1, data, then the low byte
        // of the sum. Here 81 + 10 + F1 + 81 = 0x203, so the checksum is 03.
        QCOMPARE(sim::testerFrame(0x10, hex("81")), hex("81 10 F1 81 03"));
        // Two data bytes give format 82. The sum 82 + 10 + F1 + 21 + 01 = 0x1A5 gives the checksum
        // A5.
        QCOMPARE(sim::testerFrame(0x10, hex("21 01")), hex("82 10 F1 21 01 A5"));
        // An answer swaps the addresses, with target F1 and source the unit. The sum 0x3C3 gives
        // C3.
        QCOMPARE(sim::answerFrame(0x10, hex("C1 EF 8F")), hex("83 F1 10 C1 EF 8F C3"));
        // A lone digit is dropped by hex(), so "8 1A" reads as the single byte 1A.
        QCOMPARE(sim::hex("8 1A"), hex("1A"));
        // toHex writes uppercase with one blank between bytes, whatever case the input had.
        QCOMPARE(sim::toHex(hex("81 f1")), QStringLiteral("81 F1"));
        // 64 data bytes do not fit the six length bits of the format byte, so the answer takes
        // format 80 with the length in byte 3: 3 header bytes + length byte + 64 + checksum = 69.
        const QByteArray big(64, 'x');
        const QByteArray f = sim::answerFrame(0x10, big);
        QCOMPARE(f.size(), 64 + 5);
        QCOMPARE(uint8_t(f[0]), uint8_t(0x80));
        QCOMPARE(uint8_t(f[3]), uint8_t(64));
        // In the 80 form the checksum still covers everything before it, the length byte included.
        QCOMPARE(uint8_t(f[f.size() - 1]), sim::checksum(f.left(f.size() - 1)));
    }

    // The simulator's own split: both header forms, each way the bytes can
    // fall short or be no frame, and the program's request frame read back,
    // so the two codecs check each other.
    void splitFrame_data()
    {
        using Status = sim::FrameSplit::Status;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("functional");
        // With no bytes at all nothing says how long the frame will be, so the length stays 0.
        QTest::newRow("nothing") << QByteArray() << Status::Short << 0 << QByteArray() << false;
        // The format byte alone already fixes the length at 6 (three header bytes, two data bytes,
        // checksum), though nothing else has arrived.
        QTest::newRow("format byte alone") << hex("82") << Status::Short << 6 << QByteArray() << false;
        QTest::newRow("request") << hex("82 10 F1 21 01 A5") << Status::Whole << 6 << hex("21 01") << false;
        // Bytes after a whole frame are not taken in: the length stays 6 and the data is that of
        // the first frame only.
        QTest::newRow("request, then more") << hex("82 10 F1 21 01 A5 83") << Status::Whole << 6 << hex("21 01")
                                            << false;
        // A bad checksum still reports the length and the data, so the caller knows how many bytes
        // belong to the rejected frame.
        QTest::newRow("checksum off") << hex("82 10 F1 21 01 A6") << Status::BadSum << 6 << hex("21 01") << false;
        // In the 80 form the length is unknown until byte 3 arrives, so three bytes are still
        // Short with length 0.
        QTest::newRow("length byte not there yet") << hex("80 10 F1") << Status::Short << 0 << QByteArray() << false;
        const QByteArray big(64, 'x');
        // The 64-byte answer from frameHelpers splits back to its data with length 69.
        QTest::newRow("length byte") << sim::answerFrame(0x10, big) << Status::Whole << 69 << big << false;
        // A length byte of 0 in the 80 form is Malformed. The reported length covers the five
        // bytes given here.
        QTest::newRow("length byte 0") << hex("80 10 F1 00 81") << Status::Malformed << 5 << QByteArray() << false;
        // A format byte with neither address bit set is no frame. Only that one byte is counted as
        // its length.
        QTest::newRow("format without addresses") << hex("02 21 01") << Status::Malformed << 1 << QByteArray()
                                                  << false;
        // Format C1 marks functional addressing, here to target 33. The split still accepts it and
        // sets functional. The checksum is C1 + 33 + F1 + 81 = 0x266, giving 66.
        QTest::newRow("functional") << hex("C1 33 F1 81 66") << Status::Whole << 5 << hex("81") << true;
        // The program's own kwp::JoinRequest builds 1A 80 for unit 10 into an 8-byte buffer. It
        // returns the bytes written, which must split as a 6-byte Whole frame.
        uint8_t joined[8] = {};
        const uint8_t data[] = {0x1A, 0x80};
        const int n = kwp::JoinRequest(joined, 0x10, data, 2);
        QTest::newRow("the program's request") << QByteArray(reinterpret_cast<const char *>(joined), n)
                                               << Status::Whole << 6 << hex("1A 80") << false;
    }
    // Splits each row's bytes and compares status, length, data (as hex, so a failure prints
    // readable bytes) and the functional flag.
    void splitFrame()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(sim::FrameSplit::Status, status);
        QFETCH(int, length);
        QFETCH(QByteArray, data);
        QFETCH(bool, functional);
        const sim::FrameSplit f = sim::splitFrame(bytes);
        QCOMPARE(f.status, status);
        QCOMPARE(f.length, length);
        QCOMPARE(f.data.toHex(' '), data.toHex(' '));
        QCOMPARE(f.functional, functional);
        // Physically addressed whole frames are rebuilt with joinFrame and must equal the bytes
        // the split consumed, so the two directions agree.
        if (f.whole() && !f.functional)
            QCOMPARE(sim::joinFrame(f.target, f.source, f.data), bytes.left(f.length));
    }

    // ------------------------------------------------------------ the default vehicle
    void defaultFileMatchesCompiledCopy()
    {
        // MORVANE_VEHICLES_DIR is a string macro joined to the file name at compile time. The file
        // on disk must equal the compiled text byte for byte.
        QFile f(QStringLiteral(MORVANE_VEHICLES_DIR "/default.vehicle"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QCOMPARE(f.readAll(), QByteArray(sim::VehicleDesc::defaultVehicleText()));
        sim::ParseError e;
        auto fromFile = sim::VehicleDesc::load(f.fileName(), &e);
        QVERIFY2(fromFile, qPrintable(e.toString()));
        // Loading the file must also give a description equal to defaultVehicle(), so the two
        // paths cannot drift apart.
        QVERIFY(*fromFile == sim::VehicleDesc::defaultVehicle());
    }

    void defaultVehicleContents()
    {
        // Pins the values of the default vehicle that other tests rely on, such as the 95-byte id
        // 80 behind longAnswerData and the J51E2 model behind the engine tests.
        const sim::VehicleDesc d = sim::VehicleDesc::defaultVehicle();
        QVERIFY(!d.noAdapter);
        const sim::UnitDesc *e = d.unit(0x10);
        QVERIFY(e);
        QCOMPARE(e->p2Ms, 25);
        QCOMPARE(e->wakeLowMinMs, 20);
        QCOMPARE(e->wakeLowMaxMs, 30);
        for (uint8_t id : {0x80, 0x90, 0x91, 0x97, 0x9A})
            QVERIFY2(e->ids.count(id), qPrintable(QString::number(id, 16)));
        // 95 bytes of id 80 plus 5A 80 make the 97 data bytes that longAnswerData expects in its
        // 80-format frame.
        QCOMPARE(e->ids.at(0x80).size(), 95); // the unit passport layout
        QCOMPARE(e->ids.at(0x9A), QByteArray("J5V03L09"));
        // Cyrillic in Windows-1251: "ВАЗ-21124".
        QCOMPARE(e->ids.at(0x90), hex("C2 C0 C7") + QByteArray("-21124"));
        // Live data and converter readings come from the engine model.
        QCOMPARE(e->model, QString("J51E2"));
        // Stored codes P0171 and P0135, both clear requests, the reset and
        // the family's outputs.
        QCOMPARE(e->codes, (std::vector<QByteArray>{hex("01 71 E0"), hex("01 35 A0")}));
        // Two clear lines, which stateRules exercises as 14 00 00 and 14 FF 00 on the state
        // vehicle.
        QCOMPARE(int(e->clears.size()), 2);
        QCOMPARE(e->resetRequest, hex("11 01"));
        // Only checked to be positive; resetRestartsTheUnit uses the state vehicle's explicit 300
        // ms.
        QVERIFY(e->restartMs > 0);
        QList<int> outputs;
        for (const auto &a : e->actuators)
            outputs << a.first;
        // The actuators are a std::map, so the ids come out in ascending order whatever order the
        // file uses.
        QCOMPARE(outputs, (QList<int>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x41, 0x42}));
        QCOMPARE(e->actuators.at(0x42), hex("50"));
        // P0171 and P0135 from the file, and P0327 of the broken knock sensor.
        QCOMPARE(e->sensorFaults, sim::sensorFaultBit(sim::SensorFault::KnockLow));
        sim::Vehicle v(d);
        QVERIFY(startSession(v, 0x10));
        // The count byte is 03 for three 3-byte codes: the two from the file, then 03 27 E0 added
        // by the knock-low sensor fault.
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", 1), QStringLiteral("58 03 01 71 E0 01 35 A0 03 27 E0"));
    }

    void faultsFileParses()
    {
        // faults.vehicle puts one fault on each of several units; each line below checks that a
        // statement reached the right unit and field.
        sim::ParseError e;
        auto d = sim::VehicleDesc::load(QStringLiteral(MORVANE_VEHICLES_DIR "/faults.vehicle"), &e);
        QVERIFY2(d, qPrintable(e.toString()));
        QCOMPARE(d->unit(0x10)->faults.pendingFrames, 2);
        QCOMPARE(d->unit(0x11)->faults.lateAnswerMs, 60);
        QCOMPARE(d->unit(0xC0)->faults.negativeCode, 0x22);
        QCOMPARE(d->unit(0x41)->faults.silentAfter, 3);
        QVERIFY(d->unit(0xA0)->faults.wrongTarget);
        QVERIFY(d->unit(0xA1)->faults.wrongSource);
        QVERIFY(d->unit(0xB1)->faults.badChecksum);
        QVERIFY(d->unit(0x22)->faults.garbage);
        QVERIFY(d->unit(0x2C)->faults.longAnswer);
        QVERIFY(d->unit(0x04)->faults.absent);
        // Unit 30 repeats the narrow window and slow P2 of the rule-table vehicle.
        QCOMPARE(d->unit(0x30)->wakeLowMinMs, 24);
        QCOMPARE(d->unit(0x30)->p2Ms, 50);
    }

    // ------------------------------------------------------------ parser
    void parseGood()
    {
        // One text covers comments, a vehicle-wide line, CRLF endings, blanks around "..", escaped
        // quotes, backslash and \x escapes, Cyrillic in an id, and reply bytes with and without
        // blanks.
        const char *text =
            "# comment line\n"
            "no-adapter   # vehicle-wide\n"
            "\n"
            "unit c0 \"Immo \\\"APS6\\\"\"\r\n"
            "  wake 15 .. 40\n"
            "  p2 30\n"
            "  p1 12\n"
            "  id 80 \"I#1 \\\\ \\x00\\xFFЁё№\"\n"
            "  reply 2101=6101 AA\n"
            "  fault late\n"
            "  fault negative 7f\n"
            "end\n";
        sim::ParseError e;
        auto d = sim::VehicleDesc::parse(text, &e);
        QVERIFY2(d, qPrintable(e.toString()));
        QVERIFY(d->noAdapter);
        QCOMPARE(int(d->units.size()), 1);
        const sim::UnitDesc &u = d->units[0];
        QCOMPARE(u.address, uint8_t(0xC0));
        // Each \" in the name becomes a plain quote.
        QCOMPARE(u.name, QStringLiteral("Immo \"APS6\""));
        QCOMPARE(u.wakeLowMinMs, 15);
        QCOMPARE(u.wakeLowMaxMs, 40);
        QCOMPARE(u.p2Ms, 30);
        QCOMPARE(u.p1Ms, 12);
        QCOMPARE(u.ids.at(0x80), QByteArray("I#1 \\ ") + hex("00 FF A8 B8 B9"));
        QCOMPARE(int(u.replies.size()), 1);
        QCOMPARE(u.replies[0].first, hex("21 01"));
        QCOMPARE(u.replies[0].second, hex("61 01 AA"));
        // "fault late" without a value takes 60 ms, the same delay the faults table expects for
        // "late".
        QCOMPARE(u.faults.lateAnswerMs, 60);
        QCOMPARE(u.faults.negativeCode, 0x7F);
    }

    void parseStatefulStatements()
    {
        // Unit 10 uses every stateful statement; unit 11 has only a reset, to show the defaults.
        const char *text =
            "unit 10\n"
            "  codes 18 00 FF 00 = 58\n"
            "  code 01 71 E0\n"
            "  code 0135A0   # written without blanks\n"
            "  clear 14 00 00 = 54 00 00\n"
            "  clear 14 FF 00 = 54 FF 00\n"
            "  actuator 41 = 1E\n"
            "  actuator 09 = FF 00\n"
            "  setting 31 = 12 34\n"
            "  reset 11 01 = 51 01 restart 1200\n"
            "end\n"
            "unit 11\n"
            "  reset 11 01 = 51 01\n"
            "end\n";
        sim::ParseError e;
        auto d = sim::VehicleDesc::parse(text, &e);
        QVERIFY2(d, qPrintable(e.toString()));
        const sim::UnitDesc &u = *d->unit(0x10);
        QCOMPARE(u.codesRequest, hex("18 00 FF 00"));
        QCOMPARE(u.codesHead, hex("58"));
        QCOMPARE(u.codes, (std::vector<QByteArray>{hex("01 71 E0"), hex("01 35 A0")}));
        using Pair = std::pair<QByteArray, QByteArray>;
        QCOMPARE(u.clears, (std::vector<Pair>{{hex("14 00 00"), hex("54 00 00")}, {hex("14 FF 00"), hex("54 FF 00")}}));
        QCOMPARE(u.actuators, (std::map<uint8_t, QByteArray>{{0x41, hex("1E")}, {0x09, hex("FF 00")}}));
        // A setting keeps all its value bytes; stateRules then refuses writes of another length.
        QCOMPARE(u.settings, (std::map<uint8_t, QByteArray>{{0x31, hex("12 34")}}));
        QCOMPARE(u.resetRequest, hex("11 01"));
        QCOMPARE(u.resetAnswer, hex("51 01"));
        QCOMPARE(u.restartMs, 1200);
        // Stateful statements fill their own fields and add nothing to the reply table.
        QVERIFY(u.replies.empty());
        const sim::UnitDesc &plain = *d->unit(0x11);
        // A reset line without "restart" gets a restart time of 500 ms.
        QCOMPARE(plain.restartMs, 500);
        QVERIFY(plain.codesRequest.isEmpty() && plain.codes.empty() && plain.actuators.empty());
    }

    void parseErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        // Each row gives the text, the line the error must name, and a part of the reason that
        // must appear in it.
        auto row = [](const char *name, const char *text, int line, const char *reason) {
            QTest::newRow(name) << QByteArray(text) << line << QString::fromUtf8(reason);
        };
        row("unknown statement", "# x\nfoo\n", 2, "unknown statement 'foo'");
        row("key outside unit", "id 80 \"x\"\n", 1, "'id' outside a unit block");
        // An unclosed block is reported at its unit line, not at the end of the text.
        row("unclosed unit", "unit 10\n  p2 20\n", 1, "not closed");
        // A unit inside another is reported at the inner unit line.
        row("nested unit", "unit 10\nunit 11\nend\n", 2, "missing 'end'");
        row("end alone", "end\n", 1, "'end' without a unit block");
        row("bad address", "unit 1G0\nend\n", 1, "unit address must be one hex byte");
        row("tester address", "unit F1\nend\n", 1, "tester");
        // The duplicate is reported at its second unit line.
        row("duplicate unit", "unit 10\nend\nunit 10\nend\n", 3, "described twice");
        row("unquoted name", "unit 10 Engine\nend\n", 1, "quoted");
        row("wake syntax", "unit 10\nwake 20\nend\n", 2, "usage: wake");
        row("wake empty", "unit 10\nwake 30..20\nend\n", 2, "is empty");
        row("wake not number", "unit 10\nwake a..20\nend\n", 2, "decimal number");
        row("p2 range", "unit 10\np2 -1\nend\n", 2, "out of range");
        // p1 allows at most 20 ms, so 21 is out of range.
        row("p1 beyond ISO's 20 ms", "unit 10\np1 21\nend\n", 2, "out of range");
        row("id unquoted", "unit 10\nid 80 abc\nend\n", 2, "usage: id");
        row("id twice", "unit 10\nid 80 \"a\"\nid 80 \"b\"\nend\n", 3, "given twice");
        row("id open quote", "unit 10\nid 80 \"abc\nend\n", 2, "closing quote");
        row("id bad escape", "unit 10\nid 80 \"a\\q\"\nend\n", 2, "unknown escape");
        row("id bad hex escape", "unit 10\nid 80 \"a\\x4\"\nend\n", 2, "two hex digits");
        row("id not cp1251", "unit 10\nid 80 \"日本\"\nend\n", 2, "no Windows-1251 code");
        row("reply no equals", "unit 10\nreply 21 01 61 01\nend\n", 2, "usage: reply");
        row("reply two equals", "unit 10\nreply 21 = 61 = 62\nend\n", 2, "usage: reply");
        row("reply odd digits", "unit 10\nreply 21 1 = 61\nend\n", 2, "not whole hex bytes");
        row("reply not hex", "unit 10\nreply 21 zz = 61\nend\n", 2, "is not hex");
        row("reply empty answer", "unit 10\nreply 21 01 =\nend\n", 2, "reply answer is empty");
        row("reply twice", "unit 10\nreply 21 01 = 61\nreply 2101 = 62\nend\n", 3, "given twice");
        row("fault unknown", "unit 10\nfault fire\nend\n", 2, "unknown fault 'fire'");
        row("fault missing value", "unit 10\nfault pending\nend\n", 2, "usage: fault pending");
        row("fault extra value", "unit 10\nfault absent 3\nend\n", 2, "takes no value");
        row("fault bad code", "unit 10\nfault negative 123\nend\n", 2, "one hex byte");
        row("no-adapter in unit", "unit 10\nno-adapter\nend\n", 2, "outside unit blocks");
        row("line numbers count blank lines", "\n\n\n# c\nunit 10\n  bogus\nend\n", 6, "unknown statement 'bogus'");
        row("codes outside unit", "codes 18 = 58\n", 1, "'codes' outside a unit block");
        row("codes without answer", "unit 10\ncodes 18 00\nend\n", 2, "usage: codes");
        row("codes twice", "unit 10\ncodes 18 = 58\ncodes 17 = 57\nend\n", 3, "codes is given twice");
        row("code without codes", "unit 10\nclear 14 = 54\ncode 01 71\nend\n", 3, "need a codes line");
        row("code empty", "unit 10\ncodes 18 = 58\ncode\nend\n", 3, "code is empty");
        // Every code must have the length of the first one; the message names both lengths.
        row("code lengths differ", "unit 10\ncodes 18 = 58\ncode 01 71\ncode 01\nend\n", 4,
            "code 01 is 1 bytes long, the unit's codes are 2");
        // "0171" is the same code as "01 71", so it counts as given twice.
        row("code twice", "unit 10\ncodes 18 = 58\ncode 01 71\ncode 0171\nend\n", 4, "code 01 71 is given twice");
        // A clear line may not reuse the request of the codes line.
        row("clear of the codes request", "unit 10\ncodes 18 = 58\nclear 18 = 54\nend\n", 3,
            "request 18 already has a codes line");
        row("clear twice", "unit 10\nclear 14 00 = 54\nclear 14 00 = 54 00\nend\n", 3, "already has a clear line");
        row("clear with a text", "unit 10\nclear 14 = \"ok\"\nend\n", 2, "clear takes hex bytes");
        row("actuator id of two bytes", "unit 10\nactuator 41 42 = 1E\nend\n", 2, "actuator id must be one hex byte");
        row("actuator without state", "unit 10\nactuator 41 =\nend\n", 2, "actuator state is empty");
        row("actuator twice", "unit 10\nactuator 41 = 1E\nactuator 41 = 00\nend\n", 3, "actuator 41 is given twice");
        row("setting without equals", "unit 10\nsetting 31 00\nend\n", 2, "usage: setting <hex id> = <hex value>");
        row("setting twice", "unit 10\nsetting 31 = 00\nsetting 31 = 01\nend\n", 3, "setting 31 is given twice");
        row("reset twice", "unit 10\nreset 11 01 = 51 01\nreset 11 81 = 51 81\nend\n", 3, "reset is given twice");
        // A reset may not reuse a request that a clear line already answers.
        row("reset of a clear request", "unit 10\nclear 11 01 = 51\nreset 11 01 = 51 01\nend\n", 3,
            "already has a clear line");
        row("restart out of range", "unit 10\nreset 11 01 = 51 01 restart 10001\nend\n", 2,
            "restart 10001 is out of range 0..10000");
        row("restart not a number", "unit 10\nreset 11 01 = 51 01 restart soon\nend\n", 2,
            "restart must be a decimal number");
        row("sensor fault unknown", "unit 10\nmodel J51E2\nsensor-fault fire\nend\n", 3, "unknown sensor fault 'fire'");
        row("sensor fault twice", "unit 10\nmodel J51E2\nsensor-fault knock-low\nsensor-fault knock-low\nend\n", 4,
            "sensor-fault knock-low is given twice");
        // A sensor fault needs a model line before it.
        row("sensor fault without model", "unit 10\nsensor-fault coolant-open\nend\n", 2, "need a model line");
    }

    // Each bad text must fail. The reported line must match, the reason must contain the row's
    // text, and toString must begin with "line N: ".
    void parseErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        sim::ParseError e;
        QVERIFY(!sim::VehicleDesc::parse(text, &e));
        QCOMPARE(e.line, line);
        QVERIFY2(e.reason.contains(reason), qPrintable(e.reason));
        QVERIFY(e.toString().startsWith(QStringLiteral("line %1: ").arg(line)));
    }

    void loadMissingFile()
    {
        sim::ParseError e;
        QVERIFY(!sim::VehicleDesc::load(QStringLiteral("/nonexistent/x.vehicle"), &e));
        QCOMPARE(e.line, 0);
        QVERIFY(e.reason.contains(QStringLiteral("cannot read")));
    }

    // ------------------------------------------------------------ unit rules
    void rules_data()
    {
        QTest::addColumn<bool>("session");   // a session is up before the request
        QTest::addColumn<double>("pulseLow"); // wake-up pulse before it; < 0: none
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("answer"); // all answer frames; empty: silence

        // Each row gives whether a session is up before the request, the wake-up pulse (below 0
        // for none), the tester frame, and all expected answer bytes.
        auto row = [](const char *name, bool session, double pulse, QByteArray frame, QByteArray answer) {
            QTest::newRow(name) << session << pulse << frame << answer;
        };
        auto req = [](uint8_t unit, const char *data) { return sim::testerFrame(unit, hex(data)); };

        // Unit 10 has no wake line. Its rows accept 20 and 30.9 ms and refuse 19.9 and 31, so
        // fractions below 31 pass.
        row("81 pulse 25 in window", false, 25, req(0x10, "81"), ans(0x10, "C1 EF 8F"));
        row("81 pulse 20 edge low", false, 20.0, req(0x10, "81"), ans(0x10, "C1 EF 8F"));
        row("81 pulse 30.9 edge high", false, 30.9, req(0x10, "81"), ans(0x10, "C1 EF 8F"));
        row("81 pulse 19.9 too short", false, 19.9, req(0x10, "81"), QByteArray());
        row("81 pulse 31 too long", false, 31, req(0x10, "81"), QByteArray());
        row("81 without pulse", false, -1, req(0x10, "81"), QByteArray());
        // A running session does not make a pulseless 81 acceptable.
        row("81 without pulse in session", true, -1, req(0x10, "81"), QByteArray());
        // A window of 24..24 admits 24.3 but neither 23.9 nor 25.
        row("81 narrow window 24", false, 24.3, req(0x30, "81"), ans(0x30, "C1 EF 8F"));
        row("81 narrow window 25", false, 25, req(0x30, "81"), QByteArray());
        row("81 narrow window 23", false, 23.9, req(0x30, "81"), QByteArray());
        // 81 with an extra byte is refused with 7F 81 12 instead of starting a session.
        row("81 with a parameter", false, 25, req(0x10, "81 00"), ans(0x10, "7F 81 12"));
        row("82", true, -1, req(0x10, "82"), ans(0x10, "C2"));
        row("82 with a parameter", true, -1, req(0x10, "82 00"), ans(0x10, "7F 82 12"));
        // The unit's reply line for 82 AA is answered from the table before the built-in 82 rule
        // sees it.
        row("82 from the table", true, -1, req(0x10, "82 AA"), ans(0x10, "C2 AA"));
        // Id 80 of unit 10 is "ABC", sent as 41 42 43 after 5A 80.
        row("1A 80", true, -1, req(0x10, "1A 80"), ans(0x10, "5A 80 41 42 43"));
        row("1A 9A", true, -1, req(0x10, "1A 9A"), sim::answerFrame(0x10, hex("5A 9A") + "J5V03L09"));
        row("1A unknown id", true, -1, req(0x10, "1A 91"), ans(0x10, "7F 1A 12"));
        row("1A without id", true, -1, req(0x10, "1A"), ans(0x10, "7F 1A 12"));
        row("1A with two ids", true, -1, req(0x10, "1A 80 90"), ans(0x10, "7F 1A 12"));
        row("21 01 table", true, -1, req(0x10, "21 01"), ans(0x10, "61 01 11 22 33"));
        row("21 03 table", true, -1, req(0x10, "21 03"), ans(0x10, "61 03 44"));
        // A known service with no table line gets code 12; an unknown service (3B, 22 below) gets
        // code 11.
        row("21 05 known service, no line", true, -1, req(0x10, "21 05"), ans(0x10, "7F 21 12"));
        row("21 without id", true, -1, req(0x10, "21"), ans(0x10, "7F 21 12"));
        row("unknown service", true, -1, req(0x10, "3B 01 02"), ans(0x10, "7F 3B 11"));
        row("unknown service 22", true, -1, req(0x10, "22"), ans(0x10, "7F 22 11"));
        // Without a session every request except a woken 81 gets silence, not a refusal.
        row("no session: 1A 80", false, -1, req(0x10, "1A 80"), QByteArray());
        row("no session: 21 01", false, -1, req(0x10, "21 01"), QByteArray());
        row("no session: 82", false, -1, req(0x10, "82"), QByteArray());
        row("no session: unknown service", false, -1, req(0x10, "3B"), QByteArray());
        // A unit missing from the description stays silent even with a valid pulse.
        row("unknown unit", true, 25, req(0x55, "81"), QByteArray());
        // Raising the last byte by one breaks the checksum; the frame must then be ignored.
        QByteArray badSum = req(0x10, "1A 80");
        badSum[badSum.size() - 1] = char(badSum[badSum.size() - 1] + 1);
        row("bad tester checksum", true, -1, badSum, QByteArray());
        // The source F0 is not the tester's F1, so the unit does not answer.
        row("wrong source", true, -1, sim::testerFrame(0x10, hex("1A 80"), 0xF0), QByteArray());
        // A functionally addressed frame to 33 gets no answer from unit 10.
        row("functional addressing", true, -1, hex("C2 33 F1 1A 80") + char(sim::checksum(hex("C2 33 F1 1A 80"))),
            QByteArray());
        // A request in the 80 form, with its length in byte 3, is answered like the short form.
        row("length byte format", true, -1, hex("80 10 F1 02 1A 80") + char(sim::checksum(hex("80 10 F1 02 1A 80"))),
            ans(0x10, "5A 80 41 42 43"));
        // Five of the six bytes: the frame is incomplete and gets no answer.
        row("truncated frame", true, -1, req(0x10, "1A 80").left(5), QByteArray());
    }

    // Runs one rule row against a fresh rule-table vehicle at 1 s and compares all answer bytes in
    // hex.
    void rules()
    {
        QFETCH(bool, session);
        QFETCH(double, pulseLow);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, answer);
        sim::Vehicle v(testDesc());
        // Byte 1 of a tester frame is the target, used below to look up that unit's P2.
        const uint8_t unit = uint8_t(frame[1]);
        if (session)
            QVERIFY(startSession(v, 0x10, 0));
        // The second argument of measured() stays 25 in every row; only the low time is varied.
        const sim::WakePulse pulse = pulseLow < 0 ? sim::WakePulse::none() : sim::WakePulse::measured(pulseLow, 25);
        const auto frames = v.handleFrame(frame, pulse, 1000 * kMs);
        QCOMPARE(sim::toHex(joined(frames)), sim::toHex(answer));
        if (!answer.isEmpty()) {
            QCOMPARE(int(frames.size()), 1);
            const int p2 = v.description().unit(unit)->p2Ms;
            // A single answer must leave after exactly the unit's P2 (25 ms for unit 10 in the
            // faults table, 50 for unit 30).
            QCOMPARE(frames[0].gapNs, int64_t(p2) * kMs);
        }
    }

    void sessionLifecycle()
    {
        sim::Vehicle v(testDesc());
        // No session before any wake-up.
        QVERIFY(!v.sessionActive(0x10, 0));
        QVERIFY(startSession(v, 0x10, 0));
        QVERIFY(v.sessionActive(0x10, 0));
        // The 25 ms pulse of startSession is kept as the unit's last wake-up.
        QCOMPARE(v.lastWake(0x10).lowMs, 25.0);
        // Requests keep it alive; 5 s of silence ends it.
        QVERIFY(!v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 4000 * kMs).empty());
        // Requests at 4 s and 8.9 s each restart the 5 s timeout.
        QVERIFY(!v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 8900 * kMs).empty());
        // 13 s is 4.1 s after the last request and still inside the session; 14 s is 5.1 s after
        // and outside it.
        QVERIFY(v.sessionActive(0x10, 13000 * kMs));
        QVERIFY(!v.sessionActive(0x10, 14000 * kMs));
        // After the timeout a request is not answered at all.
        QVERIFY(v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 14000 * kMs).empty());
        // A new wake-up starts it again; 82 ends it.
        QVERIFY(startSession(v, 0x10, 15000 * kMs));
        // 82 is answered with C2 and ends the session at once, so 1A 80 100 ms later gets silence.
        QCOMPARE(joined(v.handleFrame(sim::testerFrame(0x10, hex("82")), {}, 15100 * kMs)), ans(0x10, "C2"));
        QVERIFY(!v.sessionActive(0x10, 15100 * kMs));
        QVERIFY(v.handleFrame(sim::testerFrame(0x10, hex("1A 80")), {}, 15200 * kMs).empty());
        // An assumed wake-up (the pty server's) is accepted.
        QCOMPARE(joined(v.handleFrame(sim::testerFrame(0x10, hex("81")), sim::WakePulse::assumed(), 16000 * kMs)),
                 ans(0x10, "C1 EF 8F"));
        // Units keep separate sessions.
        QVERIFY(!v.sessionActive(0x30, 16000 * kMs));
    }

    void countsAndLog()
    {
        // Counts and the log hold different things, as each call below shows.
        sim::Vehicle v(testDesc());
        QVERIFY(startSession(v, 0x10));
        // 21 01 at 1 ns; the count for unit 10 is now 2, the 81 included.
        v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 1);
        v.handleFrame(sim::testerFrame(0x30, hex("1A 80")), {}, 2); // no session: still counted
        v.handleFrame(sim::testerFrame(0x77, hex("1A 80")), {}, 3); // no such unit: logged only
        QByteArray bad = sim::testerFrame(0x10, hex("21 01"));
        // A zero checksum makes the frame malformed; it is neither counted nor logged.
        bad[bad.size() - 1] = 0;
        v.handleFrame(bad, {}, 4); // malformed: neither
        // Unit 10 counts the 81 and the 21 01; unit 30 counts the request it ignored for lack of a
        // session.
        QCOMPARE(v.requestCount(0x10), 2);
        QCOMPARE(v.requestCount(0x30), 1);
        QCOMPARE(v.requestCount(0x77), 0);
        const auto log = v.requestLog();
        // Four log entries: 81, 21 01, unit 30's 1A 80 and unit 77's 1A 80; index 1 is the 21 01.
        QCOMPARE(int(log.size()), 4);
        QCOMPARE(log[1].target, uint8_t(0x10));
        QCOMPARE(log[1].data, hex("21 01"));
        QCOMPARE(log[3].target, uint8_t(0x77));
        // Counts and log are cleared by separate calls.
        v.resetCounts();
        v.clearRequestLog();
        QCOMPARE(v.requestCount(0x10), 0);
        QVERIFY(v.requestLog().empty());
    }

    void runtimeTableChanges()
    {
        sim::Vehicle v(testDesc());
        QVERIFY(startSession(v, 0x10));
        // setReply replaces an existing line (21 01) and adds a new one (31 05) while the session
        // runs.
        QVERIFY(v.setReply(0x10, hex("21 01"), hex("61 01 99")));
        QCOMPARE(joined(v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 1)), ans(0x10, "61 01 99"));
        QVERIFY(v.setReply(0x10, hex("31 05"), hex("71 05")));
        QCOMPARE(joined(v.handleFrame(sim::testerFrame(0x10, hex("31 05")), {}, 1)), ans(0x10, "71 05"));
        // Once its line is removed, 31 05 falls back to the unknown-service refusal 7F 31 11.
        QVERIFY(v.removeReply(0x10, hex("31 05")));
        QCOMPARE(joined(v.handleFrame(sim::testerFrame(0x10, hex("31 05")), {}, 1)), ans(0x10, "7F 31 11"));
        // setId adds id 91, which the rule table had refused with code 12.
        QVERIFY(v.setId(0x10, 0x91, "123"));
        QCOMPARE(joined(v.handleFrame(sim::testerFrame(0x10, hex("1A 91")), {}, 1)), ans(0x10, "5A 91 31 32 33"));
        // A unit not in the description makes setReply return false.
        QVERIFY(!v.setReply(0x99, hex("21 01"), hex("61 01")));
    }

    void longAnswerData()
    {
        // An identification text longer than 61 bytes goes out in a frame
        // with format 80 and the length in byte 3.
        sim::Vehicle v;
        // The default vehicle is used here for its 95-byte id 80.
        QVERIFY(startSession(v, 0x10));
        const auto frames = v.handleFrame(sim::testerFrame(0x10, hex("1A 80")), {}, 1);
        QCOMPARE(int(frames.size()), 1);
        const QByteArray f = frames[0].bytes;
        // The length byte 0x61 is 97: 5A 80 plus the 95 id bytes.
        QCOMPARE(f.left(4), hex("80 F1 10 61"));
        // 97 data bytes plus header, length byte and checksum give 102.
        QCOMPARE(f.size(), 97 + 5);
        QCOMPARE(f.mid(4, 2), hex("5A 80"));
        QCOMPARE(uint8_t(f[f.size() - 1]), sim::checksum(f.left(f.size() - 1)));
    }

    // ------------------------------------------------------------ units with state
    // Conversations with the state unit in one session: each step is
    // "request = answer" (answer data; nothing after '=' for silence).
    void stateRules_data()
    {
        // Each row names a unit and its steps "request = answer", where a blank answer means
        // silence.
        QTest::addColumn<int>("unit");
        QTest::addColumn<QStringList>("steps");
        auto row = [](const char *name, int unit, QStringList steps) { QTest::newRow(name) << unit << steps; };

        // Clearing empties the list: 58 is then followed only by the count 00, and stays so on a
        // second read.
        row("codes cleared with 14 00 00 stay cleared", 0x10,
            {"18 00 FF 00 = 58 02 01 71 E0 01 35 A0", "14 00 00 = 54 00 00", "18 00 FF 00 = 58 00",
             "18 00 FF 00 = 58 00"});
        // Clearing an empty list again answers normally and leaves it empty.
        row("codes cleared with 14 FF 00 stay cleared", 0x10,
            {"14 FF 00 = 54 FF 00", "18 00 FF 00 = 58 00", "14 FF 00 = 54 FF 00", "18 00 FF 00 = 58 00"});
        // Option 01 reports, 06 holds at the byte sent, and 00 releases and reports the unit's own
        // state 1E again.
        row("06 holds an output, 01 reports it, 00 hands it back", 0x10,
            {"30 41 01 = 70 41 01 1E", "30 41 06 28 = 70 41 06 28", "30 41 01 = 70 41 01 28",
             "30 41 00 = 70 41 00 1E", "30 41 01 = 70 41 01 1E"});
        // 07 holds at whatever bytes follow, of any length: 05 first, then 00 05 after a 06 hold.
        row("07 holds an output at the bytes sent", 0x10,
            {"30 41 07 05 = 70 41 07 05", "30 41 01 = 70 41 01 05", "30 41 06 28 = 70 41 06 28",
             "30 41 07 00 05 = 70 41 07 00 05", "30 41 01 = 70 41 01 00 05"});
        // Releasing 0D answers with its own state 00 and leaves 41 held at 28.
        row("handing one output back leaves the other held", 0x10,
            {"30 41 06 28 = 70 41 06 28", "30 0D 06 FF = 70 0D 06 FF", "30 0D 00 = 70 0D 00 00",
             "30 41 01 = 70 41 01 28"});
        // Missing id, option or value, or option 02, give 12; the unknown id 77 gives 31. After
        // all of them 41 still reports its own 1E.
        row("malformed control requests change nothing", 0x10,
            {"30 = 7F 30 12", "30 41 = 7F 30 12", "30 41 02 = 7F 30 12", "30 41 06 = 7F 30 12",
             "30 41 07 = 7F 30 12", "30 77 01 = 7F 30 31", "30 77 06 01 = 7F 30 31", "30 41 01 = 70 41 01 1E"});
        row("a reply line wins over the state", 0x10,
            {"30 0D 06 FF = 70 0D 06 FF", "30 0D 01 = 70 0D 01 AA"});
        // 82 ends the session; the hold and clear sent afterwards get silence and change nothing,
        // as the reads after a new 81 show.
        row("without a session nothing is answered or changed", 0x10,
            {"82 = C2", "30 41 06 28 =", "14 00 00 =", "81 = C1 EF 8F", "30 41 01 = 70 41 01 1E",
             "18 00 FF 00 = 58 02 01 71 E0 01 35 A0"});
        // Unit 20 has no actuators or settings, so 30 and 3B are unknown services there.
        row("a unit without actuators knows no service 30", 0x20, {"30 41 01 = 7F 30 11", "3B 31 00 = 7F 3B 11"});
        // A write answers 7B with the id, and a read with 21 returns the new bytes, one and two
        // bytes long.
        row("a written setting reads back", 0x10,
            {"21 31 = 61 31 00", "3B 31 05 = 7B 31", "21 31 = 61 31 05", "21 32 = 61 32 12 34",
             "3B 32 AB CD = 7B 32", "21 32 = 61 32 AB CD"});
        // A write must match the stored length exactly; an unknown id gives 31. The values read
        // afterwards are the declared ones.
        row("a write of another length or id is refused", 0x10,
            {"3B 31 05 06 = 7F 3B 12", "3B 31 = 7F 3B 12", "3B 32 AB = 7F 3B 12", "3B = 7F 3B 12",
             "3B 33 00 = 7F 3B 31", "21 31 = 61 31 00", "21 32 = 61 32 12 34"});
        // 21 with an id that is not a setting uses the reply table; a setting read with an extra
        // byte gives 12.
        row("other 21 requests keep the table rules", 0x10,
            {"21 05 = 61 05 77", "21 06 = 7F 21 12", "21 31 00 = 7F 21 12"});
    }

    // Plays one row's steps in a single session on the state vehicle.
    void stateRules()
    {
        QFETCH(int, unit);
        QFETCH(QStringList, steps);
        sim::Vehicle v(stateDesc());
        QVERIFY(startSession(v, uint8_t(unit), 0));
        // Steps are 10 ms apart, far inside the 5 s session timeout.
        int64_t at = 0;
        for (const QString &step : steps) {
            const QStringList sides = step.split(QLatin1Char('='));
            QCOMPARE(sides.size(), 2);
            at += 10 * kMs;
            // The request is appended to both sides, so a failing comparison shows which step went
            // wrong.
            QCOMPARE(talk(v, uint8_t(unit), sides[0], at) + QStringLiteral("  <- ") + sides[0].trimmed(),
                     sides[1].trimmed() + QStringLiteral("  <- ") + sides[0].trimmed());
        }
    }

    // The run-time calls change what the unit answers; the description keeps
    // the values the file declared.
    void stateCallsAtRunTime()
    {
        // Run-time calls change the unit's state; the description is checked unchanged at the end.
        sim::Vehicle v(stateDesc());
        QVERIFY(startSession(v, 0x10));
        // Codes.
        QVERIFY(v.addCode(0x10, hex("01 35 A0"))); // already stored: nothing changes
        QVERIFY(!v.addCode(0x10, hex("01 02")));  // the unit's codes are 3 bytes
        QVERIFY(v.addCode(0x10, hex("03 00 E0")));
        QVERIFY(v.removeCode(0x10, hex("01 71 E0")));
        QVERIFY(!v.removeCode(0x10, hex("01 71 E0")));
        // Remaining codes keep their order and a new code goes to the end.
        QCOMPARE(v.codes(0x10), (std::vector<QByteArray>{hex("01 35 A0"), hex("03 00 E0")}));
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", 1), QStringLiteral("58 02 01 35 A0 03 00 E0"));
        QCOMPARE(talk(v, 0x10, "14 00 00", 2), QStringLiteral("54 00 00"));
        // The clear request on the wire empties the list that codes() returns.
        QVERIFY(v.codes(0x10).empty());
        QVERIFY(v.addCode(0x10, hex("01 71 E0"))); // a code comes back after clearing
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", 3), QStringLiteral("58 01 01 71 E0"));
        // Unit 20 has no codes line, so addCode fails there, as it does for unknown unit 99.
        QVERIFY(!v.addCode(0x20, hex("01 71 E0"))); // no codes line
        QVERIFY(!v.addCode(0x99, hex("01 71 E0")));
        QVERIFY(v.codes(0x99).empty());

        // Outputs: the own state moves; a held value stays until handed back.
        QVERIFY(v.setActuatorOwn(0x10, 0x41, hex("20")));
        QCOMPARE(talk(v, 0x10, "30 41 01", 4), QStringLiteral("70 41 01 20"));
        // setActuatorOwn changes the reported state but does not hold the output.
        QVERIFY(!v.actuatorHeld(0x10, 0x41));
        QCOMPARE(talk(v, 0x10, "30 41 06 28", 5), QStringLiteral("70 41 06 28"));
        QVERIFY(v.actuatorHeld(0x10, 0x41));
        QVERIFY(v.setActuatorOwn(0x10, 0x41, hex("22")));
        // While held, actuatorState reports the held 28, not the newer own state 22.
        QCOMPARE(v.actuatorState(0x10, 0x41), std::optional<QByteArray>(hex("28")));
        // Releasing answers with the latest own state, 22.
        QCOMPARE(talk(v, 0x10, "30 41 00", 6), QStringLiteral("70 41 00 22"));
        QCOMPARE(v.actuatorState(0x10, 0x41), std::optional<QByteArray>(hex("22")));
        QVERIFY(!v.actuatorState(0x10, 0x42));
        QVERIFY(!v.actuatorState(0x99, 0x41));
        // An unknown output id or an empty state is refused.
        QVERIFY(!v.setActuatorOwn(0x10, 0x42, hex("00")));
        QVERIFY(!v.setActuatorOwn(0x10, 0x41, QByteArray()));

        // Settings.
        QVERIFY(v.setSetting(0x10, 0x32, hex("56 78")));
        QCOMPARE(talk(v, 0x10, "21 32", 7), QStringLiteral("61 32 56 78"));
        // A setting keeps its length: one byte for the two-byte setting 32 is refused, and so is
        // the unknown id 33.
        QVERIFY(!v.setSetting(0x10, 0x32, hex("56")));
        QVERIFY(!v.setSetting(0x10, 0x33, hex("56")));
        QCOMPARE(v.setting(0x10, 0x32), std::optional<QByteArray>(hex("56 78")));
        QVERIFY(!v.setting(0x20, 0x31));

        // Run-time changes never reach the description, which still equals the parsed text.
        QVERIFY(v.description() == stateDesc());
        // An unknown unit has a reset count of 0.
        QCOMPARE(v.resetCount(0x99), 0);
    }

    // A broken sensor's code is there at power-up and comes back the
    // detection time after a clear while the sensor stays broken; codes of
    // the past stay cleared, and so does the sensor's once it is mended.
    void sensorFaultCodeComesBack()
    {
        // Throttle-low adds code 01 22 E0 after the file's code 01 71 E0, present from power-up.
        sim::Vehicle v(descOf("unit 10\n  model J51E2\n  sensor-fault throttle-low\n  codes 18 00 FF 00 = 58\n"
                              "  code 01 71 E0\n  clear 14 00 00 = 54 00 00\nend\n"));
        QVERIFY(v.sensorFault(0x10, sim::SensorFault::ThrottleLow));
        QVERIFY(startSession(v, 0x10, 0));
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", 10 * kMs), QStringLiteral("58 02 01 71 E0 01 22 E0"));
        const int64_t t0 = 1000 * kMs;
        QCOMPARE(talk(v, 0x10, "14 00 00", t0), QStringLiteral("54 00 00"));
        // The detection time is counted from the first read after the clear, not from the clear
        // itself.
        const int64_t seen = t0 + 200 * kMs; // the first request that finds the code missing
        int64_t at = seen;
        // Reads once a second stay empty until the full detection time has passed.
        for (; at < seen + sim::Vehicle::kSensorFaultDetectNs; at += 1000 * kMs)
            QCOMPARE(talk(v, 0x10, "18 00 FF 00", at), QStringLiteral("58 00"));
        // At exactly seen + kSensorFaultDetectNs the code is back; the cleared 01 71 E0 stays
        // away.
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", seen + sim::Vehicle::kSensorFaultDetectNs),
                 QStringLiteral("58 01 01 22 E0"));

        // Once mended, a clear keeps the list empty, even in a session started much later.
        QVERIFY(v.setSensorFault(0x10, sim::SensorFault::ThrottleLow, false));
        at = seen + sim::Vehicle::kSensorFaultDetectNs + 100 * kMs;
        QCOMPARE(talk(v, 0x10, "14 00 00", at), QStringLiteral("54 00 00"));
        at += 4 * sim::Vehicle::kSensorFaultDetectNs; // a new session much later
        QVERIFY(startSession(v, 0x10, at));
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", at + 10 * kMs), QStringLiteral("58 00"));
        // Switched on at run time, it is detected first.
        QVERIFY(v.setSensorFault(0x10, sim::SensorFault::ThrottleLow, true));
        at += 100 * kMs;
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", at), QStringLiteral("58 00"));
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", at + sim::Vehicle::kSensorFaultDetectNs), QStringLiteral("58 01 01 22 E0"));
        // Unit 20 has no model line, so it takes no sensor fault.
        QVERIFY(!v.setSensorFault(0x20, sim::SensorFault::ThrottleLow, true));
    }

    // What the unit reads from a broken sensor, in the records a tester sees
    // (a warm engine driving with some throttle).
    void sensorFaultsShowInTheRecords_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("at");     // byte of the answer
        QTest::addColumn<int>("low");    // its range with the fault
        QTest::addColumn<int>("high");
        // Each row: the fault, the record requested, the byte index in the answer data (61 and the
        // record id included), and the range that byte must fall in with the fault.
        QTest::newRow("knock channel silent") << "knock-low" << "21 03" << 2 << 0 << 2;
        QTest::newRow("coolant reads -40 C") << "coolant-open" << "21 01" << 10 << 0 << 0;
        QTest::newRow("coolant sensor at 5 V") << "coolant-open" << "21 03" << 3 << 254 << 255;
        QTest::newRow("throttle reads 0 %") << "throttle-low" << "21 01" << 12 << 0 << 0;
        QTest::newRow("throttle sensor at 0 V") << "throttle-low" << "21 03" << 7 << 0 << 2;
    }
    void sensorFaultsShowInTheRecords()
    {
        QFETCH(QString, fault);
        QFETCH(QString, request);
        QFETCH(int, at);
        QFETCH(int, low);
        QFETCH(int, high);
        // %1 takes the sensor-fault line, or nothing for the sound engine.
        const QString unit = QStringLiteral("unit 10\n  model J51E2\n%1end\n");
        sim::Vehicle broken(descOf(unit.arg("  sensor-fault " + fault + "\n").toUtf8().constData()));
        sim::Vehicle whole(descOf(unit.arg("").toUtf8().constData()));
        // Both vehicles start a session and read 21 01 at 1 ns, which the engine tests mark as
        // starting the model's clock.
        for (sim::Vehicle *v : {&broken, &whole}) {
            QVERIFY(startSession(*v, 0x10, 0));
            talk(*v, 0x10, "21 01", 1); // the model's clock starts
        }
        // 415 s after the clock start; the test marks this as warm and 15 s into a cycle.
        const int64_t driving = 415'000 * kMs; // warm, 15 s into a cycle
        for (sim::Vehicle *v : {&broken, &whole})
            QVERIFY(startSession(*v, 0x10, driving - kMs));
        const QByteArray b = hex(talk(broken, 0x10, request, driving).toLatin1().constData());
        const QByteArray w = hex(talk(whole, 0x10, request, driving).toLatin1().constData());
        // Both answers must reach the byte under test before it is read.
        QVERIFY(b.size() > at && w.size() > at);
        QVERIFY2(uint8_t(b[at]) >= low && uint8_t(b[at]) <= high, qPrintable(sim::toHex(b)));
        // The sound sensor gives something else.
        QVERIFY2(uint8_t(w[at]) < low || uint8_t(w[at]) > high, qPrintable(sim::toHex(w)));
    }

    // An output the tester holds acts on the model engine (a warm idle): the
    // live record moves, and the unit reports the value held; the same
    // output of an untouched unit follows the engine.
    void heldOutputsActOnTheEngine_data()
    {
        // Each row: the hold request, a byte of the 21 01 record, its range while held, and what
        // 30 id 01 reports on an untouched unit.
        QTest::addColumn<QString>("hold");
        QTest::addColumn<int>("at");  // byte of the live record
        QTest::addColumn<int>("low"); // its range while held
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("own"); // what 30 id 01 reports untouched
        // 96 hex is 150, so the target byte reads 150 exactly; the speed byte must fall in 35..39.
        QTest::newRow("idle speed 1500 rpm: target") << "30 42 07 96" << 21 << 150 << 150 << "70 42 01 55";
        QTest::newRow("idle speed 1500 rpm: speed") << "30 42 07 96" << 13 << 35 << 39 << "70 42 01 55";
        // 50 hex is 80 valve steps.
        QTest::newRow("idle valve at 80 steps: valve") << "30 41 07 50" << 15 << 80 << 80 << "70 41 01 1E";
        QTest::newRow("idle valve at 80 steps: speed") << "30 41 07 50" << 13 << 33 << 40 << "70 41 01 1E";
        // Holding the fuel pump at 00 stops the engine: the speed byte reads 0.
        QTest::newRow("fuel pump off: stalled") << "30 09 06 00" << 13 << 0 << 0 << "70 09 01 FF";
        QTest::newRow("fan on: the generator is loaded") << "30 0A 06 FF" << 20 << 173 << 177 << "70 0A 01 00";
    }
    void heldOutputsActOnTheEngine()
    {
        QFETCH(QString, hold);
        QFETCH(int, at);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(QString, own);
        // Two identical default vehicles: one gets the hold, the other shows the untouched engine
        // at the same moment.
        sim::Vehicle held(sim::VehicleDesc::defaultVehicle());
        sim::Vehicle whole(sim::VehicleDesc::defaultVehicle());
        // 402 s after the clock start, which the test marks as warm and 2 s into a cycle's idle.
        const int64_t idling = 402'000 * kMs; // warm, 2 s into a cycle's idle
        for (sim::Vehicle *v : {&held, &whole}) {
            QVERIFY(startSession(*v, 0x10, 0));
            talk(*v, 0x10, "21 01", 1); // the model's clock starts
            // A fresh session 2 ms before idling, since the first one expired long ago.
            QVERIFY(startSession(*v, 0x10, idling - 2 * kMs));
        }
        const QStringList parts = hold.split(' ');
        // The hold is echoed as 70 with the output id, option and value.
        QCOMPARE(talk(held, 0x10, hold, idling - kMs), "70 " + parts[1] + ' ' + parts[2] + ' ' + parts[3]);
        // Read with option 01, the output reports the held value.
        QCOMPARE(talk(held, 0x10, "30 " + parts[1] + " 01", idling - kMs / 2),
                 "70 " + parts[1] + " 01 " + parts[3]);
        const QByteArray b = hex(talk(held, 0x10, "21 01", idling).toLatin1().constData());
        const QByteArray w = hex(talk(whole, 0x10, "21 01", idling).toLatin1().constData());
        QVERIFY2(uint8_t(b[at]) >= low && uint8_t(b[at]) <= high, qPrintable(sim::toHex(b)));
        // The untouched engine's byte must lie outside the held range, so the range really
        // reflects the hold.
        QVERIFY2(uint8_t(w[at]) < low || uint8_t(w[at]) > high, qPrintable(sim::toHex(w)));
        QCOMPARE(talk(whole, 0x10, "30 " + parts[1] + " 01", idling + kMs), own);
    }

    // The unit restarts from the reset request on: silent for its restart
    // time, then awake with its codes and settings and without held outputs.
    void resetRestartsTheUnit_data()
    {
        QTest::addColumn<int>("wakeAfterMs"); // wake-up this long after the reset request
        QTest::addColumn<bool>("answered");
        // Rows give the wake-up delay after the reset request and whether it is answered; the
        // state vehicle's restart is 300 ms.
        QTest::newRow("while the answer goes out") << 25 << false;
        QTest::newRow("just before the restart ends") << 299 << false;
        QTest::newRow("when the restart ends") << 300 << true;
        QTest::newRow("long after") << 7000 << true;
    }

    void resetRestartsTheUnit()
    {
        QFETCH(int, wakeAfterMs);
        QFETCH(bool, answered);
        sim::Vehicle v(stateDesc());
        QVERIFY(startSession(v, 0x10, 0));
        // Hold an output and write a setting first, to see which survive the reset.
        QCOMPARE(talk(v, 0x10, "30 41 06 28", 10 * kMs), QStringLiteral("70 41 06 28"));
        QCOMPARE(talk(v, 0x10, "3B 31 05", 20 * kMs), QStringLiteral("7B 31"));

        const int64_t t0 = 1000 * kMs;
        // The reset is answered with 51 01, counted once, ends the session and drops the hold.
        QCOMPARE(talk(v, 0x10, "11 01", t0), QStringLiteral("51 01"));
        QCOMPARE(v.resetCount(0x10), 1);
        QVERIFY(!v.sessionActive(0x10, t0));
        QVERIFY(!v.actuatorHeld(0x10, 0x41));

        const int64_t wakeAt = t0 + wakeAfterMs * kMs;
        // A wake-up before 300 ms is refused; from 300 ms on it is answered.
        QCOMPARE(startSession(v, 0x10, wakeAt), answered);
        if (!answered) {
            QVERIFY(!v.sessionActive(0x10, wakeAt));
            // A refused wake-up leaves no session; a new one right at the restart's end lets the
            // reads below run.
            QVERIFY(startSession(v, 0x10, t0 + 300 * kMs));
        }
        // The reads come 10 ms after the later of the wake-up and the restart's end.
        const int64_t after = std::max(wakeAt, t0 + 300 * kMs) + 10 * kMs;
        // After the restart the stored codes and the written setting 05 remain, and output 41 is
        // back at its own 1E.
        QCOMPARE(talk(v, 0x10, "18 00 FF 00", after), QStringLiteral("58 02 01 71 E0 01 35 A0"));
        QCOMPARE(talk(v, 0x10, "21 31", after + 10 * kMs), QStringLiteral("61 31 05"));
        QCOMPARE(talk(v, 0x10, "30 41 01", after + 20 * kMs), QStringLiteral("70 41 01 1E"));
    }

    // A unit with the negative fault refuses the requests and keeps its state.
    void refusingUnitChangesNoState()
    {
        sim::Vehicle v(stateDesc());
        QVERIFY(startSession(v, 0x10, 0));
        sim::UnitFaults f;
        f.negativeCode = 0x22;
        // The negative fault is switched on mid-session; each request below is refused with its
        // own service id and code 22.
        QVERIFY(v.setFaults(0x10, f));
        QCOMPARE(talk(v, 0x10, "14 00 00", 1), QStringLiteral("7F 14 22"));
        QCOMPARE(talk(v, 0x10, "30 41 06 28", 2), QStringLiteral("7F 30 22"));
        QCOMPARE(talk(v, 0x10, "3B 31 05", 3), QStringLiteral("7F 3B 22"));
        QCOMPARE(talk(v, 0x10, "11 01", 4), QStringLiteral("7F 11 22"));
        // Neither the clear, the hold, the write nor the reset took effect, and the session is
        // still up.
        QCOMPARE(int(v.codes(0x10).size()), 2);
        QVERIFY(!v.actuatorHeld(0x10, 0x41));
        QCOMPARE(v.setting(0x10, 0x31), std::optional<QByteArray>(hex("00")));
        QCOMPARE(v.resetCount(0x10), 0);
        QVERIFY(v.sessionActive(0x10, 5));
    }

    // ------------------------------------------------------------ faults
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        // Each row: the fault, all expected answer bytes ("" for silence, "?" for the special
        // checks below), and the gap of each frame in ms.
        QTest::addColumn<QByteArray>("answer"); // expected bytes (all frames), "" = silence, "?" = checked below
        QTest::addColumn<QList<int>>("gapsMs"); // expected gap of each frame

        // The plain answer to 21 01 and the pending answer 7F 21 78 that several rows combine.
        const QByteArray ok = ans(0x10, "61 01 11 22 33");
        const QByteArray pend = ans(0x10, "7F 21 78");
        // Without a fault there is one frame after the 25 ms P2.
        QTest::newRow("none") << QStringLiteral("none") << ok << QList<int>{25};
        QTest::newRow("absent") << QStringLiteral("absent") << QByteArray() << QList<int>{};
        QTest::newRow("silent-after") << QStringLiteral("silent-after") << QByteArray() << QList<int>{};
        // A pending frame comes after P2, and each further frame 10 ms after the one before.
        QTest::newRow("pending 1") << QStringLiteral("pending 1") << pend + ok << QList<int>{25, 10};
        QTest::newRow("pending 3") << QStringLiteral("pending 3") << pend + pend + pend + ok << QList<int>{25, 10, 10, 10};
        // With "late" the pending frame comes after P2 and the answer 60 ms later.
        QTest::newRow("late") << QStringLiteral("late") << pend + ok << QList<int>{25, 60};
        // Late alone sends no pending frame: the answer itself waits 60 ms.
        QTest::newRow("late alone") << QStringLiteral("late alone") << ok << QList<int>{60};
        QTest::newRow("negative 22") << QStringLiteral("negative 22") << ans(0x10, "7F 21 22") << QList<int>{25};
        // The refusal 7F 21 31 follows a pending frame like a positive answer would.
        QTest::newRow("negative with pending") << QStringLiteral("negative with pending")
                                               << pend + ans(0x10, "7F 21 31") << QList<int>{25, 10};
        // The answer goes to F0 instead of the tester's F1.
        QTest::newRow("wrong-target") << QStringLiteral("wrong-target")
                                      << sim::answerFrame(0x10, hex("61 01 11 22 33"), 0xF0) << QList<int>{25};
        // The answer claims to come from 90 instead of 10.
        QTest::newRow("wrong-source") << QStringLiteral("wrong-source") << ans(0x90, "61 01 11 22 33")
                                      << QList<int>{25};
        // The expected frame with the last byte raised by one.
        QByteArray bad = ok;
        bad[bad.size() - 1] = char(bad[bad.size() - 1] + 1);
        QTest::newRow("bad-checksum") << QStringLiteral("bad-checksum") << bad << QList<int>{25};
        QTest::newRow("garbage") << QStringLiteral("garbage") << QByteArray("?") << QList<int>{25};
        QTest::newRow("long-answer") << QStringLiteral("long-answer") << QByteArray("?") << QList<int>{25};
    }

    // Switches the row's fault on mid-session, sends one 21 01, and checks the frames and their
    // gaps.
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, answer);
        QFETCH(QList<int>, gapsMs);
        sim::Vehicle v(testDesc());
        QVERIFY(startSession(v, 0x10));
        // Faults are switched on mid-session.
        sim::UnitFaults f;
        // "none" matches no branch and leaves all faults off.
        if (fault == "absent")
            f.absent = true;
        else if (fault == "silent-after")
            f.silentAfter = 0;
        else if (fault == "pending 1")
            f.pendingFrames = 1;
        else if (fault == "pending 3")
            f.pendingFrames = 3;
        else if (fault == "late")
            f.pendingFrames = 1, f.lateAnswerMs = 60;
        else if (fault == "late alone")
            f.lateAnswerMs = 60;
        else if (fault == "negative 22")
            f.negativeCode = 0x22;
        else if (fault == "negative with pending")
            f.negativeCode = 0x31, f.pendingFrames = 1;
        else if (fault == "wrong-target")
            f.wrongTarget = true;
        else if (fault == "wrong-source")
            f.wrongSource = true;
        else if (fault == "bad-checksum")
            f.badChecksum = true;
        else if (fault == "garbage")
            f.garbage = true;
        else if (fault == "long-answer")
            f.longAnswer = true;
        QVERIFY(v.setFaults(0x10, f));
        // faults() returns what setFaults stored, and any() is false only for the empty set.
        QVERIFY(v.faults(0x10) == f);
        QCOMPARE(v.faults(0x10).any(), fault != "none");

        const auto frames = v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 1);
        // The request is counted whatever the fault does: the 81 and this 21 01 make 2, even when
        // the unit stays silent.
        QCOMPARE(v.requestCount(0x10), 2);
        QList<int> gaps;
        for (const auto &fr : frames)
            gaps << int(fr.gapNs / kMs);
        QCOMPARE(gaps, gapsMs);
        const QByteArray got = joined(frames);
        const QByteArray clean = ans(0x10, "61 01 11 22 33");
        // Garbage keeps the frame's length but changes its bytes so that the checksum no longer
        // holds.
        if (fault == "garbage") {
            QCOMPARE(got.size(), clean.size());
            QVERIFY(got != clean);
            QVERIFY(uint8_t(got[got.size() - 1]) != sim::checksum(got.left(got.size() - 1)));
        } else if (fault == "long-answer") {
            QCOMPARE(got.size(), 300);
            QCOMPARE(got.left(9), hex("80 F1 10 FF 61 01 11 22 33"));
            QCOMPARE(uint8_t(got[259]), sim::checksum(got.left(259)));
            QCOMPARE(got.mid(260, 3), hex("A4 F1 10"));
            QCOMPARE(uint8_t(got[299]), sim::checksum(got.mid(260, 39)));
        } else {
            QCOMPARE(sim::toHex(got), sim::toHex(answer));
        }

        // Clearing the faults gives the plain answer back in the same session.
        v.clearFaults();
        // clearFaults brings back the plain answer without a new session.
        QCOMPARE(sim::toHex(joined(v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 2))), sim::toHex(clean));
    }

    // silentAfter counts answers from the moment the fault is set, not from the session start.
    void silentAfterCountsFromWhenSet()
    {
        sim::Vehicle v(testDesc());
        QVERIFY(startSession(v, 0x10));
        // Answered before the fault; it does not count toward the limit.
        v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 1);
        sim::UnitFaults f;
        f.silentAfter = 2;
        QVERIFY(v.setFaults(0x10, f));
        // Two answers after the fault is set, then silence, even for 82.
        QVERIFY(!v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 2).empty());
        QVERIFY(!v.handleFrame(sim::testerFrame(0x10, hex("1A 80")), {}, 3).empty());
        QVERIFY(v.handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 4).empty());
        QVERIFY(v.handleFrame(sim::testerFrame(0x10, hex("82")), {}, 5).empty());
        // All six requests count: 81, three 21 01, 1A 80 and 82.
        QCOMPARE(v.requestCount(0x10), 6);
    }

    // A refused 81 must not start a session.
    void negativeStartCommunicationStartsNoSession()
    {
        sim::Vehicle v(testDesc());
        sim::UnitFaults f;
        f.negativeCode = 0x22;
        v.setFaults(0x10, f);
        const auto a = v.handleFrame(sim::testerFrame(0x10, hex("81")), sim::WakePulse::measured(25, 25), 0);
        // The wake-up is answered 7F 81 22 and the unit stays without a session.
        QCOMPARE(joined(a), ans(0x10, "7F 81 22"));
        QVERIFY(!v.sessionActive(0x10, 0));
    }

    // An absent unit ignores even a valid wake-up, which still counts as a request.
    void absentUnitIgnoresWakeUp()
    {
        sim::Vehicle v(testDesc());
        sim::UnitFaults f;
        f.absent = true;
        v.setFaults(0x10, f);
        QVERIFY(!startSession(v, 0x10));
        // Unit 30 refuses the 25 ms pulse because of its narrow window, not because of the fault.
        QVERIFY(startSession(v, 0x30) == false); // narrow window, 25 ms: refused anyway
        // Only unit 10's own refused 81 counts for it.
        QCOMPARE(v.requestCount(0x10), 1);
    }

    // The no-adapter switch sits with the faults: setting it also shows in the description, and
    // clearFaults turns it off.
    void noAdapterSwitch()
    {
        sim::Vehicle v(testDesc());
        QVERIFY(!v.noAdapter());
        v.setNoAdapter(true);
        QVERIFY(v.noAdapter());
        QVERIFY(v.description().noAdapter);
        v.clearFaults();
        QVERIFY(!v.noAdapter());
        // A text with only the vehicle-wide line parses, and a vehicle built from it starts with
        // the switch on.
        auto d = sim::VehicleDesc::parse("no-adapter\n");
        QVERIFY(d);
        QVERIFY(sim::Vehicle(*d).noAdapter());
    }

    // Four threads send 2000 requests each while a fifth thread keeps changing the unit's faults;
    // the count must come out exact.
    void threadSafety()
    {
        // Requests from several threads while another flips faults.
        auto v = sim::Vehicle::create(testDesc());
        QVERIFY(startSession(*v, 0x10, 0));
        std::atomic<bool> stop{false};
        // Cycles pendingFrames through 0, 1 and 2 until the askers are done.
        std::thread flipper([&] {
            int i = 0;
            while (!stop) {
                sim::UnitFaults f;
                f.pendingFrames = i++ % 3;
                v->setFaults(0x10, f);
            }
        });
        std::vector<std::thread> askers;
        for (int t = 0; t < 4; ++t) {
            // Every request carries the same time, 10 ns, well within the session started at 0.
            askers.emplace_back([&] {
                for (int i = 0; i < 2000; ++i)
                    v->handleFrame(sim::testerFrame(0x10, hex("21 01")), {}, 10);
            });
        }
        for (auto &t : askers)
            t.join();
        // The flipper stops only after all askers have joined, so faults change during the whole
        // run.
        stop = true;
        flipper.join();
        // 8001 is the one 81 plus 4 × 2000 requests, so no request went uncounted.
        QCOMPARE(v->requestCount(0x10), 8001);
    }
};

// Builds main() with a non-GUI application object and runs every test slot of TstSimVehicle.
QTEST_GUILESS_MAIN(TstSimVehicle)
#include "tst_sim_vehicle.moc"
