/*
 * Shows each port as its path, plus what the system knows of it after a separator, and recovers
 * the path from such a text. FillPortList rebuilds the list from these pieces without duplicates,
 * then chooses the earlier path again.
 */
#include "app/portlist.h"

#include "app/optioncfg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {
const QString kSeparator = QStringLiteral(" — ");
} // namespace

QString PortPathOf(const QString &text)
{
    // Only the text before the first separator is the path: "/dev/ttyUSB0 — FT232R" gives
    // "/dev/ttyUSB0".
    const qsizetype at = text.indexOf(kSeparator);
    return (at < 0 ? text : text.left(at)).trimmed();
}

QString PortLabel(const QString &path, const platform::SystemPaths &paths)
{
    const std::optional<platform::SerialPortInfo> info = platform::DescribeSerialPort(path, paths);
    // With no description the label is the bare path, which PortPathOf returns unchanged.
    if (!info || info->description().isEmpty())
        return path;
    return path + kSeparator + info->description();
}

int FindPort(const QComboBox *list, const QString &path)
{
    // Entries are matched by path, so a changed description still finds the port.
    for (int i = 0; i < list->count(); ++i)
        if (PortPathOf(list->itemText(i)) == path)
            return i;
    return -1;
}

void FillPortList(QComboBox *list, const QString &typed, const platform::SystemPaths &paths)
{
    const QSignalBlocker quiet(list);
    // The choice is read before clear() erases it.
    const QString chosen = PortPathOf(list->currentText());

    QStringList texts;
    QStringList listed;
    auto add = [&](const QString &path) {
        // The simulator entry is shown as it is, with no device description looked up.
        texts << (path == kSimulatorPort ? path : PortLabel(path, paths));
        listed << path;
    };
    for (const QString &path : standardPorts())
        add(path);
    if (!typed.isEmpty() && !listed.contains(typed))
        add(typed);
    for (const platform::SerialPortInfo &port : platform::ListSerialPorts(paths)) {
        if (!listed.contains(port.path))
            add(port.path);
        for (const QString &name : port.byId)
            if (!listed.contains(name))
                add(name);
    }

    list->clear();
    list->addItems(texts);
    const int index = chosen.isEmpty() ? -1 : FindPort(list, chosen);
    // An index of -1 leaves no entry selected.
    list->setCurrentIndex(index);
    // A port that is gone stays chosen, as if typed, until it is back.
    if (index < 0 && list->lineEdit())
        list->lineEdit()->setText(chosen);
}
