// The framed block the engine window's pages are made of: a sunken frame
// headed by a grey bar with white bold text; children go below the bar.
#pragma once

#include <QString>

class QFrame;
class QWidget;

namespace engine {

inline constexpr int BlockBarHeight = 17;

QFrame *MakeBlock(QWidget *parent, const QString &title, int x, int y, int w, int h);

} // namespace engine
