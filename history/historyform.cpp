/*
 * A window over a stored history of cars and their visits. openPlace creates the Store, and
 * refresh lists the cars that match the search text. Choosing a car fills its visits and a table
 * of codes by visit, and choosing visits shows the first chosen one as text. The buttons compare
 * two visits, open a visit's report or log, or delete after a confirm. Every action returns early
 * while m_store is null, which happens before a place opens or after one fails. m_carList and
 * m_visitList hold entries in table-row order, so a selected row index maps straight to an id.
 */
#include "history/historyform.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace history {

namespace {

// An invalid time gives an empty cell rather than a text; a valid one is day.month.year then
// hours:minutes.
QString when(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy hh:mm")) : QString();
}

// Cleared reads "стёрт" and Returned "вернулся"; Read, like any kind not listed, falls through to
// "есть".
QString statusText(CodeStatus::Kind k)
{
    switch (k) {
    case CodeStatus::Kind::Cleared:
        return QStringLiteral("стёрт");
    case CodeStatus::Kind::Returned:
        return QStringLiteral("вернулся");
    case CodeStatus::Kind::Read:
        break;
    }
    return QStringLiteral("есть");
}

// Read-only tables selected by whole rows, with no row numbers and the last column stretched; with
// an empty header list the table starts with no columns.
QTableWidget *makeTable(const QStringList &headers, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    return t;
}

// The row must already exist (callers set the row count first); every cell goes through printable
// before it is shown.
void setRow(QTableWidget *t, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c)
        t->setItem(row, c, new QTableWidgetItem(printable(cells[c])));
}

// One visit as the comparison reads it: a line per passport row, code and
// statistic, keyed so that two visits' lines meet.
std::map<QString, QString> visitLines(const Visit &v, const QList<CodeStatus> &codes)
{
    // The "1 " to "4 " prefixes make std::map order lines as configuration, passports, codes, then
    // statistics, and compareVisits strips them with mid(2). For example, a passport line of unit
    // "ECU" and caption "VIN" is keyed "2 ECU: VIN"; a repeated key keeps the last value.
    std::map<QString, QString> out;
    for (const Line &l : v.configuration)
        out[QStringLiteral("1 ") + l.caption] = l.value;
    for (const Line &l : v.passports)
        out[QStringLiteral("2 ") + l.unit + QStringLiteral(": ") + l.caption] = l.value;
    for (const CodeStatus &c : codes)
        out[QStringLiteral("3 ") + c.unit + QStringLiteral(": ") + c.code] = statusText(c.status);
    for (const Stat &s : v.stats)
        out[QStringLiteral("4 ") + s.unit + QStringLiteral(": ") + s.parameter] =
            QStringLiteral("%1 .. %2, ср. %3").arg(s.minimum).arg(s.maximum).arg(s.mean, 0, 'f', 2);
    return out;
}

} // namespace

