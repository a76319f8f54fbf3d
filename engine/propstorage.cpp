#include "engine/propstorage.h"

#include "platform/safefile.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTabWidget>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <array>

namespace engine {

namespace {

// Only a window the user can reach: its title area on some screen and a
// good part of it visible.
bool reachable(const QRect &r)
{
    if (r.width() < 200 || r.height() < 150)
        return false;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect area = s->availableGeometry();
        const QRect seen = area.intersected(r);
        if (r.top() >= area.top() && r.top() <= area.bottom() - 30
            && r.width() <= 4 * area.width() && r.height() <= 4 * area.height()
            && seen.width() >= 100 && seen.height() >= 50)
            return true;
    }
    return false;
}

QRect defaultGeometry()
{
    QRect r(0, 0, 1024, 612);
    if (QScreen *s = QGuiApplication::primaryScreen())
        r.moveCenter(s->availableGeometry().center());
    return r;
}

// Window states as the file keeps them: 0 normal, 1 minimised, 2 maximised.
enum StoredState { Normal = 0, Minimized = 1, Maximized = 2 };

} // namespace

namespace {

std::function<void(const QString &)> g_saveFailed;

// QSettings reads and writes its file by name, follows links and reads
// whatever it is given to the end. It gets a private copy instead: filled
// from the real file only when that is a regular file of sane size, and
// copied back to it only through platform::replaceFile.
class IniCopy {
public:
    bool valid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.filePath(QStringLiteral("properties.ini")); }

private:
    QTemporaryDir m_dir;
};

} // namespace

void setSaveFailedHandler(std::function<void(const QString &file)> told)
{
    g_saveFailed = std::move(told);
}

void restoreProperties(const StoredWindow &w, const QString &file)
{
    if (file.isEmpty())
        return;
    // Missing, damaged (larger than any file the window writes, a folder,
    // a pipe) or unreadable: the window keeps its defaults.
    QByteArray bytes;
    if (platform::readSmallFile(file, platform::kMaxSettingsFileBytes, &bytes) != platform::SmallFile::Ok)
        return;
    IniCopy copy;
    if (!copy.valid() || platform::replaceFile(copy.path(), bytes) != platform::Replaced::Ok)
        return;
    QSettings ini(copy.path(), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return;

    ini.beginGroup(QStringLiteral("ECU"));
    const QStringList geometryKeys{"Left", "Top", "Width", "Height"};
    bool haveGeometry = true;
    int g[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        g[i] = ini.value(geometryKeys[i]).toInt(&ok);
        haveGeometry = haveGeometry && ok;
    }
    const bool haveState = ini.contains(QStringLiteral("WindowState"));
    bool stateOk = false;
    const int state = ini.value(QStringLiteral("WindowState")).toInt(&stateOk);
    ini.endGroup();

    if (haveGeometry || haveState) {
        QRect r(g[0], g[1], g[2], g[3]);
        if (!haveGeometry || !reachable(r))
            r = defaultGeometry();
        // A minimized window with the main window hidden would leave the
        // user with nothing on the screen.
        const bool maximized = !(stateOk && state == Normal);
        w.window->setWindowState(Qt::WindowNoState);
        w.window->setGeometry(r);
        if (maximized)
            w.window->setWindowState(Qt::WindowMaximized);
    }

    ini.beginGroup(QStringLiteral("PageControl2"));
    const bool haveIndex = ini.contains(QStringLiteral("TabIndex"));
    const bool haveName = ini.contains(QStringLiteral("ActivePage"));
    if (haveIndex || haveName) {
        // Both name the same page when the window wrote them; a file where
        // they disagree or name no visible page opens on the table page.
        int page = -1;
        if (haveIndex) {
            bool ok = false;
            page = ini.value(QStringLiteral("TabIndex")).toInt(&ok);
            if (!ok || page < 0 || page >= w.visiblePages)
                page = -1;
        }
        if (haveName) {
            const QString name = ini.value(QStringLiteral("ActivePage")).toString();
            int named = -1;
            for (int i = 0; i < w.visiblePages; ++i) {
                if (w.pages->widget(i)->objectName() == name)
                    named = i;
            }
            page = (haveIndex && named != page) ? -1 : named;
        }
        w.setPage(page);
    }
    ini.endGroup();

    for (QComboBox *c : w.lists) {
        ini.beginGroup(c->objectName());
        bool ok = false;
        const int index = ini.value(QStringLiteral("ItemIndex")).toInt(&ok);
        // Out of range: the choice made for the family stays.
        if (ok && index >= 0 && index < c->count()) {
            const QSignalBlocker block(c);
            c->setCurrentIndex(index);
        }
        ini.endGroup();
    }

    for (QLabel *label : w.userSets) {
        const QString key = label->objectName() + QStringLiteral("/Caption");
        if (ini.contains(key))
            label->setText(ini.value(key).toString().left(UserSetTextLimit + 1));
    }
}

namespace {

void fillProperties(const StoredWindow &s, QSettings &ini)
{
    const QMainWindow &w = *s.window;
    const QRect r = w.isMaximized() || w.isMinimized() ? w.normalGeometry() : w.geometry();
    ini.beginGroup(QStringLiteral("ECU"));
    ini.setValue(QStringLiteral("Left"), r.x());
    ini.setValue(QStringLiteral("Top"), r.y());
    ini.setValue(QStringLiteral("Width"), r.width());
    ini.setValue(QStringLiteral("Height"), r.height());
    ini.setValue(QStringLiteral("PixelsPerInch"), w.logicalDpiY());
    ini.setValue(QStringLiteral("WindowState"), int(w.isMaximized() ? Maximized : Normal));
    ini.endGroup();
    ini.beginGroup(QStringLiteral("PageControl2"));
    const int page = s.pages->currentIndex();
    ini.setValue(QStringLiteral("ActivePage"), s.pages->widget(page)->objectName());
    ini.setValue(QStringLiteral("TabIndex"), page);
    ini.endGroup();
    for (QComboBox *c : s.lists)
        ini.setValue(c->objectName() + QStringLiteral("/ItemIndex"), c->currentIndex());
    for (QLabel *label : s.userSets)
        ini.setValue(label->objectName() + QStringLiteral("/Caption"), label->text());
}

bool writeProperties(const StoredWindow &w, const QString &file)
{
    const QString dir = QFileInfo(file).path();
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    IniCopy copy;
    if (!copy.valid())
        return false;
    {
        QSettings ini(copy.path(), QSettings::IniFormat);
        fillProperties(w, ini);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QByteArray bytes;
    if (platform::readSmallFile(copy.path(), platform::kMaxSettingsFileBytes, &bytes) != platform::SmallFile::Ok)
        return false;
    return platform::replaceFile(file, bytes) == platform::Replaced::Ok;
}

} // namespace

bool saveProperties(const StoredWindow &w, const QString &file)
{
    if (file.isEmpty())
        return false;
    const bool saved = writeProperties(w, file);
    if (!saved && g_saveFailed)
        g_saveFailed(file);
    return saved;
}

} // namespace engine
