/*
 * Checks the engine catalogue and its live-data layouts against fixed expectations: row counts,
 * plottable rows, predefined graph sets, exact captions and scales, family records, converter and
 * actuator lists, passport page settings, detected-name matching, button order and script ids. The
 * anonymous helpers turn the catalogue's C strings and tables into Qt lists, and layoutByKey maps
 * a short key to one of the five layout accessors so data rows can name a layout as text. Each
 * `_data` slot feeds rows to the test slot of the same name, and QtTest runs the private slots in
 * the order they are declared. Nothing here holds state between tests; every check reads the
 * static catalogue afresh.
 */
#include "engine/catalogue.h"
#include "engine/layouts.h"

#include <QtTest>

#include <QRegularExpression>

#include <algorithm>
#include <set>

using namespace engine;

namespace {

using LayoutFn = const Layout &(*)();

// The keys are those in AllLayoutKeys; every data row that names a layout must use one of them.
const Layout &layoutByKey(const QString &key)
{
    static const QHash<QString, LayoutFn> byKey{
        {"R83", &LayoutR83},       {"E2", &LayoutE2},  {"J72E2", &LayoutJ72E2},
        {"M797E2", &LayoutM797E2}, {"E3", &LayoutE3},
    };
    return byKey.value(key)();
}

// Drives rowsAreWellFormed_data, so each of the five layouts is checked once.
const QStringList AllLayoutKeys{"R83", "E2", "J72E2", "M797E2", "E3"};

// The catalogue holds captions as UTF-8 C strings; both overloads turn them into a QStringList so
// whole lists can be compared and printed on failure.
QStringList texts(std::span<const char *const> items)
{
    QStringList out;
    for (const char *s : items)
        out << QString::fromUtf8(s);
    return out;
}

QStringList texts(std::span<const ConverterRow> rows)
{
    QStringList out;
    for (const ConverterRow &row : rows)
        out << row.captionText();
    return out;
}

// Copies the whole fixed-size id table, zero padding included, so the test can compare its full
// length.
QList<int> ids(const ActuatorIdTable &table)
{
    return QList<int>(table.begin(), table.end());
}

} // namespace

// Each `_data` slot declared here supplies rows to the test slot of the same name, and QtTest runs
// the slots in this order.
class TstEngineLayouts : public QObject {
    Q_OBJECT

private slots:
    // Layouts
    void shape_data();
    void shape();
    void rowsAreWellFormed_data();
    void rowsAreWellFormed();
    void exactRows_data();
    void exactRows();
    // Declared without a data slot, like the other checks that walk the catalogue themselves.
    void extendedLayoutsKeepTheirBase();
    void storedSetForm();

    // Family catalogue
    void families_data();
    void families();
    void unknownCodes_data();
    void unknownCodes();
    void converterRows_data();
    void converterRows();
    void idsForScripts();
    void sharedParametersShareTheirId_data();
    void sharedParametersShareTheirId();
    void actuators_data();
    void actuators();
    void identification_data();
    void identification();
    void detectedName_data();
    void detectedName();
    void everyDetectedNameReachesAFamily();
    void choiceOrderCoversEveryButton();
};

// ---------------------------------------------------------------- layouts

void TstEngineLayouts::shape_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("plottable");
    QTest::addColumn<QList<int>>("setSizes");

    // Rows minus plottable gives the table-only rows at the end: R83 has one (row 33, the
    // checksum) and E2 has one. The nine numbers are the sizes of the predefined sets, in order.
    QTest::newRow("R83") << "R83" << "LayoutR83" << 34 << 33
                         << QList<int>{7, 7, 7, 7, 8, 4, 7, 8, 7};
    QTest::newRow("E2") << "E2" << "LayoutE2" << 36 << 35
                        << QList<int>{7, 7, 7, 6, 7, 6, 7, 8, 6};
    // The code 9 layout reports the E2 name and E2 set sizes, yet has two more rows. Row 35
    // becomes plottable, and rows 36 and 37 are table-only.
    QTest::newRow("E2 of code 9") << "J72E2" << "LayoutE2" << 38 << 36
                                  << QList<int>{7, 7, 7, 6, 7, 6, 7, 8, 6};
    // 59 - 52 = 7 table-only rows, 52 to 58. Two of its sets are much smaller than in the other
    // layouts (3 and 2 entries).
    QTest::newRow("M797E2") << "M797E2" << "LayoutM797E2" << 59 << 52
                            << QList<int>{7, 6, 7, 7, 7, 3, 8, 6, 2};
    QTest::newRow("E3") << "E3" << "LayoutE3" << 68 << 61
                        << QList<int>{7, 7, 7, 7, 7, 7, 8, 6, 4};
}

void TstEngineLayouts::shape()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(int, plottable);
    QFETCH(QList<int>, setSizes);

    const Layout &layout = layoutByKey(key);
    QCOMPARE(QString::fromUtf8(layout.name), name);
    QCOMPARE(layout.rowCount(), rows);
    QCOMPARE(layout.plottableCount(), plottable);
    QList<int> sizes;
    for (const auto &set : layout.sets)
        sizes << int(set.size());
    QCOMPARE(sizes, setSizes);
}

void TstEngineLayouts::rowsAreWellFormed_data()
{
    QTest::addColumn<QString>("key");
    for (const QString &key : AllLayoutKeys)
        QTest::newRow(qPrintable(key)) << key;
}

