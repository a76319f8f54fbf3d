/*
 * Lays out and runs the strip of statistics and limit controls under the parameter grid, and turns
 * a row's running minimum, maximum and mean into texts. The buttons are wired to the three
 * handlers. Each handler asks SelectedRow at the moment of the press, changes m_data, saves the
 * limits to LimitsFile where they changed, and ends with Changed so the page redraws. loadLimits
 * replaces every limit with the file's contents.
 */
#include "engine/tablestats.h"

#include "engine/pagewidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace engine {

namespace {

// Decimals of a value text as the session writes it ("12,3" has one);
// a flag's texts have none, and its mean is the share of passes it was on.
int decimalsOf(const QString &text, bool flag, bool mean)
{
    // A flag row gets no decimals for its minimum and maximum, and two for its mean.
    if (flag)
        return mean ? 2 : 0;
    // With a comma as the locale's decimal point, "12,3" gives 4 - 2 - 1 = 1 decimal. A text
    // without the point gives 0, raised to 1 for the mean.
    const qsizetype at = text.lastIndexOf(QLocale().decimalPoint());
    const int d = at < 0 ? 0 : int(text.size() - at - 1);
    return mean && d == 0 ? 1 : d;
}

// An empty field gives no bound with ok true. An unreadable one gives no bound with ok false. If
// the locale cannot read the text, it is tried again with commas turned into dots, so "1,5" still
// gives 1.5 under a dot locale.
std::optional<double> readBound(const QLineEdit *edit, bool *ok)
{
    const QString text = edit->text().trimmed();
    *ok = true;
    if (text.isEmpty())
        return std::nullopt;
    double v = QLocale().toDouble(text, ok);
    if (!*ok)
        v = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(ok);
    return *ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

// The widgets are created without a place; place positions them. The tooltip is set on the label,
// the two fields and "Задать", but not on "Снять".
TableStats::TableStats(QWidget *parent, EcuData &data) : m_data(data)
{
    ResetButton = makeButton(parent, "ResetStatsButton", "Сбросить статистику", {0, 0, 140, 24});
    LimitsLabel = new QLabel(QStringLiteral("Пределы:"), parent);
    LimitsLabel->setObjectName("LimitsLabel");
    LowEdit = new QLineEdit(parent);
    LowEdit->setObjectName("LowLimitEdit");
    LowEdit->setPlaceholderText(QStringLiteral("нижний"));
    HighEdit = new QLineEdit(parent);
    HighEdit->setObjectName("HighLimitEdit");
    HighEdit->setPlaceholderText(QStringLiteral("верхний"));
    SetLimitsButton = makeButton(parent, "SetLimitsButton", "Задать", {0, 0, 60, 24});
    ClearLimitsButton = makeButton(parent, "ClearLimitsButton", "Снять", {0, 0, 60, 24});
    const QString hint = QStringLiteral("Пределы параметра, выбранного в таблице: значение вне их выделено красным");
    for (QWidget *w : {static_cast<QWidget *>(LimitsLabel), static_cast<QWidget *>(LowEdit),
                       static_cast<QWidget *>(HighEdit), static_cast<QWidget *>(SetLimitsButton)})
        w->setToolTip(hint);
    QObject::connect(ResetButton, &QPushButton::clicked, ResetButton, [this] { ResetButtonClick(); });
    QObject::connect(SetLimitsButton, &QPushButton::clicked, SetLimitsButton, [this] { SetLimitsButtonClick(); });
    QObject::connect(ClearLimitsButton, &QPushButton::clicked, ClearLimitsButton, [this] { ClearLimitsButtonClick(); });
}

// For width 600 each field is max(50, (600 - 204 - 124 - 8) / 2) = 132. The fields sit at x+204
// and x+340, "Задать" at x+476 and "Снять" at x+538, so the strip ends at x+598.
void TableStats::place(int x, int y, int width)
{
    ResetButton->setGeometry(x, y, 140, 24);
    int at = x + 146;
    LimitsLabel->setGeometry(at, y, 56, 24);
    at += 58;
    const int edit = std::max(50, (width - (at - x) - 2 * 62 - 8) / 2);
    LowEdit->setGeometry(at, y, edit, 24);
    HighEdit->setGeometry(at + edit + 4, y, edit, 24);
    at += 2 * edit + 8;
    SetLimitsButton->setGeometry(at, y, 60, 24);
    ClearLimitsButton->setGeometry(at + 62, y, 60, 24);
}

QStringList TableStats::texts(int row) const
{
    const std::optional<ValueStats> s = m_data.ParamStats.of(row);
    // Rows without statistics or outside the table give three empty texts.
    if (!s || row < 0 || row >= EcuData::kRows)
        return {QString(), QString(), QString()};
    // Only a scale whose IsFlag is exactly 1.0 counts as a flag.
    const bool flag = m_data.ParamScale[size_t(row)].IsFlag == 1.0;
    const QString &value = m_data.ParamValue[size_t(row)];
    const int d = decimalsOf(value, flag, false);
    return {LiveStats::text(s->min, d), LiveStats::text(s->max, d),
            LiveStats::text(s->mean(), decimalsOf(value, flag, true))};
}

bool TableStats::outside(int row) const
{
    if (row < 0 || row >= EcuData::kRows)
        return false;
    // A row with no number is never outside its limits.
    const std::optional<double> &v = m_data.ParamNumber[size_t(row)];
    return v && m_data.Limits.outside(row, *v);
}

void TableStats::showLimits(int row)
{
    const Limit &l = m_data.Limits.of(row);
    // A missing bound leaves its field empty. Numbers are written in the current locale, so
    // readBound reads them back on the first try.
    LowEdit->setText(l.low ? QLocale().toString(*l.low) : QString());
    HighEdit->setText(l.high ? QLocale().toString(*l.high) : QString());
}

void TableStats::ResetButtonClick()
{
    m_data.ParamStats.reset();
    Reset();
    Changed();
}

void TableStats::SetLimitsButtonClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    bool lowOk = false, highOk = false;
    const std::optional<double> low = readBound(LowEdit, &lowOk);
    const std::optional<double> high = readBound(HighEdit, &highOk);
    // If either field is unreadable, no limit changes and both fields go back to the stored
    // limits.
    if (!lowOk || !highOk) {
        showLimits(row); // what stands, instead of what could not be read
        return;
    }
    // Both bounds replace the row's limit together, so an empty field removes that bound.
    m_data.Limits.set(row, {low, high});
    showLimits(row);
    (void)m_data.Limits.save(LimitsFile);
    Changed();
}

void TableStats::ClearLimitsButtonClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // An empty limit removes both bounds at once.
    m_data.Limits.set(row, {});
    showLimits(row);
    (void)m_data.Limits.save(LimitsFile);
    Changed();
}

void TableStats::loadLimits()
{
    m_data.Limits = ParamLimits::load(LimitsFile);
}

} // namespace engine
