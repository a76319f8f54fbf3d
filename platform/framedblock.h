// The framed blocks the windows are made of: a sunken frame headed by a
// grey title bar with white bold text; children go below the bar. One look
// for the engine, immobilizer and body windows.
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace platform {

inline constexpr int TitleBarHeight = 17;

// A title bar on its own, at (x, y), w wide; name becomes its objectName
// when given.
QLabel *MakeTitleBar(QWidget *parent, const char *name, const QString &text, int x, int y, int w);
// A frame with its title bar across the top.
QFrame *MakeBlock(QWidget *parent, const QString &title, int x, int y, int w, int h);

} // namespace platform