// The window builds its lists so that item i is row i and the graph lists
// hold only the leading plottable rows; a table-only row in the middle, or a
// set entry past the plottable rows, would put a wrong parameter on a chart.
void TstEngineLayouts::rowsAreWellFormed()
{
    QFETCH(QString, key);
    const Layout &layout = layoutByKey(key);
    const int plottable = layout.plottableCount();

    for (int r = 0; r < layout.rowCount(); ++r) {
        const LayoutRow &row = layout.rows[r];
        const QString where = QString("row %1").arg(r);
        // Plottable rows must form a block at the front. In R83, rows 0..32 must have plot set and
        // row 33 must not.
        QVERIFY2(row.plot == (r < plottable), qPrintable(where));
        // Captions start with one space and then carry text, while short names start with text at
        // once; the list and graph views expect these two forms.
        QVERIFY2(row.captionText().startsWith(' '), qPrintable(where));
        QVERIFY2(row.captionText().size() > 1, qPrintable(where));
        QVERIFY2(!row.shortNameText().isEmpty(), qPrintable(where));
        QVERIFY2(!row.shortNameText().startsWith(' '), qPrintable(where));
        if (!row.plot)
            continue;
        const ParamScale &s = row.scale;
        // Any non-zero IsFlag marks a 0/1 row, and that row must use exactly this axis, so both
        // values sit inside it. For other rows, R83 row 0 passes with -40..160, a step of 40
        // within the range of 200, and 0 decimals.
        if (s.IsFlag != 0.0) {
            QCOMPARE(s.IsFlag, 1.0);
            QCOMPARE(s.Low, -0.1);
            QCOMPARE(s.High, 1.1);
            QCOMPARE(s.Step, 1.0);
            QCOMPARE(s.Decimals, 0.0);
        } else {
            QVERIFY2(s.Low < s.High, qPrintable(where));
            QVERIFY2(s.Step > 0 && s.Step <= s.High - s.Low, qPrintable(where));
            QVERIFY2(s.Decimals >= 0 && s.Decimals <= 3, qPrintable(where));
        }
    }

    // Each set holds one to eight distinct plottable rows. The `seen` set catches repeats: insert
    // returns false for a duplicate.
    for (int i = 0; i < PredefinedSetCount; ++i) {
        const auto set = layout.sets[i];
        QVERIFY(!set.empty());
        QVERIFY2(set.size() <= 8, "a set fills at most the eight graph panels");
        std::set<int> seen;
        for (int r : set) {
            QVERIFY2(r >= 0 && r < plottable,
                     qPrintable(QString("set %1 entry %2").arg(i + 1).arg(r)));
            QVERIFY2(seen.insert(r).second, qPrintable(QString("set %1 repeats %2").arg(i + 1).arg(r)));
        }
    }
}

