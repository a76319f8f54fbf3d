/*
 * Gathers the adapter check's findings in the order the user reads them. CheckAdapter rejects an
 * empty port. For a system path it first tells what the system knows of the node, falling back to
 * the chips without a port when the node is missing. It then takes the link's lease, opens the
 * port, and either explains why the open failed or runs the kind's check from kKindChecks.
 * permissionTold carries from the system facts to the open failure, so a permission fault is told
 * only once.
 */
#include "link/adaptercheck.h"

#include "link/comport.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace kline {

namespace {

using V = Finding::Verdict;

// What each kind of adapter is checked for once its port is open, and
// what is told when the port opened but nothing on it answers as that kind
// does (none for a cable, which has nothing to answer); a new kind adds its
// row and its functions.
struct KindCheck {
    // Each row pairs a kind with its check, which runs on the open port. absent may be null, as
    // for the cable; TellOpenFailure then adds nothing beyond its own line.
    AdapterKind kind;
    void (*run)(CheckContext &);
    std::vector<Finding> (*absent)();
};
constexpr KindCheck kKindChecks[] = {
    {AdapterKind::KLine, CheckKLineCable, nullptr},
    {AdapterKind::Elm327, CheckElm327, elmNotFound},
};

// This is a linear search of the table. A kind without a row gives null, and CheckAdapter then
// reports only that the port opened.
const KindCheck *KindCheckOf(AdapterKind kind)
{
    for (const KindCheck &k : kKindChecks)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

QString ErrnoText(int err)
{
    // strerror's text is in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(err));
}

// The chips plugged in without a port, and why, when it is known.
void TellPortlessChips(const CheckRequest &r, std::vector<Finding> &out)
{
    const std::vector<platform::PortlessChip> chips = platform::PortlessSerialChips(r.paths);
    // When no portless chip is found either, this is told as Info rather than Fault, since the
    // missing port is already the fault.
    if (chips.empty()) {
        out.push_back({V::Info, QStringLiteral("Система не видит ни одного USB-адаптера без порта: адаптер не "
                                               "подключён, или система его не опознала (см. вывод dmesg).")});
        return;
    }
    // brltty is looked up once for all chips, not per chip.
    const bool brltty = platform::ProcessRunning(QStringLiteral("brltty"), r.paths);
    for (const platform::PortlessChip &chip : chips) {
        // An empty product name adds nothing, so a name reads as "USB 1a2b:3c4d" or "USB 1a2b:3c4d
        // (name)".
        const QString name = QStringLiteral("USB %1:%2%3")
                                 .arg(chip.vendorId, chip.productId,
                                      chip.product.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(chip.product));
        // A chip bound to usbfs is held by a program through the raw USB interface. If brltty is
        // running, it is named as the taker.
        if (chip.driver == QLatin1String("usbfs") && brltty)
            out.push_back({V::Fault, QStringLiteral("Адаптер %1 подключён, но порт у него забрала программа brltty "
                                                    "(для дисплеев Брайля). Исправление: sudo apt remove brltty, "
                                                    "затем переподключите адаптер.")
                                         .arg(name)});
        else if (chip.driver == QLatin1String("usbfs"))
            out.push_back({V::Fault, QStringLiteral("Адаптер %1 подключён, но его забрала себе другая программа: "
                                                    "порта у него нет. Закройте её и переподключите адаптер.")
                                         .arg(name)});
        else
            out.push_back({V::Fault, QStringLiteral("Адаптер %1 подключён, но драйвер не дал ему порта. "
                                                    "Переподключите адаптер; если не поможет, см. вывод dmesg.")
                                         .arg(name)});
    }
}

// What the system knows of the port before it is opened. False when there
// is nothing to open.
bool TellSystemFacts(const CheckRequest &r, std::vector<Finding> &out, bool *permissionTold)
{
    const QString &port = r.settings.port;
    const platform::NodeAccess access = platform::AccessOf(port);
    // A non-empty target means the port is a link, so where it leads is told first.
    if (!access.target.isEmpty())
        out.push_back({V::Info, QStringLiteral("%1 ведёт на %2.").arg(port, access.target)});
    // A node that does not exist returns false, and CheckAdapter stops there without opening
    // anything.
    if (!access.exists) {
        out.push_back({V::Fault, QStringLiteral("Порта %1 нет в системе.").arg(port)});
        TellPortlessChips(r, out);
        return false;
    }
    if (!access.charDevice) {
        // The text names the node the link leads to, when there is one, and says whether it is a
        // directory or a regular file.
        out.push_back({V::Fault, QStringLiteral("%1 — не устройство, а %2: это не последовательный порт.")
                                     .arg(access.target.isEmpty() ? port : access.target,
                                          QFileInfo(port).isDir() ? QStringLiteral("папка")
                                                                  : QStringLiteral("обычный файл"))});
        return false;
    }
    // The parts of the description that are empty are left out; the rest are joined with commas.
    if (const auto info = platform::DescribeSerialPort(port, r.paths)) {
        QStringList parts;
        if (!info->description().isEmpty())
            parts << info->description();
        if (!info->driver.isEmpty())
            parts << QStringLiteral("драйвер ") + info->driver;
        if (info->usb)
            parts << QStringLiteral("USB %1:%2").arg(info->vendorId, info->productId);
        if (!info->serial.isEmpty())
            parts << QStringLiteral("серийный номер ") + info->serial;
        out.push_back({V::Info, QStringLiteral("Порт %1: %2.").arg(info->path, parts.join(QStringLiteral(", ")))});
    } else {
        out.push_back({V::Info, QStringLiteral("Система ничего не сообщает о порте %1 (нет записи в "
                                               "/sys/class/tty): это не USB-адаптер и не встроенный порт.")
                                    .arg(port)});
    }
    *permissionTold = !access.mayOpen;
    if (!access.mayOpen) {
        // The udev rule is matched against the resolved node, not the link's name.
        const QString node = access.target.isEmpty() ? port : access.target;
        const std::vector<Finding> told =
            PermissionFindings(port, access, platform::UdevRuleCovers(node), platform::UdevRuleInstalled(r.paths));
        out.insert(out.end(), told.begin(), told.end());
    }
    // Returns true even when the process may not open the port, so the open is still tried and its
    // own failure reported.
    return true;
}

// Why the link could not open the port.
void TellOpenFailure(TCOMPortFunc &link, const CheckRequest &r, bool permissionTold, std::vector<Finding> &out)
{
    const QString &port = r.settings.port;
    // Set-up failures are recognised by the link's status text matching one of its three
    // constants.
    const bool setUpFailed = link.StatusText == TCOMPortFunc::kReadDcbFailed
                             || link.StatusText == TCOMPortFunc::kSetDcbFailed
                             || link.StatusText == TCOMPortFunc::kTimeoutsFailed;
    if (setUpFailed) {
        out.push_back({V::Fault, QStringLiteral("Порт %1 открылся, но не настраивается:%2").arg(port, link.StatusText)});
        return;
    }
    if (link.lastSetup() == Adapter::Setup::NotSupported) {
        out.push_back(
            {V::Fault, QStringLiteral("%1 — сетевой адрес: K-line адаптеру нужен последовательный порт (break и "
                                      "эхо по сети не передаются). Для Wi-Fi адаптера выберите «ELM327».")
                           .arg(port)});
        return;
    }
    // The open did not fail, yet there is no handle: the line came up but the chosen kind did not
    // answer on it. The kind's "absent" findings follow.
    if (!link.openFailed()) {
        // The line is up; what answers on it is not the adapter chosen.
        out.push_back({V::Fault, QStringLiteral("Порт %1 открылся, но адаптер выбранного вида на нём не отвечает:%2")
                                     .arg(port, link.StatusText)});
        if (const KindCheck *kind = KindCheckOf(r.settings.adapter); kind && kind->absent) {
            const std::vector<Finding> absent = kind->absent();
            out.insert(out.end(), absent.begin(), absent.end());
        }
        return;
    }
    // The errno of the failed open chooses the explanation.
    const int err = link.LastOpenError();
    switch (err) {
    case EACCES:
    case EPERM:
        if (!permissionTold)
            out.push_back({V::Fault, QStringLiteral("Нет прав на %1 (%2).").arg(port, ErrnoText(err))});
        return;
    case EBUSY: {
        QString who;
        const QStringList holders = platform::ProcessesHolding(port, r.paths);
        if (!holders.isEmpty())
            who = QStringLiteral(": её имя %1").arg(holders.join(QStringLiteral(", ")));
        QString fix = QStringLiteral(" Закройте её и проверьте снова.");
        // brltty is suspected when it is among the holders, or when no holder could be named but
        // brltty is running.
        if (holders.contains(QStringLiteral("brltty"))
            || (holders.isEmpty() && platform::ProcessRunning(QStringLiteral("brltty"), r.paths)))
            fix = QStringLiteral(" Похоже, это brltty (для дисплеев Брайля): sudo apt remove brltty, затем "
                                 "переподключите адаптер.");
        out.push_back({V::Fault, QStringLiteral("Порт %1 занят другой программой%2.%3").arg(port, who, fix)});
        return;
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
        out.push_back({V::Fault, QStringLiteral("Порт %1 пропал: адаптер отключён?").arg(port)});
        return;
    case ENOTTY:
        out.push_back({V::Fault, QStringLiteral("%1 — не последовательный порт (устройство не терминал).").arg(port)});
        return;
    // An errno of zero gives no reason, so the message says only that the port does not open.
    case 0:
        out.push_back({V::Fault, QStringLiteral("Порт %1 не открывается.").arg(port)});
        return;
    default:
        out.push_back({V::Fault, QStringLiteral("Порт %1 не открывается: %2.").arg(port, ErrnoText(err))});
        return;
    }
}

} // namespace

std::vector<Finding> PermissionFindings(const QString &port, const platform::NodeAccess &access, bool ruleCovers,
                                        bool ruleInstalled)
{
    std::vector<Finding> out;
    // A port the process may open yields no findings.
    if (access.mayOpen)
        return out;
    // When the node's group is unknown, the advice names dialout.
    const QString group = access.group.isEmpty() ? QStringLiteral("dialout") : access.group;
    // The user is already in the group in the database but not in this session, so only a new
    // login is needed.
    if (access.groupInDatabase && !access.groupInSession)
        out.push_back({V::Fault, QStringLiteral("Нет прав на %1: пользователь уже в группе %2, но этот сеанс "
                                                "начат раньше. Выйдите из системы и войдите снова.")
                                     .arg(port, group)});
    else
        out.push_back({V::Fault, QStringLiteral("Нет прав на %1: порт доступен группе %2, а пользователь в ней "
                                                "не состоит. Исправление: sudo usermod -aG %2 $USER, затем "
                                                "выйдите из системы и войдите снова.")
                                     .arg(port, group)});
    // The rule would have spared the group and the new login.
    if (!ruleCovers)
        return out;
    // If the rule is not installed, the user is told it would make the group unnecessary. If it is
    // installed, the port came up before the rule, so the adapter must be replugged or udev
    // re-triggered.
    if (!ruleInstalled)
        out.push_back({V::Info, QStringLiteral("Правила udev %1 нет (ни в /etc/udev/rules.d, ни в "
                                               "/usr/lib/udev/rules.d): с ним порт открывается вошедшему "
                                               "пользователю без группы %2 и без нового входа. Оно ставится "
                                               "с пакетом morvane.")
                                    .arg(QLatin1String(platform::kUdevRuleName), group)});
    else
        out.push_back({V::Info, QStringLiteral("Правило udev %1 установлено, но порт появился раньше него: "
                                               "переподключите адаптер (или sudo udevadm trigger).")
                                    .arg(QLatin1String(platform::kUdevRuleName))});
    return out;
}

std::vector<Finding> CheckAdapter(TCOMPortFunc &link, const CheckRequest &request)
{
    std::vector<Finding> out;
    const QString &port = request.settings.port;
    bool permissionTold = false;
    // An empty port ends the check with a single fault.
    if (port.isEmpty()) {
        out.push_back({V::Fault, QStringLiteral("Порт не выбран.")});
        return out;
    }
    // Only a path is looked up in the system. Any other name, such as a network address, goes
    // straight to the exchange check.
    if (port.startsWith(QLatin1Char('/'))) {
        if (!TellSystemFacts(request, out, &permissionTold))
            return out;
    } else {
        out.push_back({V::Info, QStringLiteral("«%1» — не устройство системы: проверяется только обмен.").arg(port)});
    }

    // The check holds the line as a session does, for as long as it runs.
    const LinkLease lease = link.take(QStringLiteral("проверка адаптера"));
    // A refused lease names the current holder and opens nothing.
    if (!lease) {
        out.push_back(
            {V::Fault, QStringLiteral("Линию занимает сеанс программы (%1): дождитесь его конца.").arg(link.holder())});
        return out;
    }
    link.OpenPort(request.settings);
    const int handle = link.OpenedHandle();
    // OpenedHandle is 0 while PortHandle is set, meaning the link holds a port this call did not
    // open. It is told as a session holding the line, and that port is not closed here.
    if (handle == 0 && link.PortHandle != 0) {
        out.push_back({V::Fault, QStringLiteral("Линию занимает сеанс программы: дождитесь его конца.")});
        return out;
    }
    if (handle == 0) {
        TellOpenFailure(link, request, permissionTold, out);
        return out;
    }
    CheckContext context{link, request, out};
    // The kind's check runs with the port open; a kind without a row gets only an Info line.
    if (const KindCheck *kind = KindCheckOf(request.settings.adapter))
        kind->run(context);
    else
        out.push_back({V::Info, QStringLiteral("Порт открыт; для адаптера этого вида других проверок нет.")});
    // A stop during the kind's check adds a closing note, and the port is still closed below.
    if (context.stopped())
        out.push_back({V::Info, QStringLiteral("Проверка прервана.")});
    // Only the handle this call opened is closed.
    link.ClosePort(handle);
    return out;
}

// Each finding becomes one line with its verdict first, as in "[ошибка] Порт не выбран.", in the
// findings' order.
QStringList FindingLines(const std::vector<Finding> &findings)
{
    QStringList lines;
    for (const Finding &f : findings) {
        QString mark;
        switch (f.verdict) {
        case V::Ok:
            mark = QStringLiteral("[в порядке] ");
            break;
        case V::Warning:
            mark = QStringLiteral("[внимание] ");
            break;
        case V::Fault:
            mark = QStringLiteral("[ошибка] ");
            break;
        case V::Info:
            mark = QStringLiteral("[сведения] ");
            break;
        }
        lines << mark + f.text;
    }
    return lines;
}

} // namespace kline
