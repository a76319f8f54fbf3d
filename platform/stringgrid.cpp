/*
 * Keeps the grid's strings in a private table model and sends every cell's painting through a
 * delegate that calls the owner's OnDrawCell. TStringGrid's methods check bounds and then call the
 * model, whose row changes and one-cell dataChanged signals keep the view in step. Selection is
 * whole rows, one at a time. CodeGridRule writes trouble codes down a grid through SetCell and
 * SetRowCount, tracking the next row to fill.
 */
#include "platform/stringgrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

// Holds the texts as rows of m_columns strings; the column count is fixed at construction and only
// the row count changes.
class TStringGrid::Model : public QAbstractTableModel {
public:
    Model(int columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_cells.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }
    // Gives the same text for display and for the editor, and nothing for any other role or for an
    // index outside the table.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !valid(index.column(), index.row()))
            return {};
        return m_cells[index.row()][index.column()];
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Cells become editable only while the editable flag is set, so otherwise the view starts
        // no editor.
        return editable ? f | Qt::ItemIsEditable : f;
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Edits go through setText, so retyping an unchanged text emits no dataChanged.
        if (role != Qt::EditRole || !editable || !valid(index.column(), index.row()))
            return false;
        setText(index.column(), index.row(), value.toString());
        return true;
    }

    bool editable = false;

    bool valid(int col, int row) const
    {
        return col >= 0 && col < m_columns && row >= 0 && row < int(m_cells.size());
    }
    const QString &text(int col, int row) const { return m_cells[row][col]; }

    // Negative counts become zero. Growing from 3 rows to 5 announces rows 3 to 4 and fills them
    // with empty strings; shrinking announces and drops the rows from the new count up and keeps
    // the other texts.
    void setRows(int rows)
    {
        rows = std::max(rows, 0);
        const int old = int(m_cells.size());
        if (rows > old) {
            beginInsertRows({}, old, rows - 1);
            m_cells.resize(rows, std::vector<QString>(m_columns));
            endInsertRows();
        } else if (rows < old) {
            beginRemoveRows({}, rows, old - 1);
            m_cells.resize(rows);
            endRemoveRows();
        }
    }

    void setText(int col, int row, const QString &t)
    {
        // The caller checks the bounds; this indexes without checking.
        QString &cell = m_cells[row][col];
        if (cell == t)
            return;
        cell = t;
        const QModelIndex i = index(row, col);
        // Only the one cell is announced, for the display role, so the view repaints just that
        // cell.
        emit dataChanged(i, i, {Qt::DisplayRole});
    }

private:
    int m_columns;
    std::vector<std::vector<QString>> m_cells;
};

class TStringGrid::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Without an owner's drawing, the cell is painted the standard way.
        if (!m_grid->OnDrawCell) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // Focus is judged by the row alone, so every cell of the current row is drawn as focused.
        const bool focused = m_grid->hasFocus() && index.row() == m_grid->Row();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        p->save();
        // The owner's drawing is clipped to the cell and the painter's state is restored
        // afterwards, so one cell can neither spill into nor change the painting of the next.
        p->setClipRect(option.rect);
        m_grid->OnDrawCell(*p, option.rect, index.column(), index.row(), {focused, selected});
        p->restore();
    }

private:
    TStringGrid *m_grid;
};

TStringGrid::TStringGrid(int columns, QWidget *parent)
    : QTableView(parent), m_model(new Model(columns, this))
{
    setModel(m_model);
    setItemDelegate(new Delegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(4);
    // One whole row at a time is selected; editing stays off until SetEditable.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns get fixed widths from the owner, so there is no horizontal scrolling; with tab
    // navigation off, Tab leaves the grid instead of moving between cells.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
}

int TStringGrid::ColCount() const
{
    return m_model->columnCount();
}

int TStringGrid::RowCount() const
{
    return m_model->rowCount();
}

void TStringGrid::SetRowCount(int rows)
{
    m_model->setRows(rows);
    // A grid with rows always has a selected row, the first one to begin with.
    if (RowCount() > 0 && Row() < 0)
        SetRow(0);
}

void TStringGrid::SetColWidth(int col, int width)
{
    horizontalHeader()->resizeSection(col, width);
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
}

QString TStringGrid::Cell(int col, int row) const
{
    // An index outside the grid reads as an empty text, and SetCell ignores one in the same way.
    return m_model->valid(col, row) ? m_model->text(col, row) : QString();
}

void TStringGrid::SetCell(int col, int row, const QString &text)
{
    if (m_model->valid(col, row))
        m_model->setText(col, row, text);
}

void TStringGrid::SetEditable(bool editable)
{
    // The flag gates both the model's flags and setData, and the edit triggers follow it.
    m_model->editable = editable;
    setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed
                             : QAbstractItemView::NoEditTriggers);
}

int TStringGrid::Row() const
{
    const QModelIndex i = currentIndex();
    // No current index, as in an empty grid, reads as -1.
    return i.isValid() ? i.row() : -1;
}

void TStringGrid::SetRow(int row)
{
    // Rows outside the grid are ignored, and the selection stays as it is.
    if (row < 0 || row >= RowCount())
        return;
    // Makes column 0 of the row current and selects the whole row, dropping any previous
    // selection.
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TStringGrid::focusInEvent(QFocusEvent *e)
{
    QTableView::focusInEvent(e);
    // The whole viewport is repainted so that OnDrawCell can redraw every cell of the current row
    // with the new focus state.
    viewport()->update();
}

void TStringGrid::focusOutEvent(QFocusEvent *e)
{
    QTableView::focusOutEvent(e);
    viewport()->update();
}

void CodeGridRule::Clear(TStringGrid *grid)
{
    // Row 0 survives the shrink with its text, so the cells are emptied first.
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < grid->ColCount(); ++c)
            grid->SetCell(c, r, QString());
    grid->SetRowCount(1);
}

CodeGridRule::CodeGridRule(TStringGrid *grid) : m_grid(grid)
{
    Clear(grid);
    // The placeholder sits in row 0, where m_row points, so the first Entry overwrites it.
    grid->SetCell(0, 0, QStringLiteral("Нет ошибок"));
}

void CodeGridRule::Entry(const QString &code, const QString &text)
{
    // Trace: after construction there is one row and m_row is 0; Entry writes row 0, then the grid
    // grows to two rows with m_row at 1, which leaves row 1 empty for the next entry.
    m_grid->SetCell(0, m_row, code);
    if (m_grid->ColCount() > 1)
        m_grid->SetCell(1, m_row, text);
    BlankLine();
}

void CodeGridRule::BlankLine()
{
    ++m_row;
    // Called on its own, it leaves the current row empty as a blank line and moves on: from m_row
    // 1 with two rows to m_row 2 with three.
    m_grid->SetRowCount(m_row + 1);
}