void TstEngineLayouts::exactRows_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<bool>("plot");
    QTest::addColumn<QList<double>>("scale");  // Low High Step Decimals IsFlag

    // The columns are in the order of the `scale` column: Low, High, Step, Decimals, IsFlag.
    const QList<double> flag{-0.1, 1.1, 1, 0, 1};
    // An empty list makes exactRows skip the scale comparison, since scales of table-only rows are
    // not used.
    const QList<double> none;  // not plottable: scale not checked

    // First and last rows; the degree sign is followed by a Cyrillic С.
    QTest::newRow("R83 first") << "R83" << 0
        << QString::fromUtf8(" Температура охлаждающей жидкости (°\u0421)")
        << QString::fromUtf8("Температура охл. жидкости") << true
        << QList<double>{-40, 160, 40, 0, 0};
    QTest::newRow("R83 last plottable") << "R83" << 32
        << QString::fromUtf8(" Текущее состояние датчика кислорода")
        << QString::fromUtf8("Текущее состояние ДК") << true << flag;
    QTest::newRow("R83 last") << "R83" << 33
        << QString::fromUtf8(" Контрольная сумма ПЗУ")
        << QString::fromUtf8("Контрольная сумма ПЗУ") << false << none;
    // Both letters of СО are Cyrillic (U+0421 U+041E); a Latin "CO" would not compare equal.
    QTest::newRow("R83 CO correction, Cyrillic СО") << "R83" << 1
        << QString::fromUtf8(" Коэффициент коррекции \u0421\u041e")
        << QString::fromUtf8("Коэффициент коррекции \u0421\u041e") << true
        << QList<double>{-0.5, 0.5, 0.2, 2, 0};
    // Captions are kept as the units' documentation spells them.
    QTest::newRow("R83 misspelt caption") << "R83" << 19
        << QString::fromUtf8(" Признак обгащения по мощности")
        << QString::fromUtf8("Признак обогащ. по мощности") << true << flag;
    QTest::newRow("R83 ignition advance") << "R83" << 8
        << QString::fromUtf8(" Угол опережения зажигания (°ПКВ)")
        << QString::fromUtf8("Угол опережения зажигания") << true
        << QList<double>{-20, 60, 20, 0, 0};

    QTest::newRow("E2 first") << "E2" << 0
        << QString::fromUtf8(" Температура охлаждающей жидкости (°\u0421)")
        << QString::fromUtf8("Температура охл. жидкости") << true
        << QList<double>{-40, 160, 40, 0, 0};
    QTest::newRow("E2 air/fuel") << "E2" << 1
        << QString::fromUtf8(" Соотношение воздух/топливо")
        << QString::fromUtf8("Соотношение воздух/топливо") << true
        << QList<double>{7, 22, 2, 1, 0};
    QTest::newRow("E2 ignition advance differs from R83") << "E2" << 8
        << QString::fromUtf8(" Угол опережения зажигания (°ПКВ)")
        << QString::fromUtf8("Угол опережения зажигания") << true
        << QList<double>{-60, 60, 20, 0, 0};
    // IsFlag is 0, so the general scale rules apply. Step 1 equals the range 0..1, which passes
    // the `Step <= High - Low` check.
    QTest::newRow("E2 0/1 row that is not a flag") << "E2" << 13
        << QString::fromUtf8(" Готовность датчика кислорода")
        << QString::fromUtf8("Готовность ДК") << true << QList<double>{0, 1, 1, 0, 0};
    QTest::newRow("E2 last") << "E2" << 35
        << QString::fromUtf8(" Контрольная сумма ПЗУ")
        << QString::fromUtf8("Контрольная сумма ПЗУ") << false << none;

    // At the index where E2 has its checksum, this layout has a plottable air temperature row. For
    // that reason the base comparison stops before row 35.
    QTest::newRow("code 9 air temperature replaces checksum") << "J72E2" << 35
        << QString::fromUtf8(" Температура воздуха на впуске")
        << QString::fromUtf8("Темп. воздуха на впуске") << true
        << QList<double>{-40, 160, 40, 0, 0};
    QTest::newRow("code 9 error count") << "J72E2" << 36
        << QString::fromUtf8(" Число ошибок")
        << QString::fromUtf8("Число ошибок") << false << none;
    QTest::newRow("code 9 last") << "J72E2" << 37
        << QString::fromUtf8(" Контрольная сумма ПЗУ")
        << QString::fromUtf8("Контрольная сумма ПЗУ") << false << none;

    QTest::newRow("M797E2 first") << "M797E2" << 0
        << QString::fromUtf8(" Количество ошибок")
        << QString::fromUtf8("Количество ошибок") << true << QList<double>{0, 256, 50, 0, 0};
    // The unit letter is a Latin B, while row 56 of E3 uses a Cyrillic В. Captions are compared
    // byte for byte, so the two must not be swapped.
    QTest::newRow("M797E2 Latin B unit") << "M797E2" << 19
        << QString::fromUtf8(" Сигнал ДК до нейтрализатора (управляющего) (B)")
        << QString::fromUtf8("Сигнал ДК до нейтр. (управл.)") << true
        << QList<double>{-0.2, 1.2, 0.2, 3, 0};
    // A fractional axis end is allowed: the step of 1500 fits within the range of 6553.5, and the
    // value is shown with 2 decimals.
    QTest::newRow("M797E2 fractional axis end") << "M797E2" << 31
        << QString::fromUtf8(" Время с момента последнего сброса контроллера (ч:мин)")
        << QString::fromUtf8("Вр. с момента посл. сбр. конт.") << true
        << QList<double>{0, 6553.5, 1500, 2, 0};
    QTest::newRow("M797E2 last plottable") << "M797E2" << 51
        << QString::fromUtf8(" Обнаружение пропусков зажигания приостановлено")
        << QString::fromUtf8("Обн. пропусков зажиг. приост.") << true << flag;
    // Row 52 is the first table-only row in this layout but a plottable flag in E3. Rows 0..51 are
    // therefore the part the two layouts share.
    QTest::newRow("M797E2 row 52 is the checksum") << "M797E2" << 52
        << QString::fromUtf8(" Контрольная сумма")
        << QString::fromUtf8("Контрольная сумма") << false << none;
    QTest::newRow("M797E2 last") << "M797E2" << 58
        << QString::fromUtf8(" Проверка нагревателя датчика кислорода завершена")
        << QString::fromUtf8("Пров. нагревателя ДК завершена") << false << none;

    QTest::newRow("E3 first") << "E3" << 0
        << QString::fromUtf8(" Количество ошибок")
        << QString::fromUtf8("Количество ошибок") << true << QList<double>{0, 256, 50, 0, 0};
    QTest::newRow("E3 row 52 is a flag") << "E3" << 52
        << QString::fromUtf8(" Плохая дорога для диагностики пропусков зажигания")
        << QString::fromUtf8("Пл. дор. для диагн. проп. заж.") << true << flag;
    QTest::newRow("E3 Cyrillic В unit") << "E3" << 56
        << QString::fromUtf8(" Сигнал ДК после нейтрализатора (диагностического) (\u0412)")
        << QString::fromUtf8("Сигн. ДК после нейтр. (диагн.)") << true
        << QList<double>{-0.2, 1.2, 0.2, 3, 0};
    // The step of 2.25 does not divide the range of 12.5 evenly; the rules only require it to be
    // positive and no wider than the range.
    QTest::newRow("E3 last plottable") << "E3" << 60
        << QString::fromUtf8(" Сигнал датчика неровной дороги (верт. ускорение) (g)")
        << QString::fromUtf8("Сигн. датч. нер. дор. (верт. уск.)") << true
        << QList<double>{-6.25, 6.25, 2.25, 3, 0};
    QTest::newRow("E3 first table-only") << "E3" << 61
        << QString::fromUtf8(" Контрольная сумма")
        << QString::fromUtf8("Контрольная сумма") << false << none;
    QTest::newRow("E3 last") << "E3" << 67
        << QString::fromUtf8(" Проверка нагревателя датчика кислорода завершена")
        << QString::fromUtf8("Пров. нагревателя ДК завершена") << false << none;
}

