// The simulated Kalina LUX body electronics: the `body` statement, the one
// session its three units share, the driver's story as the program's own
// decoders read it, and the state the tester changes (configuration
// settings, stored codes and the LIN state, the block key).
#include "body/decode_lux.h"
#include "link/frame.h"
#include "sim/vehicle.h"

#include <QtTest>

#include <cstring>

namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr uint8_t kGate = 0xC0, kController = 0xA0, kDoorModule = 0xA1;

QByteArray joined(const std::vector<sim::AnswerFrame> &frames)
{
    QByteArray out;
    for (const sim::AnswerFrame &f : frames)
        out += f.bytes;
    return out;
}

// The answer frame to one request at `at` (81 after a valid wake-up pulse).
QByteArray exchange(sim::Vehicle &v, uint8_t unit, const char *request, int64_t at)
{
    const QByteArray data = QByteArray::fromHex(request);
    const sim::WakePulse pulse = data == QByteArray::fromHex("81") ? sim::WakePulse::measured(25, 25)
                                                                   : sim::WakePulse::none();
    return joined(v.handleFrame(sim::testerFrame(unit, data), pulse, at));
}

// The answer data, "" for silence.
QString talk(sim::Vehicle &v, uint8_t unit, const char *request, int64_t at)
{
    const QByteArray f = exchange(v, unit, request, at);
    return f.size() > 4 ? QString::fromLatin1(f.mid(3, uint8_t(f[0]) & 0x3F).toHex()) : QString();
}

// What the program's status decoder makes of a frame.
QStringList decoded(const QByteArray &frame)
{
    uint8_t rx[kwp::kBufferSize] = {};
    std::memcpy(rx, frame.constData(), size_t(std::min<qsizetype>(frame.size(), kwp::kBufferSize)));
    const lux::StatusUpdate u = lux::DecodeStatus(kwp::ParseFrame(rx, int(frame.size())));
    QStringList out;
    for (const auto &[row, text] : u.params)
        out << QStringLiteral("row%1=%2").arg(row).arg(text);
    for (const auto &[i, text] : u.labels)
        out << QStringLiteral("label%1=%2").arg(i).arg(text);
    for (const auto &[i, shown] : u.indicators)
        if (shown)
            out << QStringLiteral("mark%1").arg(i);
    return out;
}

} // namespace