// Qt::Window keeps the form a separate top-level window although it has a parent.
HistoryForm::HistoryForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral(" История"));
    resize(1100, 700);
    // The actions ask and open through these member callbacks, never through QMessageBox or
    // QDesktopServices directly.
    confirm = [this](const QString &q) {
        return QMessageBox::question(this, QStringLiteral("ВНИМАНИЕ"), q) == QMessageBox::Yes;
    };
    openFile = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    m_place = new QLabel(this);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Поиск: VIN, заводской номер, модель"));
    m_cars = makeTable({QStringLiteral("Последний визит"), QStringLiteral("VIN"), QStringLiteral("Заводские номера"),
                        QStringLiteral("Модель"), QStringLiteral("Визитов")},
                       this);
    m_cars->setSelectionMode(QAbstractItemView::SingleSelection);
    m_visits = makeTable({QStringLiteral("Начало"), QStringLiteral("Конец"), QStringLiteral("Адаптер"),
                          QStringLiteral("Порт"), QStringLiteral("Кодов")},
                         this);
    m_visits->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tabs = new QTabWidget(this);
    m_visitText = new QPlainTextEdit(this);
    m_visitText->setReadOnly(true);
    // Its columns depend on the chosen car's visits, so showCar sets them each time.
    m_codes = makeTable({}, this);
    m_compare = makeTable({QStringLiteral("Строка"), QStringLiteral("Визит 1"), QStringLiteral("Визит 2")}, this);
    m_tabs->addTab(m_visitText, QStringLiteral("Визит"));
    m_tabs->addTab(m_codes, QStringLiteral("Коды по визитам"));
    m_tabs->addTab(m_compare, QStringLiteral("Сравнение визитов"));

    auto *deleteCarButton = new QPushButton(QStringLiteral("Удалить автомобиль"), this);
    auto *deleteVisitButton = new QPushButton(QStringLiteral("Удалить визит"), this);
    auto *compareButton = new QPushButton(QStringLiteral("Сравнить два визита"), this);
    auto *reportButton = new QPushButton(QStringLiteral("Открыть отчёт"), this);
    auto *logButton = new QPushButton(QStringLiteral("Открыть журнал"), this);

    auto *top = new QHBoxLayout;
    top->addWidget(m_search, 1);
    top->addWidget(deleteCarButton);
    auto *visitButtons = new QHBoxLayout;
    for (QPushButton *b : {compareButton, reportButton, logButton, deleteVisitButton})
        visitButtons->addWidget(b);
    visitButtons->addStretch(1);
    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_visits, 1);
    rightLayout->addLayout(visitButtons);
    rightLayout->addWidget(m_tabs, 2);
    auto *split = new QSplitter(this);
    split->addWidget(m_cars);
    split->addWidget(right);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_place);
    layout->addLayout(top);
    layout->addWidget(split, 1);

    // Each edit of the search text re-queries the store and reselects the first match.
    connect(m_search, &QLineEdit::textChanged, this, &HistoryForm::refresh);
    connect(m_cars, &QTableWidget::itemSelectionChanged, this, &HistoryForm::showCar);
    connect(m_visits, &QTableWidget::itemSelectionChanged, this, &HistoryForm::showVisit);
    connect(deleteCarButton, &QPushButton::clicked, this, &HistoryForm::deleteCar);
    connect(deleteVisitButton, &QPushButton::clicked, this, &HistoryForm::deleteVisit);
    connect(compareButton, &QPushButton::clicked, this, &HistoryForm::compareVisits);
    // The kind strings must match FileRef::kind exactly for a file to be found.
    connect(reportButton, &QPushButton::clicked, this, [this] { openVisitFile(QStringLiteral("report")); });
    connect(logButton, &QPushButton::clicked, this, [this] { openVisitFile(QStringLiteral("log")); });
}

HistoryForm::~HistoryForm() = default;

// Each call replaces any earlier store. SetAside still refreshes, because a new empty history was
// started. Failed leaves m_store null and empties both tables, and the call returns false.
bool HistoryForm::openPlace(const Place &place)
{
    m_store = std::make_unique<Store>();
    QString problem, aside;
    switch (m_store->open(place, &problem, &aside)) {
    case Store::Opened::Ok:
        m_place->setText(QStringLiteral("История: ") + printable(place.shown()));
        break;
    case Store::Opened::SetAside:
        m_place->setText(
            QStringLiteral("Файл истории был повреждён и сохранён как %1; начата новая история").arg(printable(aside)));
        break;
    case Store::Opened::Failed:
        m_place->setText(QStringLiteral("История %1 недоступна: %2").arg(printable(place.shown()), problem.trimmed()));
        m_store.reset();
        m_cars->setRowCount(0);
        m_visits->setRowCount(0);
        return false;
    }
    refresh();
    return true;
}

// The blocker stops row-by-row refilling from firing showCar; it stays in force to the end, so
// selectCar calls showCar itself. With no match, the visit list and text are cleared and nothing
// is selected.
void HistoryForm::refresh()
{
    if (!m_store)
        return;
    m_carList = m_store->cars(m_search->text().trimmed());
    const QSignalBlocker block(m_cars);
    m_cars->setRowCount(int(m_carList.size()));
    for (int r = 0; r < int(m_carList.size()); ++r) {
        const CarSummary &c = m_carList[r];
        setRow(m_cars, r,
               {when(c.lastVisit), c.vin, c.serials.join(QStringLiteral(", ")), c.model, QString::number(c.visits)});
    }
    m_visits->setRowCount(0);
    m_visitText->clear();
    if (!m_carList.isEmpty())
        selectCar(0);
}

// selectRow emits nothing while refresh still blocks the car table, hence the direct showCar call.
void HistoryForm::selectCar(int row)
{
    m_cars->selectRow(row);
    showCar();
}

// Returns -1 when no row is current or the row lies past m_carList, which callers treat as no car.
qint64 HistoryForm::carId() const
{
    const int row = m_cars->currentRow();
    return row >= 0 && row < m_carList.size() ? m_carList[row].id : -1;
}

