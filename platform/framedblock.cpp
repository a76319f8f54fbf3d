/*
 * Builds the windows' framed blocks: MakeBlock makes a sunken panel frame and lays a bold
 * white-on-grey title bar from MakeTitleBar across its top.
 */
#include "platform/framedblock.h"

#include <QFrame>
#include <QLabel>

namespace platform {

QLabel *MakeTitleBar(QWidget *parent, const char *name, const QString &text, int x, int y, int w)
{
    auto *bar = new QLabel(text, parent);
    if (name)
        bar->setObjectName(QString::fromLatin1(name));
    bar->setGeometry(x, y, w, TitleBarHeight);
    // Without this the label does not paint its background, and the grey Window colour would not
    // show.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    QFont f = bar->font();
    f.setBold(true);
    bar->setFont(f);
    return bar;
}

QFrame *MakeBlock(QWidget *parent, const QString &title, int x, int y, int w, int h)
{
    auto *frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setGeometry(x, y, w, h);
    // The bar starts at (1, 1) and is w - 2 wide, so it stays inside the frame's border.
    MakeTitleBar(frame, nullptr, title, 1, 1, w - 2);
    return frame;
}

} // namespace platform