void TstEngineLayouts::exactRows()
{
    QFETCH(QString, key);
    QFETCH(int, row);
    QFETCH(QString, caption);
    QFETCH(QString, shortName);
    QFETCH(bool, plot);
    QFETCH(QList<double>, scale);

    const Layout &layout = layoutByKey(key);
    // Guards the index before the row is read, so a wrong data row fails cleanly instead of
    // reading past the table.
    QVERIFY(row < layout.rowCount());
    const LayoutRow &r = layout.rows[row];
    QCOMPARE(r.captionText(), caption);
    QCOMPARE(r.shortNameText(), shortName);
    QCOMPARE(r.plot, plot);
    // Table-only rows pass an empty scale list and skip this comparison.
    if (!scale.isEmpty()) {
        const QList<double> actual{r.scale.Low, r.scale.High, r.scale.Step, r.scale.Decimals,
                                   r.scale.IsFlag};
        QCOMPARE(actual, scale);
    }
}

// Code 9 and the E3 units reuse the row numbers of the layouts these
// extend, so the shared rows must match exactly, bytes included.
void TstEngineLayouts::extendedLayoutsKeepTheirBase()
{
    // qstrcmp compares the raw bytes of the C strings, so a caption that only looks alike, such as
    // one with a Latin letter for a Cyrillic one, counts as different. Every scale field and the
    // row's source take part in the comparison too.
    auto sameRow = [](const LayoutRow &a, const LayoutRow &b) {
        return qstrcmp(a.caption, b.caption) == 0 && qstrcmp(a.shortName, b.shortName) == 0
            && a.plot == b.plot && a.scale.Low == b.scale.Low && a.scale.High == b.scale.High
            && a.scale.Step == b.scale.Step && a.scale.Decimals == b.scale.Decimals
            && a.scale.IsFlag == b.scale.IsFlag && a.source == b.source;
    };
    // Rows 0..34 are the E2 rows that J72E2 shares unchanged. Row 35 differs, as exactRows checks.
    for (int r = 0; r < 35; ++r)
        QVERIFY2(sameRow(LayoutE2().rows[r], LayoutJ72E2().rows[r]), qPrintable(QString::number(r)));
    // Rows 0..51 are the plottable M797E2 rows. Row 52 is where M797E2 has its checksum and E3 has
    // a flag.
    for (int r = 0; r < 52; ++r)
        QVERIFY2(sameRow(LayoutM797E2().rows[r], LayoutE3().rows[r]), qPrintable(QString::number(r)));

    // Code 9 keeps every E2 set unchanged, in both order and content.
    for (int i = 0; i < PredefinedSetCount; ++i) {
        QVERIFY(std::ranges::equal(LayoutE2().sets[i], LayoutJ72E2().sets[i]));
    }
    // The E3 sets differ from the M7.9.7 E2 ones where the new rows are used.
    QVERIFY(std::ranges::equal(LayoutE3().sets[1], std::array{37, 55, 15, 11, 12, 9, 6}));
    QVERIFY(std::ranges::equal(LayoutM797E2().sets[1], std::array{37, 15, 11, 12, 9, 6}));
    QVERIFY(std::ranges::equal(LayoutE3().sets[8], std::array{60, 25, 51, 52}));
}

void TstEngineLayouts::storedSetForm()
{
    // The stored form puts the entry count first, then the row numbers, then zeros to the end. Set
    // index 4 of R83 has 8 entries, so positions 1..8 hold the rows and everything from 9 on is 0.
    const StoredSet s = LayoutR83().storedSet(4);  // "Набор параметров 5", eight entries
    QCOMPARE(s[0], 8);
    const QList<int> rows(s.begin() + 1, s.begin() + 9);
    QCOMPARE(rows, (QList<int>{19, 2, 3, 14, 31, 32, 8, 9}));
    QVERIFY(std::all_of(s.begin() + 9, s.end(), [](int v) { return v == 0; }));

    // M797E2 set 8 has two entries, so the stored form begins 2, 25, 51, 0.
    const StoredSet last = LayoutM797E2().storedSet(8);
    QCOMPARE(last[0], 2);
    QCOMPARE(last[1], 25);
    QCOMPARE(last[2], 51);
    QCOMPARE(last[3], 0);

    // Both an index below zero and an index one past the last set give an all-zero stored set
    // rather than a failure.
    for (int bad : {-1, PredefinedSetCount}) {
        const StoredSet empty = LayoutE3().storedSet(bad);
        QVERIFY(std::all_of(empty.begin(), empty.end(), [](int v) { return v == 0; }));
    }
}

// ---------------------------------------------------------------- catalogue