// Ids follow the selection model's order, not necessarily top to bottom; rows beyond m_visitList
// are skipped.
QList<qint64> HistoryForm::chosenVisits() const
{
    QList<qint64> ids;
    for (const QModelIndex &i : m_visits->selectionModel()->selectedRows())
        if (i.row() < m_visitList.size())
            ids << m_visitList[i.row()].id;
    return ids;
}

// The visit table is refilled under a blocker, then the code table is rebuilt. A code seen in
// visits 0 and 2 of the history fills only columns 2 and 4 and leaves column 3 blank.
void HistoryForm::showCar()
{
    const qint64 id = carId();
    m_visitList = id >= 0 && m_store ? m_store->visits(id) : QList<VisitSummary>{};
    {
        const QSignalBlocker block(m_visits);
        m_visits->setRowCount(int(m_visitList.size()));
        for (int r = 0; r < int(m_visitList.size()); ++r) {
            const VisitSummary &v = m_visitList[r];
            setRow(m_visits, r, {when(v.started), when(v.ended), v.adapter, v.port, QString::number(v.codes)});
        }
    }
    // The car's codes across its visits, oldest visit on the left.
    m_codes->clear();
    m_codes->setRowCount(0);
    m_codes->setColumnCount(0);
    // Without a car the code table stays with no rows and no columns.
    if (id < 0 || !m_store)
        return;
    const Store::CodeHistory h = m_store->codeHistory(id);
    QStringList headers{QStringLiteral("Код"), QStringLiteral("Описание")};
    for (const VisitSummary &v : h.visits)
        headers << when(v.started);
    m_codes->setColumnCount(int(headers.size()));
    m_codes->setHorizontalHeaderLabels(headers);
    // Keyed by unit and code, so one code reported by two units takes two rows; the description
    // comes from the first visit that had it.
    std::map<QString, int> rowOf;
    for (qsizetype c = 0; c < h.codes.size(); ++c) {
        for (const CodeStatus &s : h.codes[c]) {
            const QString key = s.unit + QLatin1Char(' ') + s.code;
            auto it = rowOf.find(key);
            if (it == rowOf.end()) {
                it = rowOf.emplace(key, m_codes->rowCount()).first;
                m_codes->insertRow(it->second);
                m_codes->setItem(it->second, 0, new QTableWidgetItem(printable(s.code)));
                m_codes->setItem(it->second, 1, new QTableWidgetItem(printable(s.description)));
            }
            m_codes->setItem(it->second, int(c) + 2, new QTableWidgetItem(statusText(s.status)));
        }
    }
    // Selecting here, after the blocker is gone, fires showVisit for the first visit.
    if (!m_visitList.isEmpty())
        m_visits->selectRow(0);
}

// Only the first chosen visit is shown; if the store no longer has it, the text is left as it was.
void HistoryForm::showVisit()
{
    const QList<qint64> ids = chosenVisits();
    if (ids.isEmpty() || !m_store) {
        m_visitText->clear();
        return;
    }
    const std::optional<Visit> v = m_store->visit(ids.first());
    if (!v)
        return;
    QStringList text;
    text << QStringLiteral("Визит %1 - %2, %3, %4").arg(when(v->started), when(v->ended), v->adapter, v->port);
    if (!v->configuration.isEmpty()) {
        text << QString() << QStringLiteral("Комплектация");
        for (const Line &l : v->configuration)
            text << QStringLiteral("  ") + l.caption + QLatin1Char(' ') + l.value;
    }
    if (!v->passports.isEmpty()) {
        text << QString() << QStringLiteral("Паспорта");
        for (const Line &l : v->passports)
            text << QStringLiteral("  [%1] %2: %3").arg(l.unit, l.caption, l.value);
    }
    // A Cleared event prints time and unit with "коды стёрты"; an event with no code means the
    // unit reported none ("ошибок нет").
    if (!v->codes.isEmpty()) {
        text << QString() << QStringLiteral("Коды неисправностей");
        for (const CodeEvent &e : v->codes)
            text
                << (e.kind == CodeEvent::Kind::Cleared
                        ? QStringLiteral("  %1 [%2] коды стёрты").arg(e.at.toString(QStringLiteral("hh:mm:ss")), e.unit)
                    : e.code.isEmpty()
                        ? QStringLiteral("  %1 [%2] ошибок нет").arg(e.at.toString(QStringLiteral("hh:mm:ss")), e.unit)
                        : QStringLiteral("  %1 [%2] %3 %4")
                              .arg(e.at.toString(QStringLiteral("hh:mm:ss")), e.unit, e.code, e.description));
    }
    if (!v->stats.isEmpty()) {
        text << QString() << QStringLiteral("Параметры: минимум, максимум, среднее");
        for (const Stat &s : v->stats)
            text << QStringLiteral("  [%1] %2: %3  %4  %5")
                        .arg(s.unit, s.parameter)
                        .arg(s.minimum)
                        .arg(s.maximum)
                        .arg(s.mean, 0, 'f', 2);
    }
    if (!v->files.isEmpty()) {
        text << QString() << QStringLiteral("Файлы");
        for (const FileRef &f : v->files)
            text << QStringLiteral("  %1: %2").arg(f.kind, f.path);
    }
    // After printable, every literal "\x0a" in its result becomes a real line break again, so the
    // joined lines show one per line.
    m_visitText->setPlainText(printable(text.join(QLatin1Char('\n'))).replace(QStringLiteral("\\x0a"), "\n"));
}