class TestSimLux : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void bodyStatement_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // empty: parses
        QTest::newRow("LUX") << QByteArray("unit C0\n body LUX\nend\n") << "";
        QTest::newRow("unknown kind") << QByteArray("unit C0\n body NORMA\nend\n")
                                      << "line 2: unknown body electronics 'NORMA'";
        QTest::newRow("twice") << QByteArray("unit C0\n body LUX\n body LUX\nend\n") << "line 3: body is given twice";
        QTest::newRow("no kind") << QByteArray("unit C0\n body\nend\n") << "line 2: usage: body LUX";
        QTest::newRow("outside a unit") << QByteArray("body LUX\n") << "line 1: 'body' outside a unit block";
    }
    void bodyStatement()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        sim::ParseError e;
        const auto d = sim::VehicleDesc::parse(text, &e);
        QCOMPARE(e.toString().isEmpty() ? QString() : e.toString(), error.isEmpty() ? QString() : error);
        QCOMPARE(bool(d), error.isEmpty());
        if (d)
            QCOMPARE(d->unit(0xC0)->body, QStringLiteral("LUX"));
    }

    // One K-line session for the three body units: started at the status
    // gate, kept up by requests to any of them, ended by 82 to any.
    void sharedSession()
    {
        sim::Vehicle v;
        QCOMPARE(talk(v, kController, "2134", 0), QString()); // no session yet
        QCOMPARE(talk(v, kGate, "81", 0), QStringLiteral("c1ef8f"));
        QVERIFY(talk(v, kController, "2134", kSecond).startsWith(QLatin1String("6134")));
        // Four seconds apart, each to another unit: never five of silence.
        for (int i = 1; i <= 4; ++i)
            QVERIFY(talk(v, kGate, "2126", 4 * i * kSecond).startsWith(QLatin1String("6126")));
        QVERIFY(talk(v, kDoorModule, "2130", 20 * kSecond).startsWith(QLatin1String("6130")));
        QCOMPARE(talk(v, kDoorModule, "82", 22 * kSecond), QStringLiteral("c2"));
        QCOMPARE(talk(v, kGate, "2126", 22 * kSecond), QString());
        QCOMPARE(talk(v, kController, "2134", 22 * kSecond), QString());
        // The engine unit keeps its own session.
        QCOMPARE(talk(v, 0x10, "2101", 22 * kSecond), QString());
    }

    // The story, read by the program's decoder: each moment shows what the
    // driver is doing then.
    void story_data()
    {
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("locked at night") << 1.0 << int(kGate) << QByteArray("2126")
                                         << QStringList{"label6=ДА", "label5=ДА", "row2=Нет", "row3=Нет", "row0=Нет"};
        QTest::newRow("key turned") << 3.2 << int(kGate) << QByteArray("2126") << QStringList{"mark18"};
        QTest::newRow("driver door open") << 6.0 << int(kGate) << QByteArray("2126")
                                          << QStringList{"label5=НЕТ", "label6=НЕТ", "row2=Да"};
        QTest::newRow("bonnet open") << 9.0 << int(kController) << QByteArray("2134") << QStringList{"label9=НЕТ"};
        QTest::newRow("driver's window down, lights on") << 16.5 << int(kGate) << QByteArray("2126")
                                                         << QStringList{"mark5", "row0=Да", "row3=Да",
                                                                        "label2=ДА", "label3=ДА"};
        QTest::newRow("charging, heater on") << 20.0 << int(kController) << QByteArray("2134")
                                             << QStringList{"row21=Включен", "row23=13.9"};
        QTest::newRow("left mirror up") << 31.7 << int(kGate) << QByteArray("2126") << QStringList{"mark13", "mark14"};
        QTest::newRow("reversing") << 38.5 << int(kGate) << QByteArray("2126") << QStringList{"label4=ДА"};
        QTest::newRow("all three locking keys") << 44.0 << int(kGate) << QByteArray("2126")
                                                << QStringList{"mark9", "mark10", "mark11", "mark12"};
        QTest::newRow("motors overheated") << 45.0 << int(kController) << QByteArray("2133")
                                           << QStringList{"row19=Да", "row20=15"};
        QTest::newRow("passengers out") << 46.8 << int(kController) << QByteArray("2134")
                                        << QStringList{"label7=НЕТ", "label8=НЕТ"};
        QTest::newRow("armed again") << 58.0 << int(kController) << QByteArray("2135")
                                     << QStringList{"row7=Да", "row14=Да", "row5=0", "row17=0"};
    }
    void story()
    {
        QFETCH(double, second);
        QFETCH(int, unit);
        QFETCH(QByteArray, request);
        QFETCH(QStringList, shown);
        sim::Vehicle v;
        QVERIFY(!exchange(v, kGate, "81", 0).isEmpty());
        QVERIFY(!exchange(v, kGate, "2126", 0).isEmpty()); // the story's clock starts
        const int64_t at = int64_t(second * double(kSecond));
        QVERIFY(!exchange(v, kGate, "81", at).isEmpty());
        const QStringList got = decoded(exchange(v, uint8_t(unit), request.constData(), at));
        for (const QString &s : shown)
            QVERIFY2(got.contains(s), qPrintable(s + " not in " + got.join(", ")));
    }

    // The ready-made LUX car: its body units answer from its own settings.
    void kalinaLuxVehicle()
    {
        sim::ParseError e;
        const auto d = sim::VehicleDesc::load(QStringLiteral(MORVANE_VEHICLES_DIR "/kalina_lux.vehicle"), &e);
        QVERIFY2(d, qPrintable(e.toString()));
        sim::Vehicle v(*d);
        QVERIFY(!exchange(v, kGate, "81", 0).isEmpty());
        QCOMPARE(talk(v, kGate, "2126", 0).right(2), QStringLiteral("58")); // settings 34, 35 and 37 on
        QCOMPARE(talk(v, kDoorModule, "2130", 0), QStringLiteral("613000"));
        QCOMPARE(talk(v, kController, "1300", 0), QStringLiteral("5303910391549305"));
        QCOMPARE(talk(v, kDoorModule, "1a80", 0), QStringLiteral("5a80111865120203"));
    }

    // Written settings come back in the status's last byte.
    void configurationInStatus()
    {
        sim::Vehicle v;
        QVERIFY(!exchange(v, kGate, "81", 0).isEmpty());
        QCOMPARE(talk(v, kGate, "2126", 0).right(2), QStringLiteral("85"));
        QCOMPARE(talk(v, kGate, "3b3555", 0), QStringLiteral("7b35"));
        QCOMPARE(talk(v, kGate, "3b3800", 0), QStringLiteral("7b38"));
        QCOMPARE(talk(v, kGate, "2126", 0).right(2), QStringLiteral("15"));
        QCOMPARE(*v.setting(kGate, 0x35), QByteArray::fromHex("55"));
    }

    // The door module reports its LIN error while the code is stored.
    void linStateFollowsCodes()
    {
        sim::Vehicle v;
        QVERIFY(!exchange(v, kGate, "81", 0).isEmpty());
        QCOMPARE(talk(v, kDoorModule, "1300", 0), QStringLiteral("530292579252"));
        QCOMPARE(talk(v, kDoorModule, "2123", 0), QStringLiteral("612301"));
        QCOMPARE(talk(v, kDoorModule, "1400", 0), QStringLiteral("5400"));
        QCOMPARE(talk(v, kDoorModule, "1300", 0), QStringLiteral("5300"));
        QCOMPARE(talk(v, kDoorModule, "2123", 0), QStringLiteral("612300"));
        QCOMPARE(talk(v, kController, "1300", 0), QStringLiteral("530291429420"));
        QCOMPARE(talk(v, kDoorModule, "3111", 0), QStringLiteral("7111"));
    }

    // The driver's press on the block key toggles the door module's setting,
    // and the status tells of it for a while.
    void blockKeyPressedInTheStory()
    {
        sim::Vehicle v;
        QVERIFY(!exchange(v, kGate, "81", 0).isEmpty());
        QCOMPARE(talk(v, kGate, "2126", 0).mid(6, 2), QStringLiteral("00")); // byte B
        QCOMPARE(talk(v, kDoorModule, "2130", 0), QStringLiteral("613055"));
        const int64_t pressed = 45 * kSecond + kSecond / 2;
        QVERIFY(!exchange(v, kGate, "81", pressed).isEmpty());
        QVERIFY(uint8_t(QByteArray::fromHex(talk(v, kGate, "2126", pressed).toLatin1())[3]) & 0x10);
        QCOMPARE(talk(v, kDoorModule, "2130", pressed), QStringLiteral("613000"));
        QVERIFY(!(uint8_t(QByteArray::fromHex(talk(v, kGate, "2126", pressed + 3 * kSecond).toLatin1())[3]) & 0x10));
        // The tester's write is kept until the next press a minute later.
        QCOMPARE(talk(v, kDoorModule, "3b3055", pressed + 4 * kSecond), QStringLiteral("7b30"));
        QCOMPARE(talk(v, kDoorModule, "2130", pressed + 4 * kSecond), QStringLiteral("613055"));
    }
};

QTEST_GUILESS_MAIN(TestSimLux)
#include "tst_sim_lux.moc"
