// The adapter check's findings: what the system tells of a port that is
// missing, odd or held by another program (a fake sysfs and /proc, real
// files and a pseudo-terminal), and what the line tells through the
// simulated cables (a timed break, none, a fixed 200 ms one, a 16 ms USB
// latency, no adapter, no engine unit, a port that vanishes mid-check),
// and what an emulated ELM327, genuine or clone, tells of itself.
#include "link/adaptercheck.h"
#include "link/comport.h"
#include "sim/elm327.h"
#include "support/fakesystem.h"
#include "support/fixtures.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char *kNoEngine = R"(
unit 11 "Other"
end
)";

// Each finding's line begins as expected, and there are no others.
void expectLines(const QStringList &lines, const QStringList &starts)
{
    const QString all = lines.join('\n');
    QVERIFY2(lines.size() == starts.size(), qPrintable(all));
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(starts[i]), qPrintable(QString("line %1 of:\n%2").arg(i).arg(all)));
}

} // namespace

class TstAdapterCheck : public QObject {
    Q_OBJECT
    testing::SimulatedLink m_link;
    testing::MessageLog m_log;
    testing::FakeSystem m_sys;

    QStringList check(const QString &port, const kline::StopFn &stop = {})
    {
        kline::CheckRequest r;
        r.settings = m_link.settings;
        r.settings.port = port;
        r.paths = m_sys.paths;
        r.stop = stop;
        return kline::FindingLines(kline::CheckAdapter(ComPort, r));
    }

private slots:
    void initTestCase()
    {
        m_log.install();
        // brltty took a CH340's interface, and holds whatever the tests give it.
        m_sys.usbDevice({"1-3", "ch341-uart", "1a86", "7523", {}, "USB Serial", {}, -1}, {}, "usbfs");
        m_sys.process(412, "brltty");
    }
    void cleanupTestCase()
    {
        m_link.detach();
        m_log.uninstall();
    }
    void init()
    {
        m_link.reset();
        m_link.attach();
        m_log.clear();
    }
    void cleanup()
    {
        if (ComPort.PortHandle != 0)
            ComPort.ClosePort();
        QVERIFY(m_log.texts().isEmpty()); // the check tells, it never shows a box
    }

    // A port the check cannot open, told by what stands under its name.
    void portsThatAreNoAdapter_data()
    {
        QTest::addColumn<QString>("port"); // {tmp}: a temporary folder
        QTest::addColumn<QStringList>("starts");
        QTest::newRow("no port chosen") << "" << QStringList{"[ошибка] Порт не выбран."};
        QTest::newRow("a port that is not there, its chip taken by brltty")
            << "{dev}/ttyUSB5"
            << QStringList{"[ошибка] Порта {dev}/ttyUSB5 нет в системе.",
                           "[ошибка] Адаптер USB 1a86:7523 (USB Serial) подключён, но порт у него забрала программа "
                           "brltty (для дисплеев Брайля). Исправление: sudo apt remove brltty"};
        QTest::newRow("a link that leads nowhere")
            << "{tmp}/dangling" << QStringList{"[сведения] {tmp}/dangling ведёт на {tmp}/gone.",
                                               "[ошибка] Порта {tmp}/dangling нет в системе.", "[ошибка] Адаптер USB"};
        QTest::newRow("a plain file") << "{tmp}/plain"
                                      << QStringList{"[ошибка] {tmp}/plain — не устройство, а обычный файл"};
        QTest::newRow("a link to a plain file")
            << "{tmp}/odd" << QStringList{"[сведения] {tmp}/odd ведёт на {tmp}/plain.",
                                          "[ошибка] {tmp}/plain — не устройство, а обычный файл"};
        QTest::newRow("a folder") << "{tmp}" << QStringList{"[ошибка] {tmp} — не устройство, а папка"};
        QTest::newRow("a device that is not a tty")
            << "/dev/null" << QStringList{"[сведения] Система ничего не сообщает о порте /dev/null",
                                          "[ошибка] /dev/null — не последовательный порт"};
    }
    void portsThatAreNoAdapter()
    {
        QFETCH(QString, port);
        QFETCH(QStringList, starts);
        QTemporaryDir tmp;
        const QString root = QFileInfo(tmp.path()).canonicalFilePath();
        m_sys.file(root + "/plain", "not a port");
        QFile::link(root + "/plain", root + "/odd");
        QFile::link(root + "/gone", root + "/dangling");
        auto place = [&](QString s) {
            return s.replace("{tmp}", root).replace("{dev}", m_sys.paths.dev);
        };
        ComPort.SetLineFactory({}); // the system's own ports
        const QStringList lines = check(place(port));
        for (QString &s : starts)
            s = place(s);
        expectLines(lines, starts);
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // A port another program holds: named, and brltty's fix given.
    // A port this process may not open: the group as the node names it, and
    // the udev rule where it would have spared the group.
    void noPermission_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("inDatabase");
        QTest::addColumn<bool>("ruleInstalled");
        QTest::addColumn<QStringList>("lines");
        const QString join = "[ошибка] Нет прав на %1: порт доступен группе %2, а пользователь в ней не состоит. "
                             "Исправление: sudo usermod -aG %2 $USER";
        const QString relogin = "[ошибка] Нет прав на %1: пользователь уже в группе %2, но этот сеанс начат раньше.";
        const QString missing = "[сведения] Правила udev 60-morvane.rules нет";
        const QString late = "[сведения] Правило udev 60-morvane.rules установлено, но порт появился раньше него";
        QTest::newRow("Debian, no rule") << "/dev/ttyUSB0"
                                         << "dialout" << false << false
                                         << QStringList{join.arg("/dev/ttyUSB0", "dialout"), missing};
        QTest::newRow("Arch names it uucp")
            << "/dev/ttyACM1"
            << "uucp" << false << false << QStringList{join.arg("/dev/ttyACM1", "uucp"), missing};
        QTest::newRow("Bluetooth, rule in place")
            << "/dev/rfcomm0"
            << "dialout" << false << true << QStringList{join.arg("/dev/rfcomm0", "dialout"), late};
        QTest::newRow("joined, not logged in again")
            << "/dev/ttyUSB0"
            << "dialout" << true << false << QStringList{relogin.arg("/dev/ttyUSB0", "dialout"), missing};
        QTest::newRow("built-in port: the rule does not cover it")
            << "/dev/ttyS0"
            << "dialout" << false << false << QStringList{join.arg("/dev/ttyS0", "dialout")};
        QTest::newRow("no group name: dialout")
            << "/dev/ttyUSB0"
            << "" << false << false << QStringList{join.arg("/dev/ttyUSB0", "dialout"), missing};
    }
    void noPermission()
    {
        QFETCH(QString, port);
        QFETCH(QString, group);
        QFETCH(bool, inDatabase);
        QFETCH(bool, ruleInstalled);
        QFETCH(QStringList, lines);
        platform::NodeAccess access;
        access.exists = access.charDevice = true;
        access.group = group;
        access.groupInDatabase = inDatabase;
        const bool covers = platform::UdevRuleCovers(port);
        expectLines(kline::FindingLines(kline::PermissionFindings(port, access, covers, ruleInstalled)), lines);
    }

