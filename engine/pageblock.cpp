/*
 * Builds a block in one call and returns its frame; the title label is the frame's child, so it
 * goes with the frame.
 */
#include "engine/pageblock.h"

#include <QFrame>
#include <QLabel>

namespace engine {

QFrame *MakeBlock(QWidget *parent, const QString &title, int x, int y, int w, int h)
{
    auto *frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setGeometry(x, y, w, h);
    auto *bar = new QLabel(title, frame);
    // The bar is inset one pixel on each side so the sunken edge stays visible: w 454 gives a bar
    // 452 wide.
    bar->setGeometry(1, 1, w - 2, BlockBarHeight);
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    QFont f = bar->font();
    f.setBold(true);
    bar->setFont(f);
    return frame;
}

} // namespace engine
