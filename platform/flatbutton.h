// The flat tool-bar button of the windows (raised only under the mouse),
// of a fixed width and the tool bar's height, named for the tests.
#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace platform {

QToolButton *makeFlatButton(QWidget *parent, const char *name, const QString &text, int width);

} // namespace platform