    void udevRuleFound()
    {
        QTemporaryDir etc, lib;
        platform::SystemPaths paths;
        paths.udevRules = {etc.path(), lib.path()};
        QVERIFY(!platform::UdevRuleInstalled(paths));
        QFile rule(lib.filePath(platform::kUdevRuleName));
        QVERIFY(rule.open(QIODevice::WriteOnly));
        rule.close();
        QVERIFY(platform::UdevRuleInstalled(paths));
    }

    void aPortHeldByAnotherProgram()
    {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString pty = QString::fromLocal8Bit(::ptsname(master));
        const int held = ::open(qPrintable(pty), O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);
        m_sys.process(413, "brltty", pty);
        ComPort.SetLineFactory({});
        expectLines(check(pty), {"[сведения] Система ничего не сообщает о порте " + pty,
                                 "[ошибка] Порт " + pty + " занят другой программой: её имя brltty. Похоже, это "
                                                          "brltty (для дисплеев Брайля)"});
        ::close(held);
        ::close(master);
    }

    // Through each simulated cable: the echo, the break judged by its echo,
    // the way the unit is woken, and the latency when it costs time.
    void throughACable_data()
    {
        QTest::addColumn<int>("breakKind");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<QStringList>("starts");
        using B = sim::Cable::Break;
        const QString echo = "[в порядке] Эхо: 5 байт вернулись такими, как отправлены";
        const QString woken = "[в порядке] Блок 0x10 ответил на пробуждение (%1): 83 F1 10 C1 EF 8F C3.";
        QTest::newRow("a plain cable") << int(B::Timed) << 0
                                       << QStringList{echo, "[в порядке] Break 25 мс: вернулся как 0x00",
                                                      woken.arg("break 25 мс")};
        QTest::newRow("a chip without a break")
            << int(B::None) << 0
            << QStringList{echo, "[внимание] Break 25 мс не вернулся эхом: чип адаптера его не делает",
                           woken.arg("0x00 на 360 бод")};
        QTest::newRow("a chip with a fixed 200 ms break")
            << int(B::Fixed200) << 0
            << QStringList{echo, "[внимание] Break 25 мс длится дольше заданного", woken.arg("0x00 на 360 бод")};
        QTest::newRow("a 16 ms USB latency")
            << int(B::Timed) << 16
            << QStringList{"[внимание] Задержка USB: 16 мс; обмен работает, но медленнее.", echo,
                           "[в порядке] Break 25 мс: вернулся как 0x00", woken.arg("break 25 мс")};
    }
    void throughACable()
    {
        QFETCH(int, breakKind);
        QFETCH(int, latencyMs);
        QFETCH(QStringList, starts);
        m_link.cable.breakKind = sim::Cable::Break(breakKind);
        m_link.cable.usbLatencyMs = latencyMs;
        expectLines(check("sim"), QStringList{"[сведения] «sim» — не устройство системы"} + starts);
        QCOMPARE(ComPort.PortHandle, 0);
        // The engine unit's session was ended again.
        QVERIFY(!m_link.vehicle->sessionActive(0x10));
    }

