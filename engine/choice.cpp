/*
 * Builds the unit choice dialog and turns its choice into a configured window. Only the radio
 * buttons that carry a family code are kept as members and enabled. The Диагностика button stores
 * the first checked one's code in EcuFamily and accepts. Every close then passes through done,
 * FormClose and choiceRUN. choiceRUN looks the code up in the catalogue: an engine family has its
 * caption, property file, parameter lists, converter rows, stored sets, actuators and
 * identification rows copied into the ECU window, which is shown while the main window hides. Any
 * other known family has its identification rows set and is handed to OpenUnitWindow.
 */
#include "engine/choice.h"

#include "engine/catalogue.h"
#include "engine/ecuform.h"
#include "platform/stringgrid.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

// Starts null.
TChoiceECUBox *ChoiceECUBox = nullptr;

namespace {

const QColor GroupGrey(0xD0, 0xD0, 0xD0);
// A button in row r sits at y = 36 + 25·r, so row 12 lands at 336, just above the Диагностика
// buttons at y 358.
constexpr int RowStep = 25;
constexpr int FirstRow = 36;

// Every group has the same top (15) and height (393); auto-filled background is needed for the
// grey Window colour of its palette to be painted.
QGroupBox *makeGroup(QWidget *parent, const char *name, const char *title, int x, int w)
{
    auto *g = new QGroupBox(QString::fromUtf8(title), parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setGeometry(x, 15, w, 393);
    g->setAutoFillBackground(true);
    QPalette pal = g->palette();
    pal.setColor(QPalette::Window, GroupGrey);
    g->setPalette(pal);
    return g;
}

// Headings share y 18, above the first button row at 36.
void heading(QGroupBox *g, const char *text, int x)
{
    auto *l = new QLabel(QString::fromUtf8(text), g);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->move(x, 18);
}

// Buttons of units this program cannot diagnose carry no code and stay
// disabled; they show what the group would hold.
QRadioButton *radio(QGroupBox *g, const char *name, const char *caption, int x, int row, bool enabled)
{
    auto *b = new QRadioButton(QString::fromUtf8(caption), g);
    // The ГАЗ/УАЗ buttons pass nullptr and keep no object name.
    if (name)
        b->setObjectName(QString::fromLatin1(name));
    b->move(x, FirstRow + row * RowStep);
    b->setEnabled(enabled);
    return b;
}

// Sets the row count to rows. Rows past the captions get empty cells in both columns, so an
// equipment grid of n captions and n+1 rows ends in one empty row. Captioned rows show "---" until
// a value is read.
void fillCaptions(TStringGrid *grid, std::span<const char *const> captions, int rows)
{
    grid->SetRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const bool captioned = r < int(captions.size());
        grid->SetCell(0, r, captioned ? QString::fromUtf8(captions[r]) : QString());
        grid->SetCell(1, r, captioned ? QString::fromLatin1(engine::NoValueText) : QString());
    }
}

void configureIdentification(TECU &w, const engine::IdentificationRows &id)
{
    fillCaptions(w.StringGrid4, id.ecuPassport, int(id.ecuPassport.size()));
    w.StringGrid4->SetColWidth(0, engine::PassportColumnWidths[0]);
    w.StringGrid4->SetColWidth(1, engine::PassportColumnWidths[1]);
    // Visibility is set on every call, so switching to a family without these grids hides them
    // again.
    w.StringGrid5->setVisible(id.vehiclePassportShown);
    w.CarPassportFrame->setVisible(id.vehiclePassportShown);
    if (id.vehiclePassportShown) {
        fillCaptions(w.StringGrid5, id.vehiclePassport, int(id.vehiclePassport.size()));
        w.StringGrid5->SetColWidth(0, engine::PassportColumnWidths[0]);
        w.StringGrid5->SetColWidth(1, engine::PassportColumnWidths[1]);
    }
    w.StringGrid9->setVisible(id.equipmentShown);
    w.StaticText12->setVisible(id.equipmentShown);
    w.Shape10->setVisible(id.equipmentShown);
    if (id.equipmentShown) {
        // The default height is set before the row count, and the loop then sets every row's
        // height explicitly as well.
        w.StringGrid9->SetDefaultRowHeight(id.equipmentRowHeight);
        fillCaptions(w.StringGrid9, id.equipment, id.equipmentRowCount);
        for (int r = 0; r < id.equipmentRowCount; ++r)
            w.StringGrid9->setRowHeight(r, id.equipmentRowHeight);
        w.StringGrid9->SetColWidth(0, engine::EquipmentColumnWidths[0]);
        w.StringGrid9->SetColWidth(1, engine::EquipmentColumnWidths[1]);
    }
}

// The chosen index is applied only when the list is long enough, else nothing is selected. For
// example, the XY defaults 3 and 8 need at least 9 plottable names, and an empty actuator list
// gets index -1.
void fillList(QComboBox *c, const QStringList &items, int chosen)
{
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(chosen < items.size() ? chosen : -1);
}

void fillCheckList(QListWidget *l, const QStringList &items)
{
    l->clear();
    for (const QString &t : items) {
        auto *item = new QListWidgetItem(t, l);
        // Items are checkable and enabled but not selectable, and each starts unchecked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void configureEngineWindow(TECU &w, const engine::FamilyInfo &info)
{
    const engine::Layout &layout = *info.layout;
    // Rows are capped at TECU::kRows so the fixed ParamCaption and ParamScale arrays are not
    // indexed past their size. Only the first plottable rows of the layout feed the chart lists.
    const int rows = std::min(layout.rowCount(), TECU::kRows);
    const int plottable = std::min(layout.plottableCount(), rows);

    w.setWindowTitle(info.windowCaptionText());
    w.PropStorageFile = info.iniFileText();
    w.Family = info.code;

    QStringList all, plot;
    for (int r = 0; r < rows; ++r) {
        const engine::LayoutRow &row = layout.rows[r];
        w.ParamCaption[r] = row.captionText();
        all << row.shortNameText();
        if (r < plottable)
            plot << row.shortNameText();
    }

    // The lists are filled without their change handlers: the window's own
    // start applies every choice once it is shown.
    const QSignalBlocker b1(w.CheckParamList), b2(w.CheckParamList1), b3(w.ComboBox1),
        b4(w.ComboBox2), b5(w.ComboBox3), b6(w.ComboBox4), b7(w.ComboBox5), b8(w.ComboBox6);
    fillCheckList(w.CheckParamList, all);
    fillCheckList(w.CheckParamList1, plot);
    fillList(w.ComboBox2, plot, engine::XYVerticalDefaultItem);
    fillList(w.ComboBox3, plot, engine::XYHorizontalDefaultItem);

    // The converter grid gets exactly one row per catalogue row, each value reading "---".
    w.StringGrid2->SetRowCount(int(info.converterRows.size()));
    for (int r = 0; r < int(info.converterRows.size()); ++r) {
        w.StringGrid2->SetCell(0, r, info.converterRows[r].captionText());
        w.StringGrid2->SetCell(1, r, QString::fromLatin1(engine::NoValueText));
    }

    for (int s = 0; s < engine::PredefinedSetCount; ++s) {
        const engine::StoredSet set = layout.storedSet(s);
        // Each set is zero-filled first, so entries past the layout's set stay 0.
        w.ParamSet[s].fill(0);
        std::copy(set.begin(), set.end(), w.ParamSet[s].begin());
    }
    // Entries 9 and 10 are emptied on every configuration too.
    w.ParamSet[9].fill(0);
    w.ParamSet[10].fill(0);

    QStringList actuators;
    for (const engine::Actuator &a : info.actuators)
        actuators << QString::fromUtf8(a.caption);
    // Both actuator lists start on the first actuator.
    fillList(w.ComboBox1, actuators, 0);
    fillList(w.ComboBox6, actuators, 0);
    // Both tables come from the catalogue, padded with zeros up to 30 entries.
    w.ActuatorIds = info.actuatorIds();
    w.ActuatorValueItems = info.actuatorValueItems();

    for (int r = 0; r < rows; ++r)
        w.ParamScale[r] = layout.rows[r].scale;

    w.ComboList9->clear();
    w.ComboList10->clear();
    // ComboBox4 and ComboBox5 are still signal-blocked here, so resetting them to index 0 does not
    // run their handlers.
    w.ComboBox4->setCurrentIndex(0);
    w.ComboBox5->setCurrentIndex(0);
    w.StringGrid1->hide();
}

} // namespace

TChoiceECUBox::TChoiceECUBox(QWidget *parent) : QDialog(parent)
{
    setObjectName("ChoiceECUBox");
    setWindowTitle(" Выбор блока для диагностики");
    // A fixed-size dialog whose title bar has a system menu and a close box but no minimize or
    // maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(532, 423);
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    // The left group is wider than its nominal 353 so the longest equipment
    // names are not cut in this face; the right group keeps 129.
    GroupBox1 = makeGroup(this, "GroupBox1", " Группа ВАЗ ", 8, 381);
    heading(GroupBox1, "Двигатель", 12);
    heading(GroupBox1, "Оборудование", 168);
    // The heading x positions (12, 168) sit 4 px right of these button columns.
    constexpr int engineX = 8, equipX = 164;
    M154R83 = radio(GroupBox1, "M154R83", "Bosch М1.5.4 R83", engineX, 0, true);
    M154E2 = radio(GroupBox1, "M154E2", "Bosch М1.5.4 E2", engineX, 1, true);
    // Disabled buttons are not kept, so ButtonFor never returns them.
    radio(GroupBox1, "MP70E2", "Bosch МP 7.0 E2", engineX, 2, false);
    radio(GroupBox1, "MP70E3", "Bosch МP 7.0 E3", engineX, 3, false);
    M797E2 = radio(GroupBox1, "M797E2", "Bosch М7.9.7 E2", engineX, 4, true);
    M797E3 = radio(GroupBox1, "M797E3", "Bosch М7.9.7 E3", engineX, 5, true);
    J51R83 = radio(GroupBox1, "J51R83", "Январь 5.1 R83", engineX, 6, true);
    J51E2 = radio(GroupBox1, "J51E2", "Январь 5.1 E2", engineX, 7, true);
    J72E2 = radio(GroupBox1, "J72E2", "Январь 7.2 E2", engineX, 8, true);
    radio(GroupBox1, "J72E3", "Январь 7.2 E3", engineX, 9, false);
    VS51R83 = radio(GroupBox1, "VS51R83", "Ителма VS5.1 R83", engineX, 10, true);
    VS51E2 = radio(GroupBox1, "VS51E2", "Ителма VS5.1 E2", engineX, 11, true);
    M73E3 = radio(GroupBox1, "M73E3", "Ителма/Автел M73 E3", engineX, 12, true);
    radio(GroupBox1, "APS4", "АПС 4", equipX, 0, false);
    aps6 = radio(GroupBox1, "aps6", "АПС 6", equipX, 1, true);
    aps61 = radio(GroupBox1, "aps61", "АПС 6.1", equipX, 2, true);
    radio(GroupBox1, "EPPriora", "Электропакет Приора", equipX, 3, false);
    radio(GroupBox1, "EPKNorma", "Электропакет КАЛИНА НОРМА", equipX, 4, false);
    EPKLux = radio(GroupBox1, "EPKLux", "Электропакет КАЛИНА ЛЮКС", equipX, 5, true);
    radio(GroupBox1, "SAUO2110", "САУО 2110", equipX, 6, false);
    radio(GroupBox1, "SAUO2170", "САУО/САУКУ 2170", equipX, 7, false);
    radio(GroupBox1, "SAUOPanasonic", "САУО/САУКУ Panasonic", equipX, 8, false);
    radio(GroupBox1, "ABSBosch", "АБС Bosсh 5.3 и Bosсh 8.1", equipX, 9, false);
    radio(GroupBox1, "EMURKaluga", "ЭМУР Калуга/Махачкала", equipX, 10, false);
    radio(GroupBox1, "EMURMando", "ЭМУР MANDO", equipX, 11, false);
    radio(GroupBox1, "SNBP", "СНБП (подушки безопасности)", equipX, 12, false);
    // The buttons share GroupBox1 as their parent, so Qt's auto-exclusivity keeps only one
    // checked, starting with M1.5.4 R83.
    M154R83->setChecked(true);
    Button1 = new QPushButton(QString::fromUtf8("Диагностика "), GroupBox1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 358, 365, 27);
    connect(Button1, &QPushButton::clicked, this, &TChoiceECUBox::Button1Click);

    GroupBox2 = makeGroup(this, "GroupBox2", " Группа ГАЗ, УАЗ ", 395, 129);
    heading(GroupBox2, "Двигатель", 10);
    const char *const gaz[] = {"Микас 7.1", "Микас 7.6", "Микас 10.3", "Микас 11", "Микас 11ET",
                               "Микас 11CR", "ME 17.9.7"};
    int row = 0;
    for (const char *caption : gaz)
        radio(GroupBox2, nullptr, caption, 8, row++, false);
    auto *equipment = new QLabel(QString::fromUtf8("Оборудование"), GroupBox2);
    QFont bold = equipment->font();
    bold.setBold(true);
    equipment->setFont(bold);
    // With 7 engine rows the label lands at 36 + 25·7 + 4 = 215, and the two ABS buttons take rows
    // 8 and 9 (y 236 and 261).
    equipment->move(10, FirstRow + row * RowStep + 4);
    row += 1;
    for (const char *caption : {"АБС Bosсh 5.3", "АБС Bosсh 8.0"})
        radio(GroupBox2, nullptr, caption, 8, row++, false);
    auto *gazButton = new QPushButton(QString::fromUtf8("Диагностика "), GroupBox2);
    gazButton->setObjectName("Button2");
    gazButton->setGeometry(8, 358, 113, 27);
}

// Only the 13 codes with enabled buttons map to one; MP70R83, MP70E2 and J72E3 give nullptr, so
// Button1Click passes over them.
QRadioButton *TChoiceECUBox::ButtonFor(int32_t code) const
{
    switch (code) {
    case engine::M154R83: return M154R83;
    case engine::M154E2: return M154E2;
    case engine::M797E2: return M797E2;
    case engine::M797E3: return M797E3;
    case engine::J51R83: return J51R83;
    case engine::J51E2: return J51E2;
    case engine::J72E2: return J72E2;
    case engine::VS51R83: return VS51R83;
    case engine::VS51E2: return VS51E2;
    case engine::M73E3: return M73E3;
    case engine::aps6: return aps6;
    case engine::aps61: return aps61;
    case engine::EPKLux: return EPKLux;
    default: return nullptr;
    }
}

void TChoiceECUBox::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TChoiceECUBox::FormShow()
{
    // Reset on each showing, so a close without the button leaves the code 0.
    EcuFamily = 0;
}

void TChoiceECUBox::Button1Click()
{
    // The first checked button in the catalogue's order wins; if none in that order is checked,
    // the dialog stays open.
    for (engine::EcuFamilyCode code : engine::choiceButtonOrder()) {
        QRadioButton *b = ButtonFor(code);
        if (b && b->isChecked()) {
            EcuFamily = code;
            accept();
            return;
        }
    }
}

void TChoiceECUBox::done(int r)
{
    // The base call closes the dialog first, and choiceRUN then runs after both accept and reject.
    QDialog::done(r);
    FormClose();
}

void TChoiceECUBox::FormClose()
{
    choiceRUN();
}

void TChoiceECUBox::choiceRUN()
{
    // Nothing happens until the ECU window exists.
    if (!ECU)
        return;
    // Set before the catalogue lookup, so any non-zero code sets it, even one the catalogue does
    // not know.
    if (EcuFamily != 0)
        ECU->PropStorageActive = true;
    const engine::FamilyInfo *info = engine::familyInfo(EcuFamily);
    // An unknown code configures nothing further.
    if (!info)
        return;
    // An Engine entry without a layout falls through to the non-engine path below.
    if (info->opens == engine::FamilyWindow::Engine && info->layout) {
        configureEngineWindow(*ECU, *info);
        configureIdentification(*ECU, info->identification);
        ECU->show();
        if (ECU->HomeWindow)
            ECU->HomeWindow->hide();
        return;
    }
    // A non-engine family still has its identification rows laid into the ECU window's grids.
    configureIdentification(*ECU, info->identification);
    // The unit window is opened only for a family that names one and when the callback has been
    // set.
    if (info->opens != engine::FamilyWindow::None && OpenUnitWindow)
        OpenUnitWindow(EcuFamily);
}
