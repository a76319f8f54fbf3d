// A grid of texts whose cells the owning window paints itself: the model
// only keeps the strings, and every cell goes through OnDrawCell, so the
// look (grey captions, instrument digits, the highlighted row) stays in the
// window that knows what the cells mean.
#pragma once

#include <QTableView>

#include <functional>
#include <vector>

class QPainter;

class TStringGrid : public QTableView {
    Q_OBJECT
public:
    TStringGrid(int columns, QWidget *parent = nullptr);

    int ColCount() const;
    int RowCount() const;
    void SetRowCount(int rows);
    void SetColWidth(int col, int width);
    void SetDefaultRowHeight(int height);

    QString Cell(int col, int row) const;
    // Repaints only the cell, and only when its text really changed, so a
    // redraw of unchanged values costs next to nothing.
    void SetCell(int col, int row, const QString &text);

    // Lets the user type into the cells (double click or a key); off by
    // default. The typed text replaces the cell's text.
    void SetEditable(bool editable);

    // The selected (whole) row, -1 when the grid has none.
    int Row() const;
    void SetRow(int row);

    // focused: the cell is drawn while the grid holds the keyboard focus
    // and the cell is in the current row.
    struct DrawState {
        bool focused;
        bool selected;
    };
    using DrawCell = std::function<void(QPainter &, const QRect &, int col, int row, DrawState)>;
    DrawCell OnDrawCell;

protected:
    // The owner's drawing depends on the focus for the whole row, not just
    // the current cell Qt would repaint.
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    class Model;
    class Delegate;
    Model *m_model;
};

// The rule by which a trouble-code grid is rebuilt: emptied (every cell of
// every row) to one row whose first cell reads "Нет ошибок", then every
// entry written into the next row, the grid growing by one row after each
// entry and each blank line. So the first entry replaces "Нет ошибок", and a
// grid with entries always ends with one empty row.
class CodeGridRule {
public:
    explicit CodeGridRule(TStringGrid *grid);
    // Column 0 the code (empty for an entry without one), column 1 the text.
    void Entry(const QString &code, const QString &text);
    void BlankLine();

    // Every cell emptied and one row left, as a grid looks with nothing shown.
    static void Clear(TStringGrid *grid);

private:
    TStringGrid *m_grid;
    int m_row = 0;
};
