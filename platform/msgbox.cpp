#include "msgbox.h"

#include "platform/worker.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex g_hookMutex;
MessageHook g_hook;
std::atomic<bool> g_closing{false};

int showOnUiThread(const QString &caption, const QString &text, MsgIcon icon)
{
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec();
}
} // namespace

void setMessageHook(MessageHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

void setClosing(bool closing)
{
    g_closing = closing;
}

bool closing()
{
    return g_closing;
}

int showMessage(const QString &caption, const QString &text, MsgIcon icon)
{
    if (g_closing) {
        std::fprintf(stderr, "%s:%s\n", qPrintable(caption), qPrintable(text));
        return QMessageBox::Ok;
    }
    MessageHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(caption, text, icon);

    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s:%s\n", qPrintable(caption), qPrintable(text));
        return QMessageBox::Ok;
    }
    if (QThread::currentThread() == app->thread())
        return showOnUiThread(caption, text, icon);

    int result = QMessageBox::Ok;
    Worker::Synchronize([&] { result = showOnUiThread(caption, text, icon); });
    return result;
}

} // namespace platform