void TstEngineLayouts::families_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("choiceCaption");  // null: no enabled button
    QTest::addColumn<int>("opens");
    QTest::addColumn<QString>("windowCaption");
    QTest::addColumn<QString>("iniFile");
    QTest::addColumn<QString>("layout");  // key for layoutByKey, empty for none

    // The FamilyWindow value says which window a family opens: none, the engine window, or one of
    // the non-engine windows.
    const int none = int(FamilyWindow::None);
    const int engine = int(FamilyWindow::Engine);
    // The window captions use a Latin M, the choice captions of codes
    // 1, 2, 5 and 6 a Cyrillic М (U+041C).
    QTest::newRow("0") << 0 << "NoFamily" << QString() << none << QString() << QString() << QString();
    QTest::newRow("1") << 1 << "M154R83" << QString::fromUtf8("Bosch \u041c1.5.4 R83") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Bosch M154 R83") << "INI/m154r83.ini" << "R83";
    QTest::newRow("2") << 2 << "M154E2" << QString::fromUtf8("Bosch \u041c1.5.4 E2") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Bosch M154 E2") << "INI/m154e2.ini" << "E2";
    // Codes 3, 4 and 10 are known names with no enabled button; they open nothing.
    QTest::newRow("3") << 3 << "MP70R83" << QString() << none << QString() << QString() << QString();
    QTest::newRow("4") << 4 << "MP70E2" << QString() << none << QString() << QString() << QString();
    QTest::newRow("5") << 5 << "M797E2" << QString::fromUtf8("Bosch \u041c7.9.7 E2") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Bosch M7.9.7 E2") << "INI/m797e2.ini" << "M797E2";
    QTest::newRow("6") << 6 << "M797E3" << QString::fromUtf8("Bosch \u041c7.9.7 E3") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Bosch M7.9.7 E3(E4)") << "INI/m797e3.ini" << "E3";
    QTest::newRow("7") << 7 << "J51R83" << QString::fromUtf8("Январь 5.1 R83") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Январь 5.1 R83") << "INI/j51r83.ini" << "R83";
    QTest::newRow("8") << 8 << "J51E2" << QString::fromUtf8("Январь 5.1 E2") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Январь 5.1 E2") << "INI/j51e2.ini" << "E2";
    QTest::newRow("9") << 9 << "J72E2" << QString::fromUtf8("Январь 7.2 E2") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Январь 7.2 E2") << "INI/j72e2.ini" << "J72E2";
    QTest::newRow("10") << 10 << "J72E3" << QString() << none << QString() << QString() << QString();
    QTest::newRow("11") << 11 << "VS51R83" << QString::fromUtf8("Ителма VS5.1 R83") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Ителма VS5.1 R83") << "INI/ivs51r83.ini" << "R83";
    QTest::newRow("12") << 12 << "VS51E2" << QString::fromUtf8("Ителма VS5.1 E2") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Ителма VS5.1 E2") << "INI/ivs51e2.ini" << "E2";
    QTest::newRow("13") << 13 << "M73E3" << QString::fromUtf8("Ителма/Автел M73 E3") << engine
        << QString::fromUtf8(" Диагностика ЭБУ Ителма/Автел M73 E3") << "INI/m73e3.ini" << "E3";
    // These families have buttons but open non-engine windows, so every engine-only field must be
    // empty.
    QTest::newRow("15") << 15 << "aps6" << QString::fromUtf8("АПС 6") << int(FamilyWindow::Aps6)
        << QString() << QString() << QString();
    QTest::newRow("16") << 16 << "aps61" << QString::fromUtf8("АПС 6.1") << int(FamilyWindow::Aps61)
        << QString() << QString() << QString();
    QTest::newRow("19") << 19 << "EPKLux" << QString::fromUtf8("Электропакет КАЛИНА ЛЮКС")
        << int(FamilyWindow::BodyLux) << QString() << QString() << QString();
}

void TstEngineLayouts::families()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, choiceCaption);
    QFETCH(int, opens);
    QFETCH(QString, windowCaption);
    QFETCH(QString, iniFile);
    QFETCH(QString, layout);

    const FamilyInfo *f = familyInfo(code);
    QVERIFY(f);
    QCOMPARE(int(f->code), code);
    QCOMPARE(QString::fromUtf8(f->name), name);
    // QString() is null while the texts from fromUtf8 are not, so a null expected caption asserts
    // a null pointer in the catalogue.
    QCOMPARE(f->choiceCaption == nullptr, choiceCaption.isNull());
    if (f->choiceCaption)
        QCOMPARE(QString::fromUtf8(f->choiceCaption), choiceCaption);
    QCOMPARE(int(f->opens), opens);

    // Families that do not open the engine window must leave every engine field empty; the test
    // returns before the engine checks.
    if (opens != int(FamilyWindow::Engine)) {
        QVERIFY(!f->windowCaption);
        QVERIFY(!f->iniFile);
        QVERIFY(!f->layout);
        QVERIFY(f->converterRows.empty());
        QVERIFY(f->actuators.empty());
        return;
    }
    QCOMPARE(f->windowCaptionText(), windowCaption);
    QCOMPARE(f->iniFileText(), iniFile);
    QVERIFY(f->layout);
    // Compares addresses, not contents: code 9 must point at the J72E2 layout object itself, not
    // at an equal copy.
    QCOMPARE(f->layout, &layoutByKey(layout));
}

void TstEngineLayouts::unknownCodes_data()
{
    QTest::addColumn<int>("code");
    // 14, 17, 18 and 20 are gaps between defined codes, and -1 and 255 are outside the range;
    // familyInfo must return null for each.
    for (int code : {14, 17, 18, 20, -1, 255})
        QTest::newRow(qPrintable(QString::number(code))) << code;
}

void TstEngineLayouts::unknownCodes()
{
    QFETCH(int, code);
    QVERIFY(!familyInfo(code));
}

