// The drawn parts of the body-electronics windows: the driver door module
// (the window's background picture), the status marks laid over it, the
// configuration editor with its pick lists, and the plain cell look of
// their grids. Everything is painted from vectors with QPainter, so it stays
// sharp at any size and pixel density.
#pragma once

#include "platform/stringgrid.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace lux {

// A grid cell as the body windows draw it: silver, the text one pixel from
// the cell's left and top edge (`fill` replaces the silver).
void PaintPlainCell(QPainter &p, const QRect &r, const QString &text, const QColor &fill = QColor(0xC0, 0xC0, 0xC0));
// The small face the body windows' fixed layout is made for.
void UseBodyFont(QWidget *w);

// The driver door module: the mirror control pod top left, the window
// switches, the central-locking keys, the rear-window block key and the
// door lock below. Drawn in a 306 × 450 design space scaled to the widget.
class TDoorModulePicture : public QWidget {
    Q_OBJECT
public:
    explicit TDoorModulePicture(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;
};

// One 32 × 32 mark over the door module, shown while its status bit is
// set; transparent around its drawing. A clickable mark (the block key's
// two areas) reports the press.
class TStatusMark : public QWidget {
    Q_OBJECT
public:
    enum class Kind { ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Ring, Glow, Lamp, Key, Padlock, Empty };
    TStatusMark(Kind kind, QWidget *parent = nullptr);
    Kind kind() const { return m_kind; }

    std::function<void()> OnMouseDown;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    Kind m_kind;
};

// The configuration editor: a title row, then one row per item (key and
// value). Values are never typed; an item with choices offers them in a
// drop-down list, and a choice picked there becomes its value.
class TValueListEditor : public TStringGrid {
    Q_OBJECT
public:
    explicit TValueListEditor(QWidget *parent = nullptr);

    // Item rows are 1-based, as the grid shows them under the title row.
    void AddItem(const QString &key, const QString &value, const QStringList &choices);
    int ItemCount() const { return RowCount() - 1; }
    QString Key(int item) const { return Cell(0, item); }
    QString Value(int item) const { return Cell(1, item); }
    QStringList Choices(int item) const;
    // Every setting of a value, the user's choice or the program's, runs
    // OnStringsChanging first, also when the value stays the same.
    void SetValue(int item, const QString &value);
    // Opens the item's drop-down list (nothing for an item without
    // choices), in the editor's face, below the item or, where it would
    // reach past the editor and cover what stands under it, above.
    void DropDown(int item);

    // Lays the editor out `width` wide (its frame included): the value
    // column as wide as its widest value beside the drop-down button, the
    // key column the rest; a key too long for its column wraps onto further
    // lines of a taller row. Returns the height the editor then needs.
    int FitToWidth(int width);
    // The drop-down button at the right of a value with choices.
    static constexpr int kButtonWidth = 16;

    std::function<void()> OnStringsChanging;
    std::function<void()> OnStringsChange;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void drawCell(QPainter &p, const QRect &r, int col, int row, DrawState st);
    std::vector<QStringList> m_choices; // per grid row; row 0 (the titles) has none
};

} // namespace lux
