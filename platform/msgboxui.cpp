/*
 * Installs a message box function that shows each message in a modal, always-on-top Qt box with an
 * icon matching its kind. Without a QApplication the caption and text go to stderr. A call from
 * any thread other than the application's is handed to Worker::Synchronize, and the result its
 * lambda stored is returned, or kOk if it stored none.
 */
#include "platform/msgboxui.h"

#include "platform/msgbox.h"
#include "platform/worker.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

namespace platform {

namespace {
// Only an Ok button is offered, so exec returns the code of that button or of closing the box.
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

int showBox(const QString &caption, const QString &text, MsgIcon icon)
{
    // qobject_cast gives null for a plain QCoreApplication as well as for none, so a console build
    // also falls back to stderr.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s:%s\n", qPrintable(caption), qPrintable(text));
        return kOk;
    }
    if (QThread::currentThread() == app->thread())
        return showOnUiThread(caption, text, icon);
    int result = kOk;
    Worker::Synchronize([&] { result = showOnUiThread(caption, text, icon); });
    return result;
}
} // namespace

void installMessageBoxes()
{
    setMessageBox(showBox);
}

} // namespace platform