void TstEngineLayouts::converterRows_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    const QString r83First = QString::fromUtf8(" Канал детонации (В)");
    const QString r83Last = QString::fromUtf8(" Датчик положения дросселя (В)");
    // The E2 units' first channel is spelt differently from the R83 one.
    const QString e2First = QString::fromUtf8(" Канала детонации (В)");
    const QString m797First = QString::fromUtf8(" Напряжение бортовой сети (В)");
    const QString m797Last = QString::fromUtf8(" Сопр. ДК после нейтрализатора (Ом)");

    QTest::newRow("1") << 1 << 6 << r83First << r83Last;
    QTest::newRow("7") << 7 << 6 << r83First << r83Last;
    QTest::newRow("11") << 11 << 6 << r83First << r83Last;
    QTest::newRow("2") << 2 << 6 << e2First << r83Last;
    QTest::newRow("8") << 8 << 6 << e2First << r83Last;
    QTest::newRow("12") << 12 << 6 << e2First << r83Last;
    // Code 9 has one channel more than the other E2 units, and it comes last in its list.
    QTest::newRow("9 reads the intake air channel")
        << 9 << 7 << e2First << QString::fromUtf8(" Датчик темп. воздуха на впуске (В)");
    QTest::newRow("5") << 5 << 11 << m797First << m797Last;
    QTest::newRow("6") << 6 << 11 << m797First << m797Last;
    QTest::newRow("13") << 13 << 11 << m797First << m797Last;
}

void TstEngineLayouts::converterRows()
{
    QFETCH(int, code);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);

    // Every code in the data has a family record; a missing one would dereference null here.
    const QStringList rows = texts(familyInfo(code)->converterRows);
    QCOMPARE(rows.size(), count);
    QCOMPARE(rows.first(), first);
    QCOMPARE(rows.last(), last);
    // Converter captions follow the same leading-space rule as layout captions.
    for (const QString &r : rows)
        QVERIFY(r.startsWith(' '));
}

void TstEngineLayouts::actuators_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("expectedIds");
    QTest::addColumn<QList<int>>("valueItems");
    QTest::addColumn<QStringList>("someCaptions");  // "index=text"

    // The three value items of R83, indexes 7, 8 and 9, are ids 0x41, 0x42 and 0x61.
    const QList<int> r83{0x01, 0x05, 0x06, 0x09, 0x0A, 0x0B, 0x0C, 0x41, 0x42, 0x61};
    const QList<int> e2{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x41, 0x42};
    // Ignition outputs 2 and 3 are listed in cylinder order but addressed
    // as 07 and 06; the purge valve is a value item with its own id.
    const QList<int> m797{0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x06, 0x08, 0x09,
                          0x0A, 0x0D, 0x0B, 0x0C, 0x0E, 0x43, 0x41, 0x42};
    const QStringList r83Captions{
        QString::fromUtf8("0=Форсунки"),
        QString::fromUtf8("7=Желаемое положение регулятора \u0425\u0425"),
        QString::fromUtf8("9=Коэффициент коррекции \u0421\u041e"),
    };
    const QStringList e2Captions{
        QString::fromUtf8("0=Форсунка 1"),
        QString::fromUtf8("10=Клапан продувки адсорбера"),
        QString::fromUtf8("12=Желаемые обороты \u0425\u0425"),
    };
    const QStringList m797Captions{
        QString::fromUtf8("4=Зажигание 1 (Кат. 1-4)"),
        QString::fromUtf8("5=Зажигание 2"),
        QString::fromUtf8("6=Зажигание 3 (Кат. 2-3)"),
        QString::fromUtf8("14=Клапан продувки адсорбера"),
        QString::fromUtf8("16=Обороты холостого хода"),
    };

    // Families that share a unit generation share one actuator list; code 9 uses the E2 list.
    for (int code : {1, 7, 11})
        QTest::newRow(qPrintable(QString::number(code))) << code << r83 << QList<int>{7, 8, 9} << r83Captions;
    for (int code : {2, 8, 9, 12})
        QTest::newRow(qPrintable(QString::number(code))) << code << e2 << QList<int>{11, 12} << e2Captions;
    for (int code : {5, 6, 13})
        QTest::newRow(qPrintable(QString::number(code))) << code << m797 << QList<int>{14, 15, 16} << m797Captions;
}

void TstEngineLayouts::actuators()
{
    QFETCH(int, code);
    QFETCH(QList<int>, expectedIds);
    QFETCH(QList<int>, valueItems);
    QFETCH(QStringList, someCaptions);

    const FamilyInfo *f = familyInfo(code);
    QCOMPARE(int(f->actuators.size()), expectedIds.size());

    // The window's table is always 30 bytes, zero past the list.
    QList<int> table = expectedIds;
    // The expected table is the id list padded with zeros. The 10 R83 ids, for example, are
    // followed by zeros up to ActuatorIdCapacity.
    table.resize(ActuatorIdCapacity, 0);
    QCOMPARE(ids(f->actuatorIds()), table);

    QList<int> values;
    // Collects the list indexes whose item sets a value rather than switching an output.
    for (int i = 0; i < int(f->actuators.size()); ++i) {
        if (f->actuators[i].valueItem)
            values << i;
    }
    QCOMPARE(values, valueItems);

    // Each entry splits at its first '=': the part before it is the index, and the part after it
    // is the caption.
    for (const QString &entry : someCaptions) {
        const int i = entry.section('=', 0, 0).toInt();
        QCOMPARE(QString::fromUtf8(f->actuators[i].caption), entry.section('=', 1));
    }
}