    // An ELM327 chosen: what it is and what it lacks, ATFI asked outright;
    // a plain cable on its port is told as no ELM327.
    void throughAnElm327_data()
    {
        QTest::addColumn<QString>("model"); // empty: no ELM327 on the port
        QTest::addColumn<QStringList>("has");
        QTest::newRow("genuine") << "genuine"
                                 << QStringList{"[в порядке] Адаптер: ELM327 v2.1", "[в порядке] Все нужные команды есть",
                                                "[в порядке] Быстрая инициализация (ATFI): есть"};
        QTest::newRow("clone") << "clone"
                               << QStringList{"[в порядке] Адаптер: ELM327 v1.5", "[внимание] Нет команд: ATWM, ATFI",
                                              "[внимание] Быстрая инициализация (ATFI): нет",
                                              "[сведения] Похоже на клон v1.5"};
        QTest::newRow("a plain cable") << QString()
                                       << QStringList{"[ошибка] Порт sim открылся, но адаптер выбранного вида на нём не "
                                                      "отвечает",
                                                      "[ошибка] ELM327 не ответил ни на одной скорости порта"};
    }
    void throughAnElm327()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, has);
        m_link.settings.adapter = AdapterKind::Elm327;
        if (!model.isEmpty())
            m_link.wrap = [model](std::unique_ptr<platform::SerialLine> line) -> std::unique_ptr<platform::SerialLine> {
                return std::make_unique<sim::Elm327Line>(std::move(line), model == "clone" ? sim::ElmModel::clone()
                                                                                           : sim::ElmModel::genuine());
            };
        const QStringList lines = check("sim");
        const QString all = lines.join('\n');
        for (const QString &h : has)
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&h](const QString &l) { return l.startsWith(h); }),
                     qPrintable(all));
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // What does not work, told as such.
    void faults_data()
    {
        QTest::addColumn<QByteArray>("vehicle");
        QTest::addColumn<bool>("vanish");
        QTest::addColumn<QStringList>("starts");
        QTest::newRow("no adapter") << QByteArray("no-adapter\n") << false
                                    << QStringList{"[ошибка] Эха нет: отправленные байты не вернулись. Адаптер не "
                                                   "получает питание от автомобиля"};
        QTest::newRow("no engine unit")
            << QByteArray(kNoEngine) << false
            << QStringList{"[в порядке] Эхо", "[в порядке] Break 25 мс", "[ошибка] Блок 0x10 не ответил на пробуждение"};
        QTest::newRow("the port vanishes") << QByteArray() << true
                                           << QStringList{"[ошибка] Порт sim пропал во время проверки"};
    }
    void faults()
    {
        QFETCH(QByteArray, vehicle);
        QFETCH(bool, vanish);
        QFETCH(QStringList, starts);
        m_link.reset(vehicle);
        QElapsedTimer t;
        t.start();
        // The check looks at its stop first once the port is open: the cable is pulled then.
        const QStringList lines = check("sim", [&] {
            if (vanish && m_link.line) {
                sim::SimLine::LineFaults f;
                f.hungUp = true;
                m_link.line->setLineFaults(f);
            }
            return false;
        });
        expectLines(lines, QStringList{"[сведения] «sim» — не устройство системы"} + starts);
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(ComPort.PortHandle, 0);
    }

    // The link is a session's while it holds it; a stop ends the check.
    void heldOrStopped()
    {
        ComPort.OpenPort();
        const int handle = ComPort.OpenedHandle();
        QVERIFY(handle != 0);
        expectLines(check("sim"), {"[сведения] «sim»", "[ошибка] Линию занимает сеанс программы: дождитесь его конца."});
        QCOMPARE(ComPort.PortHandle, handle);
        ComPort.ClosePort();

        // A session holds the line's lease (before or after its port is
        // open): the check is told whose it is and opens nothing.
        {
            const LinkLease session = ComPort.take(QStringLiteral("диагностика двигателя"));
            expectLines(check("sim"), {"[сведения] «sim»", "[ошибка] Линию занимает сеанс программы (диагностика "
                                                           "двигателя): дождитесь его конца."});
            QCOMPARE(ComPort.PortHandle, 0);
        }
        QVERIFY(!ComPort.leased());

        QElapsedTimer t;
        t.start();
        expectLines(check("sim", [] { return true; }), {"[сведения] «sim»", "[сведения] Проверка прервана."});
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(ComPort.PortHandle, 0);
    }
};

QTEST_MAIN(TstAdapterCheck)
#include "tst_adaptercheck.moc"
