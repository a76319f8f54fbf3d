// What the engine window's pages make their controls from: the window's
// light grey, the lists and check lists, the set chooser both pages show,
// and the fitting of texts wider than the room the design gives them.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>

class QComboBox;
class QListWidget;
class QPushButton;
class QWidget;

namespace engine {

// The background of the window, of the grids' caption cells and of the tabs.
inline const QColor kFaceGrey{0xD0, 0xD0, 0xD0};

QComboBox *makeList(QWidget *parent, const char *name, int x, int y, int w);
// A long entry wraps onto a further line rather than running out of view.
QListWidget *makeCheckList(QWidget *parent, const char *name, int x, int y, int w, int h);
// The chooser of "Набор параметров 1" ... "Пользовательский ", bold black on silver.
QComboBox *makeSetChooser(QWidget *parent, const char *name, int x, int y, int w);
QPushButton *makeButton(QWidget *parent, const char *name, const char *text, const QRect &at);

// The entries any family puts into the actuator lists, and into the chart
// lists: a list is made wide enough for all of them, whichever family the
// window shows.
QStringList everyActuator();
QStringList everyChartRow();
// Widens a list, where its design width is too narrow, to show the widest
// of the entries whole in its own face and style.
void fitList(QComboBox *list, const QStringList &entries);

// "MS Sans Serif" 8 points, the face of the grids' captions.
QFont captionFont(bool bold);
// Long captions are drawn narrower rather than cut off.
QFont fitCaption(QFont font, const QString &text, int width);

} // namespace engine