// Needs exactly two chosen visits; any other count leaves the comparison table empty.
void HistoryForm::compareVisits()
{
    const QList<qint64> ids = chosenVisits();
    m_compare->setRowCount(0);
    if (ids.size() != 2 || !m_store)
        return;
    const Store::CodeHistory h = m_store->codeHistory(carId());
    // Codes are found by matching the visit id against the car's code history; a visit not in it
    // gets no code lines.
    auto codesOf = [&](qint64 id) {
        for (qsizetype i = 0; i < h.visits.size(); ++i)
            if (h.visits[i].id == id)
                return h.codes.value(i);
        return QList<CodeStatus>{};
    };
    // The older visit on the left.
    std::optional<Visit> a = m_store->visit(ids[0]), b = m_store->visit(ids[1]);
    if (!a || !b)
        return;
    // Swapping on start time puts the earlier visit in the left column whichever was selected
    // first.
    if (b->started < a->started)
        std::swap(a, b);
    const auto left = visitLines(*a, codesOf(a->id)), right = visitLines(*b, codesOf(b->id));
    // The union of both visits' keys: a line present in only one visit gets an empty cell on the
    // other side.
    std::map<QString, std::pair<QString, QString>> rows;
    for (const auto &[k, v] : left)
        rows[k].first = v;
    for (const auto &[k, v] : right)
        rows[k].second = v;
    m_compare->setHorizontalHeaderLabels({QStringLiteral("Строка"), when(a->started), when(b->started)});
    m_compare->setRowCount(int(rows.size()));
    int r = 0;
    for (const auto &[k, v] : rows) {
        setRow(m_compare, r, {k.mid(2), v.first, v.second});
        // Any difference, including a line missing on one side, shades all three cells of the row.
        if (v.first != v.second)
            for (int c = 0; c < 3; ++c)
                m_compare->item(r, c)->setBackground(QColor(255, 240, 200));
        ++r;
    }
    m_tabs->setCurrentWidget(m_compare);
}

// Takes the first file of the wanted kind on the first chosen visit and passes its absolute path;
// failing that, the message goes to the place label.
void HistoryForm::openVisitFile(const QString &kind)
{
    const QList<qint64> ids = chosenVisits();
    if (ids.isEmpty() || !m_store)
        return;
    const std::optional<Visit> v = m_store->visit(ids.first());
    if (!v)
        return;
    for (const FileRef &f : v->files) {
        // Only a file that is there and is a file: the stored path is never
        // handed on as anything else.
        const QFileInfo info(f.path);
        if (f.kind == kind && info.isFile()) {
            openFile(info.absoluteFilePath());
            return;
        }
    }
    m_place->setText(kind == QLatin1String("report") ? QStringLiteral("У визита нет отчёта")
                                                     : QStringLiteral("Журнал визита не найден"));
}

// Nothing is deleted unless confirm returns true; refresh then reloads the list and selects the
// first car.
void HistoryForm::deleteCar()
{
    const qint64 id = carId();
    if (id < 0 || !m_store)
        return;
    if (!confirm(QStringLiteral(" Удалить автомобиль и все его визиты из истории?")))
        return;
    m_store->deleteCar(id);
    refresh();
}

// Every chosen visit is deleted, one call each; the refresh afterwards reselects the first car in
// the list, which need not be the one shown before.
void HistoryForm::deleteVisit()
{
    const QList<qint64> ids = chosenVisits();
    if (ids.isEmpty() || !m_store)
        return;
    if (!confirm(QStringLiteral(" Удалить выбранные визиты из истории?")))
        return;
    for (qint64 id : ids)
        m_store->deleteVisit(id);
    refresh();
}

} // namespace history
