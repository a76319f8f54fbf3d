/*
 * Builds an auto-raised QToolButton with the given object name and text, fixed at `width` wide and
 * 25 high.
 */
#include "platform/flatbutton.h"

#include <QToolButton>

namespace platform {

QToolButton *makeFlatButton(QWidget *parent, const char *name, const QString &text, int width)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setAutoRaise(true);
    b->setFixedSize(width, 25);
    return b;
}

} // namespace platform
