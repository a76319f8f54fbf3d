// The choice dialog and the engine window's table page: what a family code
// configures, the set chooser and the user set, the drawn highlight, the
// session buttons, and the per-family property file with damaged contents.
#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "body/epluks.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/codetables.h"
#include "engine/decode_actuator.h"
#include "engine/ecuform.h"
#include "engine/propstorage.h"
#include "engine/tablepage.h"
#include "immo/immoform.h"
#include "link/workers.h"
#include "platform/msgbox.h"
#include "platform/stringgrid.h"
#include "support/programlink.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace engine;

namespace {

// A session stand-in: runs until asked to stop.
class IdleWorker : public testing::LeasingWorker {
public:
    // Checks Terminated every 5 ms, so a stop request ends this worker within about one sleep and
    // it never holds the link past the request.
    void run() override
    {
        while (!Terminated())
            msleep(5);
    }
};

// A session stand-in that ends `lingerMs` after it is asked to stop.
class LingeringWorker : public testing::LeasingWorker {
public:
    explicit LingeringWorker(int lingerMs) : m_lingerMs(lingerMs) {}
    // Keeps the link as long as no stop is asked; once Terminated() turns true it sleeps
    // m_lingerMs more. That lets a test hold a worker that was already asked to stop but has not
    // ended yet.
    void run() override
    {
        while (!Terminated())
            msleep(5);
        msleep(m_lingerMs);
    }

private:
    // Fixed at construction; 0 makes the worker end as promptly as IdleWorker.
    const int m_lingerMs;
};

// Opens a family's window without the dialog's buttons. The family must be stored before
// choiceRUN, since choiceRUN acts on EcuFamily as it finds it.
void open(int32_t family)
{
    ChoiceECUBox->EcuFamily = family;
    ChoiceECUBox->choiceRUN();
}

// Collects one column top to bottom over RowCount() rows, so an empty grid gives an empty list and
// the result compares with a whole expected column.
QStringList gridColumn(const TStringGrid *g, int col)
{
    QStringList out;
    for (int r = 0; r < g->RowCount(); ++r)
        out << g->Cell(col, r);
    return out;
}

// Maps row indices to their captions in the given order, so a comparison checks the order of the
// rows as well as which rows they are.
QStringList captionsOf(const TECU &w, const QList<int> &rows)
{
    QStringList out;
    for (int r : rows)
        out << w.ParamCaption[r];
    return out;
}

// Sets the check state directly instead of clicking. The tests rely on the window reacting to the
// state change itself, for example by rewriting ComboList10.
void check(QListWidget *list, int item, bool on)
{
    list->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Grabs the viewport anew on each call, so the colour is what is painted now. It samples x pixels
// in from the cell's left edge, at its vertical centre.
QColor cellColour(TStringGrid *g, int row, int col, int x)
{
    const QImage img = g->viewport()->grab().toImage();
    const QRect r = g->visualRect(g->model()->index(row, col));
    return img.pixelColor(r.left() + x, r.center().y());
}

} // namespace

// Each test gets freshly created windows (init) and a fresh INI folder inside one temporary
// directory, which is the working directory for the whole run.
class TestEngineWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Restored in cleanupTestCase so the process leaves its working directory as it found it.
    QString m_oldCwd;

private slots:
    // The relative paths "INI/..." and the settings file land in the temporary directory only
    // because it becomes the working directory here. The hook answers 0 to every message box, so
    // no box waits for a click.
    void initTestCase()
    {
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        platform::setMessageHook([](const QString &, const QString &, platform::MsgIcon) { return 0; });
    }
    // Removing the hook before the directory change returns message boxes to normal for anything
    // that runs after the tests.
    void cleanupTestCase()
    {
        platform::setMessageHook({});
        QDir::setCurrent(m_oldCwd);
    }
    // Removing INI keeps stored choices from one test out of the next. The settings file is
    // written before the windows are created, and the windows are created anew for every test.
    void init()
    {
        QDir("INI").removeRecursively();
        QDir().mkpath("INI");
        // Closing the engine window shows the main window; with a settings
        // file it does not offer the first-run dialog.
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{}, nullptr));
        CreateAllWindows(ComPort);
    }
    // Closing the window first runs its own close path, which writes the property file, before all
    // windows are destroyed.
    void cleanup()
    {
        if (ECU && ECU->isVisible())
            ECU->close();
        DestroyAllWindows();
    }

    // What each family code puts into the window: what the catalogue says
    // of it, for every family that opens this window.
    void familyConfiguration_data()
    {
        // One row per catalogue family whose window is the engine window; families that open other
        // windows are left out.
        QTest::addColumn<int>("family");
        for (const FamilyInfo &f : families())
            if (f.opens == FamilyWindow::Engine)
                QTest::newRow(f.name) << int(f.code);
    }
    // The expected counts come from the catalogue before the window opens, so the window is
    // checked against the catalogue and not against itself.
    void familyConfiguration()
    {
        QFETCH(int, family);
        const FamilyInfo *info = familyInfo(family);
        QVERIFY(info && info->layout);
        const int rows = info->layout->rowCount();
        const int plottable = info->layout->plottableCount();
        const int converterRows = int(info->converterRows.size());
        MainForm->show();
        open(family);
        QVERIFY(ECU->isVisible());
        QVERIFY(!MainForm->isVisible());
        QVERIFY(ECU->PropStorageActive);
        QCOMPARE(ECU->windowTitle(), info->windowCaptionText());
        QCOMPARE(ECU->PropStorageFile, info->iniFileText());
        QCOMPARE(ECU->CheckParamList->count(), rows);
        QCOMPARE(ECU->CheckParamList1->count(), plottable);
        QCOMPARE(ECU->ComboBox2->count(), plottable);
        QCOMPARE(ECU->ComboBox3->count(), plottable);
        QCOMPARE(ECU->ComboBox2->currentIndex(), XYVerticalDefaultItem);
        QCOMPARE(ECU->ComboBox3->currentIndex(), XYHorizontalDefaultItem);
        QCOMPARE(ECU->StringGrid2->RowCount(), converterRows);
        // Before any data arrives, every converter row shows "---" in column 1.
        QCOMPARE(gridColumn(ECU->StringGrid2, 1), QStringList(converterRows, "---"));
        QCOMPARE(ECU->ParamCaption[rows - 1], info->layout->rows[rows - 1].captionText());
        QCOMPARE(ECU->ParamValue[0], QString("---"));
        // A stored set holds its row count first and then the rows. std::equal walks the
        // catalogue's set and requires the window's copy to start with the same values.
        for (int s = 0; s < PredefinedSetCount; ++s) {
            const StoredSet set = info->layout->storedSet(s);
            QVERIFY(std::equal(set.begin(), set.end(), ECU->ParamSet[s].begin()));
        }
        // The user set, slot 10, starts empty: a count of 0.
        QCOMPARE(ECU->ParamSet[10][0], 0);
        QCOMPARE(ECU->ComboBox1->count(), int(info->actuators.size()));
        QCOMPARE(ECU->ComboBox6->count(), int(info->actuators.size()));
        QVERIFY(ECU->ActuatorIds == info->actuatorIds());
        // The window opens on "Набор параметров 1": its rows in set order.
        const StoredSet first = info->layout->storedSet(0);
        // The slice skips the count at first[0] and takes exactly first[0] rows after it. For a
        // set {4, 22, 30, 8, 14} that is captions 22, 30, 8 and 14.
        QCOMPARE(gridColumn(ECU->StringGrid1, 0),
                 captionsOf(*ECU, QList<int>(first.begin() + 1, first.begin() + 1 + first[0])));
        QVERIFY(ECU->StringGrid1->isVisible());
    }

    // Double-clicking the detection label picks the family from the label text. Here that family
    // is 6, and the window title and property file are those of family 6's window.
    void detectedEuro4OpensTheEuro3Window()
    {
        MainForm->show();
        MainForm->Label11->setText("Bosch 7.9.7 EURO4");
        MainForm->Label11DblClick();
        QCOMPARE(ChoiceECUBox->EcuFamily, 6);
        QVERIFY(ECU->isVisible());
        QCOMPARE(ECU->windowTitle(), QString(" Диагностика ЭБУ Bosch M7.9.7 E3(E4)"));
        QCOMPARE(ECU->PropStorageFile, QString("INI/m797e3.ini"));
    }

    // A row with empty text expects the ids table to answer 0 at that index. An index past the
    // combo box's items still has to read as 0 rather than some other family's id.
    void actuatorIdentifiers_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("id");
        QTest::newRow("R83 idle position") << 1 << 7 << "Желаемое положение регулятора ХХ" << 0x41;
        QTest::newRow("R83 CO, the last") << 1 << 9 << "Коэффициент коррекции СО" << 0x61;
        QTest::newRow("R83 past the list") << 1 << 10 << "" << 0;
        QTest::newRow("E2 idle speed") << 8 << 12 << "Желаемые обороты ХХ" << 0x42;
        QTest::newRow("M797 ignition 2 before 3") << 5 << 5 << "Зажигание 2" << 0x07;
        QTest::newRow("E3 canister purge") << 13 << 14 << "Клапан продувки адсорбера" << 0x43;
        QTest::newRow("E3 last table entry") << 6 << 29 << "" << 0;
    }
    // The choice is applied only for a real item. setCurrentIndex with an index past the list
    // would leave no item chosen instead of testing the lookup.
    void actuatorIdentifiers()
    {
        QFETCH(int, family);
        QFETCH(int, item);
        QFETCH(QString, text);
        QFETCH(int, id);
        open(family);
        QCOMPARE(ECU->ComboBox1->itemText(item), text);
        QCOMPARE(int(ECU->ActuatorIds[item]), id);
        if (!text.isEmpty()) {
            ECU->ComboBox1->setCurrentIndex(item);
            ECU->ApplyActuatorChoice();
            QCOMPARE(int(ECU->CurrentActuator), id);
        }
    }

    // Closing the dialog in each way it can close.
    void choiceDialog_data()
    {
        QTest::addColumn<QString>("button"); // empty: the close box
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("engineWindow");
        QTest::addColumn<bool>("storage");
        QTest::addColumn<bool>("unitWindow"); // an immobilizer or body window opens instead
        // The close box leaves family 0, so no window opens and the main window stays shown.
        QTest::newRow("close box") << "" << 0 << false << false << false;
        QTest::newRow("J72E2") << "J72E2" << 9 << true << true << false;
        QTest::newRow("M73E3") << "M73E3" << 13 << true << true << false;
        QTest::newRow("aps6") << "aps6" << 15 << false << true << true;
        QTest::newRow("EPKLux") << "EPKLux" << 19 << false << true << true;
    }
    // Each row ends the dialog one way and then checks which single window is visible and whether
    // property storage became active.
    void choiceDialog()
    {
        QFETCH(QString, button);
        QFETCH(int, family);
        QFETCH(bool, engineWindow);
        QFETCH(bool, storage);
        QFETCH(bool, unitWindow);
        MainForm->show();
        ChoiceECUBox->EcuFamily = 7; // left from an earlier choice
        ChoiceECUBox->show();
        QCOMPARE(ChoiceECUBox->EcuFamily, 0);
        if (button.isEmpty()) {
            ChoiceECUBox->close();
        } else {
            auto *b = ChoiceECUBox->findChild<QRadioButton *>(button);
            QVERIFY(b && b->isEnabled());
            b->setChecked(true);
            QTest::mouseClick(ChoiceECUBox->Button1, Qt::LeftButton);
        }
        QVERIFY(!ChoiceECUBox->isVisible());
        QCOMPARE(ChoiceECUBox->EcuFamily, family);
        QCOMPARE(ECU->isVisible(), engineWindow);
        QCOMPARE(MainForm->isVisible(), !engineWindow && !unitWindow);
        QCOMPARE(ECU->PropStorageActive, storage);
        QCOMPARE(APS6->isVisible(), family == 15);
        QCOMPARE(EPLux->isVisible(), family == 19);
        // Closing a unit window must bring the main window back, just as closing the engine window
        // does.
        for (QWidget *w : {static_cast<QWidget *>(APS6), static_cast<QWidget *>(EPLux)}) {
            if (w->isVisible()) {
                w->close();
                QVERIFY(MainForm->isVisible());
            }
        }
    }

    // Uses the dialog as created in init, with no choice made yet, so M154R83 is the initial
    // default.
    void choiceDialogButtons()
    {
        // Exactly one button of the left group is chosen, the right group
        // is disabled throughout.
        QVERIFY(ChoiceECUBox->M154R83->isChecked());
        // Checking another button must clear M154R83, which makes the left group exclusive.
        ChoiceECUBox->M797E2->setChecked(true);
        QVERIFY(!ChoiceECUBox->M154R83->isChecked());
        for (auto *b : ChoiceECUBox->GroupBox2->findChildren<QRadioButton *>())
            QVERIFY(!b->isEnabled());
        // Every family in the dialog's button order has a button, and its caption is the
        // catalogue's choiceCaption for that family.
        for (EcuFamilyCode code : choiceButtonOrder()) {
            QRadioButton *b = ChoiceECUBox->ButtonFor(code);
            QVERIFY(b);
            QCOMPARE(b->text(), QString::fromUtf8(familyInfo(code)->choiceCaption));
        }
    }

    // In the set chooser, index 9 is the editable user set. Its rows are held in ParamSet[10] and
    // written as text into ComboList10, count first, each value followed by a comma.
    void userSetEditing()
    {
        open(M154R83);
        // While a predefined set is shown, the check list cannot be edited.
        QVERIFY(!ECU->CheckParamList->isEnabled());
        ECU->ComboBox4->setCurrentIndex(9);
        // The user set is still empty, so the grid is hidden rather than shown with no rows.
        QVERIFY(ECU->StringGrid1->isHidden());
        QVERIFY(ECU->CheckParamList->isEnabled());
        QVERIFY(ECU->Button6->isEnabled() && ECU->Button7->isEnabled());

        // Checked in the order 5, 2, 9. The text becomes "3,5,2,9,", the count and then the rows
        // in click order, and the grid follows that same order.
        for (int item : {5, 2, 9})
            check(ECU->CheckParamList, item, true);
        QCOMPARE(ECU->ComboList10->text(), QString("3,5,2,9,"));
        QCOMPARE(gridColumn(ECU->StringGrid1, 0), captionsOf(*ECU, {5, 2, 9}));
        QVERIFY(!ECU->StringGrid1->isHidden());

        // Unchecking row 2 removes only that row and keeps the order of the others: "2,5,9,".
        check(ECU->CheckParamList, 2, false);
        QCOMPARE(ECU->ComboList10->text(), QString("2,5,9,"));
        QCOMPARE(gridColumn(ECU->StringGrid1, 0), captionsOf(*ECU, {5, 9}));

        // Button6 replaces the click order with all 34 layout rows in layout order, so the text
        // starts "34,0,1,2,".
        QTest::mouseClick(ECU->Button6, Qt::LeftButton);
        QCOMPARE(ECU->ParamSet[10][0], 34);
        QCOMPARE(ECU->StringGrid1->RowCount(), 34);
        QVERIFY(ECU->ComboList10->text().startsWith("34,0,1,2,"));

        // Button7 clears the text to empty, not to "0,", sets the count to 0, hides the grid and
        // unchecks every item.
        QTest::mouseClick(ECU->Button7, Qt::LeftButton);
        QCOMPARE(ECU->ComboList10->text(), QString());
        QCOMPARE(ECU->ParamSet[10][0], 0);
        QVERIFY(ECU->StringGrid1->isHidden());
        for (int i = 0; i < ECU->CheckParamList->count(); ++i)
            QCOMPARE(ECU->CheckParamList->item(i)->checkState(), Qt::Unchecked);

        // A predefined set shows its rows and cannot be edited.
        ECU->ComboBox4->setCurrentIndex(5); // Набор параметров 6: 22, 30, 8, 14
        QCOMPARE(gridColumn(ECU->StringGrid1, 0), captionsOf(*ECU, {22, 30, 8, 14}));
        QVERIFY(!ECU->CheckParamList->isEnabled());
        QVERIFY(!ECU->Button6->isEnabled() && !ECU->Button7->isEnabled());
        QCOMPARE(ECU->CheckParamList->item(30)->checkState(), Qt::Checked);
        QCOMPARE(ECU->CheckParamList->item(0)->checkState(), Qt::Unchecked);
    }

    // Row r gets the value r*10, so row 25 reads "250". RefreshView writes column 1 in set order:
    // 25, 32, 8, 17, 9, 10 give "250", "320", "80", "170", "90", "100".
    void refreshViewWritesTheChosenRows()
    {
        open(M154E2);
        ECU->ComboBox4->setCurrentIndex(5); // 25, 32, 8, 17, 9, 10
        for (int r = 0; r < 36; ++r)
            ECU->ParamValue[r] = QString::number(r * 10);
        ECU->RefreshView();
        QCOMPARE(gridColumn(ECU->StringGrid1, 1), QStringList({"250", "320", "80", "170", "90", "100"}));
        // Other pages leave the table as it was.
        ECU->PageControl2->setCurrentIndex(TECU::ErrorsPage);
        QCOMPARE(ECU->CurrentTab(), 2);
        ECU->ParamValue[25] = "да";
        ECU->RefreshView();
        QCOMPARE(ECU->StringGrid1->Cell(1, 0), QString("250"));
    }

    void highlightOnlyAfterFocus()
    {
        open(M154R83);
        ECU->setWindowState(Qt::WindowNoState);
        QApplication::setActiveWindow(ECU);
        QVERIFY(QTest::qWaitForWindowActive(ECU));
        TStringGrid *g = ECU->StringGrid1;
        // Choosing row 1 from code, before the grid has ever had focus, leaves the row in plain
        // grey with no highlight, and TableFocusSeen stays 0.
        g->SetRow(1);
        const QColor grey(0xD0, 0xD0, 0xD0);
        QCOMPARE(cellColour(g, 1, 0, 266), grey);
        QCOMPARE(TableFocusSeen, 0);

        // The click lands at the centre of row 2's first cell. That gives the grid focus and moves
        // the row to 2, so only that row turns yellow and row 1 keeps the grey.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(2, 0)).center());
        QTRY_VERIFY(g->hasFocus());
        QCOMPARE(g->Row(), 2);
        QCOMPARE(cellColour(g, 2, 0, 266), QColor(Qt::yellow));
        QCOMPARE(cellColour(g, 1, 0, 266), grey);
        QCOMPARE(TableFocusSeen, 1);
        // The digits of the selected row turn yellow as well; the others
        // stay lime on black.
        const QImage img = g->viewport()->grab().toImage();
        // Searches every pixel of column 1 of a row for one exact ink colour. Any one matching
        // pixel counts, so the test does not depend on where the digits fall.
        auto hasInk = [&](int row, QColor ink) {
            const QRect r = g->visualRect(g->model()->index(row, 1));
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    if (img.pixelColor(x, y) == ink)
                        return true;
            return false;
        };
        QVERIFY(hasInk(2, Qt::yellow));
        QVERIFY(hasInk(1, QColor(0, 255, 0)));

        // "Убрать ВСЕ" forgets the focus until the grid has it again.
        ECU->ComboBox4->setCurrentIndex(9);
        ECU->PageControl2->setFocus();
        ECU->table().Button7Click();
        QCOMPARE(TableFocusSeen, 0);
    }

    void sessionButtonsAndClose()
    {
        MainForm->show();
        open(J51E2);
        int starts = 0;
        // Replaces the real session start with a counter. Returning true reports a start that
        // succeeded.
        ECU->StartSession = [&] {
            ++starts;
            return true;
        };
        // Item 6 gives actuator id 0x09 for this family. The press moves the chosen mode into a
        // pending request (ActuatorPending 1) and resets ActuatorMode to 0.
        ECU->ComboBox1->setCurrentIndex(6);
        ECU->ActuatorMode = 2;
        QTest::mouseClick(ECU->SpeedButton1, Qt::LeftButton);
        QCOMPARE(starts, 1);
        QCOMPARE(ECU->ActuatorPending.load(), 1);
        QCOMPARE(ECU->ActuatorMode.load(), 0);
        QCOMPARE(int(ECU->CurrentActuator), 0x09);
        // Held from the press: a second press starts nothing.
        QVERIFY(!ECU->SpeedButton1->isEnabled());
        QTest::mouseClick(ECU->SpeedButton1, Qt::LeftButton);
        QCOMPARE(starts, 1);

        // Never a second worker on the link.
        ECU->SessionEnded();
        EcuSession = platform::startWorker<IdleWorker>();
        QTest::mouseClick(ECU->SpeedButton1, Qt::LeftButton);
        QCOMPARE(starts, 1);

        ECU->SpeedButton2->setEnabled(true);
        ECU->close();
        // Asked to stop: it may already have ended (a finished thread no
        // longer reports the request) and wait for its deletion.
        QVERIFY(EcuSession.isNull() || EcuSession->Terminated() || EcuSession->isFinished());
        QTRY_VERIFY(EcuSession.isNull());
        QVERIFY(!ECU->isVisible());
        QVERIFY(MainForm->isVisible());
        // Closing writes the family's property file.
        QVERIFY(QFile::exists("INI/j51e2.ini"));
    }

    // The start button beside another worker on the link: refused at once
    // and said while that worker goes on; when it was asked to stop, the
    // start waits for it to be gone, without holding the UI thread, and no
    // longer than a worker may take to stop.
    void startBesideAnotherWorker_data()
    {
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<int>("lingerMs");
        QTest::addColumn<bool>("starts");
        QTest::newRow("running") << false << 0 << false;
        QTest::newRow("ending") << true << 300 << true;
        QTest::newRow("ending too slowly") << true << kWorkerStopMs + 700 << false;
    }
    void startBesideAnotherWorker()
    {
        QFETCH(bool, stopping);
        QFETCH(int, lingerMs);
        QFETCH(bool, starts);
        open(J51E2);
        int started = 0;
        ECU->StartSession = [&] {
            ++started;
            return true;
        };
        EcuSession = platform::startWorker<LingeringWorker>(lingerMs);
        // Only the "ending" rows ask the worker to stop before the press.
        if (stopping)
            EcuSession->Terminate();
        // No start may happen inside the click, even when the worker has been asked to stop. The
        // wait after the click runs while the UI thread keeps processing events.
        QTest::mouseClick(ECU->SpeedButton1, Qt::LeftButton);
        QCOMPARE(started, 0);
        QVERIFY(EcuSession && !EcuSession->Gone());
        // Ends either when the start happens or when the button comes back after a refusal. The
        // limit, twice kWorkerStopMs, leaves room past the longest wait the window allows.
        QTRY_VERIFY_WITH_TIMEOUT(started == 1 || ECU->SpeedButton1->isEnabled(), 2 * kWorkerStopMs);
        QCOMPARE(started, int(starts));
        // A start leaves the status text empty; a refusal shows kLinkBusy.
        QCOMPARE(ECU->StatusPanel[1]->text(), starts ? QString() : kLinkBusy);
        // Stops whatever worker is left and waits for its deletion, so the next test finds the
        // link free.
        if (EcuSession)
            EcuSession->Terminate();
        QTRY_VERIFY_WITH_TIMEOUT(EcuSession.isNull(), 2 * kWorkerStopMs);
    }

    // A unit window opened from the main window while the session of the
    // window just closed still ends opens once that session is gone; beside
    // a worker that goes on, it is refused and said, as is detection.
    void unitWindowWaitsForTheLink()
    {
        // The label text chooses the unit window that the double click opens.
        MainForm->show();
        MainForm->Label17->setText(QStringLiteral("АПС6"));
        // The worker has been asked to stop but keeps the link for 300 ms more. The unit window
        // must not appear at the double click, only after the worker is gone.
        EcuSession = platform::startWorker<LingeringWorker>(300);
        EcuSession->Terminate();
        MainForm->Label17DblClick();
        QVERIFY(!APS6->isVisible());
        QTRY_VERIFY(APS6->isVisible());
        QVERIFY(EcuSession.isNull() || EcuSession->Gone());
        APS6->close();

        // A worker that goes on: the choice dialog stays hidden and the status says kLinkBusy.
        EcuSession = platform::startWorker<IdleWorker>();
        MainForm->SpeedButton2Click();
        QVERIFY(!ChoiceECUBox->isVisible());
        QCOMPARE(MainForm->StatusPanel[1]->text(), kLinkBusy);
        // Clearing the status makes the next check show that detection wrote kLinkBusy itself,
        // rather than finding the text left over from the dialog.
        MainForm->StatusPanel[1]->clear();
        MainForm->SpeedButton1Click();
        QVERIFY(!DetectionThread);
        QCOMPARE(MainForm->StatusPanel[1]->text(), kLinkBusy);
        EcuSession->Terminate();
        QTRY_VERIFY(EcuSession.isNull());
    }

    // At the restored size 1024 x 612 no text of the pages is cut, for any
    // family: every list entry stands whole in its list, a check-list entry
    // wraps rather than running out of view, a state label holds the
    // longest state, every trouble-code description fits beside the errors
    // grid's scroll bar, and the blocks stay inside the window.
    void textsAreWholeAtTheDesignSize()
    {
        // The width of the combo box's text field as the style lays it out. It is narrower than
        // the widget, because the arrow takes part of it.
        auto room = [](QComboBox *c) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        };
        // The widget's right edge must lie left of its parent's width, so no part of it is
        // clipped.
        auto insideItsPage = [](QWidget *w) { return w->geometry().right() < w->parentWidget()->width(); };
        for (const FamilyInfo &f : families()) {
            // Families opening other windows, or having no layout, have no table or graph page to
            // measure.
            if (f.opens != FamilyWindow::Engine || !f.layout)
                continue;
            open(f.code);
            ECU->setWindowState(Qt::WindowNoState);
            ECU->resize(1024, 612);
            const struct {
                int page;
                QListWidget *list;
                QLabel *state;
            } pages[] = {{TECU::TablePage, ECU->CheckParamList, ECU->Label3},
                         {TECU::GraphPage, ECU->CheckParamList1, ECU->Label4}};
            for (const auto &p : pages) {
                ECU->PageControl2->setCurrentIndex(p.page);
                // Lets the resize and the page switch lay the page out before anything is
                // measured.
                QApplication::processEvents();
                // A horizontal scroll bar maximum of 0 means no list entry is wider than the
                // list's view.
                QCOMPARE(p.list->horizontalScrollBar()->maximum(), 0);
                QVERIFY(QFontMetrics(p.state->font()).horizontalAdvance(QString::fromUtf8(SwitchedOffText))
                        <= p.state->contentsRect().width());
            }
            for (QComboBox *c : {ECU->ComboBox1, ECU->ComboBox2, ECU->ComboBox3, ECU->ComboBox6})
                for (int i = 0; i < c->count(); ++i)
                    QVERIFY2(c->fontMetrics().horizontalAdvance(c->itemText(i)) <= room(c), qPrintable(c->itemText(i)));
            QVERIFY(insideItsPage(ECU->ActuatorFrame2));
            ECU->close();
        }

        open(M797E3);
        ECU->setWindowState(Qt::WindowNoState);
        ECU->resize(1024, 612);
        ECU->PageControl2->setCurrentIndex(TECU::ErrorsPage);
        QApplication::processEvents();
        TStringGrid *g = ECU->StringGrid3;
        // The room for descriptions is the viewport width less the code column and one pixel. The
        // viewport already excludes a vertical scroll bar while one is shown.
        const int texts = g->viewport()->width() - g->columnWidth(0) - 1;
        // Both code tables are measured in the one errors grid of this family's window.
        for (std::span<const CodeText> table : {CodeTableR83E2(), CodeTableM797()})
            for (const CodeText &row : table)
                QVERIFY2(g->fontMetrics().horizontalAdvance(QString::fromUtf8(row.description)) <= texts,
                         row.description);
        QVERIFY(insideItsPage(ECU->Button12));
    }

    // Changes the user set, an actuator, a graph axis, the page and the geometry, then closes so
    // that all of them are written to m797e3.ini.
    void storedChoicesComeBack()
    {
        open(M797E3);
        ECU->setWindowState(Qt::WindowNoState);
        ECU->setGeometry(40, 50, 900, 560);
        ECU->ComboBox4->setCurrentIndex(9);
        for (int item : {60, 3, 61})
            check(ECU->CheckParamList, item, true);
        ECU->ComboBox1->setCurrentIndex(16);
        ECU->ComboBox2->setCurrentIndex(7);
        ECU->PageControl2->setCurrentIndex(TECU::PassportPage);
        ECU->close();

        // Another family in between must not see these choices.
        open(M154R83);
        QCOMPARE(ECU->ComboBox4->currentIndex(), 0);
        QCOMPARE(ECU->ParamSet[10][0], 0);
        ECU->close();

        open(M797E3);
        QCOMPARE(ECU->ComboBox4->currentIndex(), 9);
        // The user set comes back in click order, 60, 3, 61, with its count in front.
        QCOMPARE(ECU->ComboList10->text(), QString("3,60,3,61,"));
        QCOMPARE(ECU->ParamSet[10][0], 3);
        QCOMPARE(gridColumn(ECU->StringGrid1, 0), captionsOf(*ECU, {60, 3, 61}));
        QCOMPARE(ECU->CheckParamList->item(61)->checkState(), Qt::Checked);
        QCOMPARE(ECU->ComboBox1->currentIndex(), 16);
        QCOMPARE(ECU->ComboBox2->currentIndex(), 7);
        QCOMPARE(ECU->PageControl2->currentIndex(), int(TECU::PassportPage));
        QCOMPARE(ECU->CurrentTab(), int(TECU::PassportPage));
        QVERIFY(!ECU->isMaximized());
        QCOMPARE(ECU->geometry(), QRect(40, 50, 900, 560));

        QSettings ini("INI/m797e3.ini", QSettings::IniFormat);
        // The file holds exactly 16 keys, so a key added to or dropped from what the window stores
        // fails here.
        QCOMPARE(ini.allKeys().size(), 16);
    }

    // Each damaged value falls back on its own; the rest of the file holds.
    void corruptFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // The count disagrees with the rows that follow it. Each such mismatch, whether too few or
        // too many, rejects the whole user set.
        QTest::newRow("count too small") << "ComboList10/Caption" << "2,5,2,9,";
        QTest::newRow("count too large") << "ComboList10/Caption" << "300,1,2,";
        QTest::newRow("row twice") << "ComboList10/Caption" << "3,5,5,9,";
        // This family's layout has 34 rows, so row 34 lies one past the last.
        QTest::newRow("row outside the layout") << "ComboList10/Caption" << "2,5,34,";
        QTest::newRow("negative row") << "ComboList10/Caption" << "1,-1,";
        QTest::newRow("not a number") << "ComboList10/Caption" << "2,5,x,";
        QTest::newRow("very long") << "ComboList10/Caption" << "1," + QString(600, '1') + ",";
        QTest::newRow("graph set of nine") << "ComboList9/Caption" << "9,0,1,2,3,4,5,6,7,8,";
        // Row 33 is one of the table's rows, yet the test expects a graph set holding it to be
        // refused.
        QTest::newRow("graph set, table row") << "ComboList9/Caption" << "1,33,";
        QTest::newRow("list index too large") << "ComboBox4/ItemIndex" << "10";
        QTest::newRow("list index negative") << "ComboBox1/ItemIndex" << "-1";
        QTest::newRow("hidden page") << "PageControl2/TabIndex" << "5";
        QTest::newRow("page name unknown") << "PageControl2/ActivePage" << "TabSheet9";
        QTest::newRow("page and name disagree") << "PageControl2/ActivePage" << "TabSheet2";
        QTest::newRow("off every screen") << "ECU/Left" << "-40000";
        QTest::newRow("no size") << "ECU/Width" << "0";
        QTest::newRow("minimized") << "ECU/WindowState" << "1";
    }
    // Saves a known state first: user set {4}, actuator item 3, the errors page (index 2) and
    // geometry 30, 40, 800 by 500.
    void corruptFile()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        open(M154R83);
        ECU->setWindowState(Qt::WindowNoState);
        ECU->setGeometry(30, 40, 800, 500);
        ECU->ComboBox4->setCurrentIndex(9);
        check(ECU->CheckParamList, 4, true);
        ECU->ComboBox1->setCurrentIndex(3);
        ECU->PageControl2->setCurrentIndex(TECU::ErrorsPage);
        ECU->close();
        {
            QSettings ini("INI/m154r83.ini", QSettings::IniFormat);
            ini.setValue(key, value);
        }
        open(M154R83);
        const bool setDamaged = key == "ComboList10/Caption";
        // A damaged user set comes back empty with the grid hidden. Any other damaged key leaves
        // "1,4," and its count of 1.
        QCOMPARE(ECU->ComboList10->text(), setDamaged ? QString() : QString("1,4,"));
        QCOMPARE(ECU->ParamSet[10][0], setDamaged ? 0 : 1);
        QCOMPARE(ECU->StringGrid1->isHidden(), setDamaged);
        // The graph set was never chosen, so it stays empty on every row.
        QCOMPARE(ECU->ComboList9->text(), QString());
        QCOMPARE(ECU->ParamSet[9][0], 0);
        QCOMPARE(ECU->ComboBox4->currentIndex(), key.startsWith("ComboBox4") ? 0 : 9);
        QCOMPARE(ECU->ComboBox1->currentIndex(), key.startsWith("ComboBox1") ? 0 : 3);
        QCOMPARE(ECU->PageControl2->currentIndex(), key.startsWith("PageControl2") ? 0 : 2);
        QCOMPARE(ECU->CurrentTab(), ECU->PageControl2->currentIndex());
        const QRect avail = ECU->screen()->availableGeometry();
        if (key == "ECU/WindowState") {
            // Minimized with the main window hidden would show nothing.
            QVERIFY(ECU->isMaximized());
        } else if (key.startsWith("ECU")) {
            QVERIFY(!ECU->isMaximized());
            QCOMPARE(ECU->geometry().size(), QSize(1024, 612));
            QVERIFY(avail.contains(ECU->geometry().center()));
        } else {
            QCOMPARE(ECU->geometry(), QRect(30, 40, 800, 500));
        }
    }

    // The file is filled with bytes that make no sensible INI content. Opening must still show the
    // window with every default: set 1, an empty user set, and the grid showing the 7 rows of the
    // first set.
    void unreadableFileKeepsTheDefaults()
    {
        QFile f("INI/m154e2.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x00\xff[[[\n=\x01", 9).repeated(50));
        f.close();
        open(M154E2);
        QVERIFY(ECU->isVisible());
        QCOMPARE(ECU->ComboBox4->currentIndex(), 0);
        QCOMPARE(ECU->ComboList10->text(), QString());
        QCOMPARE(ECU->StringGrid1->RowCount(), 7);
        ECU->close();
        // Closing writes a sound file in its place.
        open(M154E2);
        QCOMPARE(ECU->ComboBox4->currentIndex(), 0);
    }
};

// Creates the application and runs every test slot in declaration order, with init and cleanup
// around each one.
QTEST_MAIN(TestEngineWindow)
#include "tst_engine_window.moc"