void TstEngineLayouts::identification_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("ecuCaptionsIndented");
    QTest::addColumn<bool>("vehicleShown");
    QTest::addColumn<bool>("equipmentShown");
    QTest::addColumn<int>("equipmentRows");
    QTest::addColumn<int>("equipmentHeight");
    QTest::addColumn<int>("equipmentCaptions");

    // Every code prepares the passport page, also those that open nothing.
    for (int code : {0, 1, 7, 10, 11, 15, 16, 19})
        QTest::newRow(qPrintable(QString::number(code))) << code << true << true << true << 13 << 24 << 12;
    for (int code : {2, 8, 9, 12})
        QTest::newRow(qPrintable(QString::number(code))) << code << true << true << true << 16 << 19 << 15;
    // The M7.9.7 group shows both passports but no equipment grid, so its counts are 0.
    for (int code : {5, 6, 13})
        QTest::newRow(qPrintable(QString::number(code))) << code << true << true << false << 0 << 0 << 0;
    // Codes 3 and 4 keep unindented unit passport captions and show neither the vehicle passport
    // nor equipment.
    for (int code : {3, 4})
        QTest::newRow(qPrintable(QString::number(code))) << code << false << false << false << 0 << 0 << 0;
}

void TstEngineLayouts::identification()
{
    QFETCH(int, code);
    QFETCH(bool, ecuCaptionsIndented);
    QFETCH(bool, vehicleShown);
    QFETCH(bool, equipmentShown);
    QFETCH(int, equipmentRows);
    QFETCH(int, equipmentHeight);
    QFETCH(int, equipmentCaptions);

    const IdentificationRows &id = familyInfo(code)->identification;

    const QStringList ecu = texts(id.ecuPassport);
    QCOMPARE(ecu.size(), 8);
    const QString firstEcu = QString::fromUtf8("Модель автомобиля");
    const QString lastEcu = QString::fromUtf8("Идентификатор ПЗУ блока управления");
    // Indented captions carry exactly one leading space.
    const QString indent = ecuCaptionsIndented ? " " : "";
    QCOMPARE(ecu.first(), indent + firstEcu);
    QCOMPARE(ecu.last(), indent + lastEcu);

    QCOMPARE(id.vehiclePassportShown, vehicleShown);
    if (vehicleShown) {
        QCOMPARE(texts(id.vehiclePassport),
                 (QStringList{QString::fromUtf8(" Серийный номер кузова"),
                              QString::fromUtf8(" Серийный номер двигателя"),
                              QString::fromUtf8(" Дата изготовления автомобиля")}));
    }

    QCOMPARE(id.equipmentShown, equipmentShown);
    QCOMPARE(id.equipmentRowCount, equipmentRows);
    QCOMPARE(id.equipmentRowHeight, equipmentHeight);
    const QStringList equipment = texts(id.equipment);
    QCOMPARE(equipment.size(), equipmentCaptions);
    if (equipmentShown) {
        // The grid keeps one empty row after the captioned ones.
        QCOMPARE(equipmentRows, equipmentCaptions + 1);
        QCOMPARE(equipment.first(), QString::fromUtf8(" Наличие датчика кислорода"));
        // Index 11 is the twelfth caption: the last one for the 12-caption groups, and the same
        // caption in the 15-caption lists.
        QCOMPARE(equipment.at(11), QString::fromUtf8(" Разрешение одновременного впрыска"));
        // Only the 15-caption lists have a last caption that differs from index 11, so only they
        // get this check.
        if (equipmentCaptions == 15)
            QCOMPARE(equipment.last(),
                     QString::fromUtf8(" Разрешение асинхронного впрыска при ускорении"));
    }
}

void TstEngineLayouts::detectedName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");

    // U+041C is the Cyrillic capital М, which the R83 and EURO2 Bosch names use.
    QTest::newRow("М1.5.4 R83") << QString::fromUtf8("\u041c1.5.4 R83") << 1;
    QTest::newRow("М1.5.4 EURO2") << QString::fromUtf8("\u041c1.5.4 EURO2") << 2;
    QTest::newRow("MP7.0 R83") << "MP7.0 R83" << 3;
    QTest::newRow("MP7.0 EURO2") << "MP7.0 EURO2" << 4;
    QTest::newRow("EURO2") << "Bosch 7.9.7 EURO2" << 5;
    QTest::newRow("EURO3") << "Bosch 7.9.7 EURO3" << 6;
    // Two detected names can lead to one family: EURO4 gives code 6, the same as EURO3.
    QTest::newRow("EURO4 selects the EURO3 family") << "Bosch 7.9.7 EURO4" << 6;
    QTest::newRow("Январь 5 R83") << QString::fromUtf8("Январь 5 R83") << 7;
    QTest::newRow("Январь 5 EURO2") << QString::fromUtf8("Январь 5 EURO2") << 8;
    // The vendor in brackets does not change the family; both spellings give 9.
    QTest::newRow("7.2 EURO2 Ителма") << QString::fromUtf8("Январь 7.2 EURO2 (Ителма)") << 9;
    QTest::newRow("7.2 EURO2 АВТЭЛ") << QString::fromUtf8("Январь 7.2 EURO2 (АВТЭЛ)") << 9;
    QTest::newRow("7.2 EURO3 Ителма") << QString::fromUtf8("Январь 7.2 EURO3 (Ителма)") << 10;
    QTest::newRow("7.2 EURO3 АВТЭЛ") << QString::fromUtf8("Январь 7.2 EURO3 (АВТЭЛ)") << 10;
    QTest::newRow("VS5.1 R83") << QString::fromUtf8("VS5.1 R83 (Ителма)") << 11;
    QTest::newRow("VS5.1 EURO2") << QString::fromUtf8("VS5.1 EURO2 (Ителма)") << 12;
    QTest::newRow("M73, Latin M") << QString::fromUtf8("M73 EURO3 (Ителма)") << 13;
    QTest::newRow("M73 АВТЭЛ") << QString::fromUtf8("M73 EURO3 (АВТЭЛ)") << 13;

    QTest::newRow("Latin M in a Cyrillic-М name") << "M1.5.4 R83" << 0;
    QTest::newRow("Cyrillic М in a Latin-M name") << QString::fromUtf8("\u041c73 EURO3 (Ителма)") << 0;
    QTest::newRow("empty label") << QString() << 0;
    QTest::newRow("trailing blank") << "Bosch 7.9.7 EURO3 " << 0;
    QTest::newRow("prefix only") << "Bosch 7.9.7" << 0;
    QTest::newRow("case differs") << "BOSCH 7.9.7 EURO3" << 0;
    QTest::newRow("body unit name") << QString::fromUtf8("Калина ЛЮКС") << 0;
}

void TstEngineLayouts::detectedName()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QCOMPARE(familyForDetectedName(text), code);
}

void TstEngineLayouts::everyDetectedNameReachesAFamily()
{
    // Each detected name must resolve to an existing family that opens the engine window or
    // nothing, and matching its own text must give back its code.
    for (const DetectedName &d : detectedNames()) {
        const FamilyInfo *f = familyInfo(d.code);
        QVERIFY2(f, d.text);
        QVERIFY(f->opens == FamilyWindow::Engine || f->opens == FamilyWindow::None);
        QCOMPARE(familyForDetectedName(QString::fromUtf8(d.text)), int32_t(d.code));
    }
}

// Every enabled radio button is tested by the dialog, each exactly once.
void TstEngineLayouts::choiceOrderCoversEveryButton()
{
    QList<int> withButton;
    // Collects, in catalogue order, the codes of families with a choice caption, that is, those
    // with a button.
    for (const FamilyInfo &f : engine::families()) {
        if (f.choiceCaption)
            withButton << f.code;
    }
    QList<int> order;
    for (EcuFamilyCode c : choiceButtonOrder())
        order << c;
    // Equality proves that the dialog's order lists every button exactly once, and that it matches
    // the catalogue's order.
    QCOMPARE(order, withButton);
    QCOMPARE(order, (QList<int>{1, 2, 5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 19}));
}

// ------------------------------------------------------------ ids for scripts

// morvane-cli --json names each value by its id: every row of every
// family has one a script can use as a key, no two rows of a list share
// one, and a caption means the same id wherever it appears.
void TstEngineLayouts::idsForScripts()
{
    // An id must start with a lowercase letter and contain only lowercase letters, digits and
    // underscores.
    static const QRegularExpression shape("^[a-z][a-z0-9_]*$");
    QHash<QString, QString> idOfCaption;
    // The lambda is generic so it can walk both layout rows and converter rows. `seen` is new for
    // each list, while `idOfCaption` spans all families. Keys are prefixed with the list kind, so
    // a live caption and a converter caption with the same text need not share an id.
    auto checkList = [&](const QString &where, const auto &rows, const QString &kind) {
        QSet<QString> seen;
        for (const auto &row : rows) {
            const QString at = where + ": " + row.captionText();
            QVERIFY2(row.id, qPrintable(at + " has no id"));
            const QString id = QString::fromLatin1(row.id);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(at + " -> " + id));
            QVERIFY2(!seen.contains(id), qPrintable(at + " repeats " + id));
            seen.insert(id);
            const QString key = kind + row.captionText();
            // value(key, id) falls back to the current id, so the first time a caption is seen it
            // passes, and every later sighting must match.
            QVERIFY2(idOfCaption.value(key, id) == id, qPrintable(at + ": " + id + " and " + idOfCaption.value(key)));
            idOfCaption.insert(key, id);
        }
    };
    for (const FamilyInfo &f : engine::families()) {
        const QString where = QString::fromUtf8(f.name);
        if (f.layout)
            checkList(where, f.layout->rows, "live");
        checkList(where + " converter", f.converterRows, "converter");
        // A failing QVERIFY2 returns only from the lambda, so this check stops the loop after the
        // first family with a failure.
        if (QTest::currentTestFailed())
            return;
    }
}

// The same quantity captioned otherwise by another family's units keeps
// its id, so a script reads it alike from every car.
void TstEngineLayouts::sharedParametersShareTheirId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("r83Row");
    QTest::addColumn<int>("e3Row");
    // The same id sits on different row numbers: rpm is R83 row 3 and E3 row 7.
    QTest::newRow("rpm") << "rpm" << 3 << 7;
    QTest::newRow("coolant") << "coolant_temp" << 0 << 2;
    QTest::newRow("throttle") << "throttle" << 2 << 6;
    QTest::newRow("speed") << "vehicle_speed" << 9 << 5;
    QTest::newRow("battery") << "battery_voltage" << 10 << 4;
    QTest::newRow("injection") << "injection_time" << 12 << 14;
    QTest::newRow("fuel rate") << "fuel_rate" << 15 << 32;
    QTest::newRow("idle flag") << "idle" << 18 << 37;
}

void TstEngineLayouts::sharedParametersShareTheirId()
{
    QFETCH(QString, id);
    QFETCH(int, r83Row);
    QFETCH(int, e3Row);
    QCOMPARE(QString::fromLatin1(LayoutR83().rows[r83Row].id), id);
    QCOMPARE(QString::fromLatin1(LayoutE3().rows[e3Row].id), id);
}

// Only static tables are read, so no GUI application is needed.
QTEST_GUILESS_MAIN(TstEngineLayouts)
#include "tst_engine_layouts.moc"
