// The "История" window on a history of its own, and the windowed program's
// detection writing the car it found into the history of its working
// folder.
#include "app/mainform.h"
#include "app/startup.h"
#include "detect/defineecu.h"
#include "history/historyform.h"
#include "history/journal.h"
#include "history/store.h"
#include "link/workers.h"
#include "support/program.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace history;

namespace {

// Counts days from one fixed base date at 10:00, so a higher day number is always a later visit;
// the ordering checks below depend on that.
QDateTime at(int day)
{
    return QDateTime(QDate(2026, 1, 1).addDays(day), QTime(10, 0));
}

// Builds a ten-minute visit. Its one RPM stat has a maximum of 900 + day, so any two visits on
// different days differ there. Day 40 gives 940 and day 1 gives 901, which the comparison test
// looks for.
Visit visitOf(const QString &uid, int day, const Identity &car, QList<CodeEvent> codes)
{
    Visit v;
    v.uid = uid;
    v.started = at(day);
    v.ended = at(day).addSecs(600);
    v.adapter = QStringLiteral("K-line");
    v.port = QStringLiteral("/dev/ttyUSB0");
    v.car = car;
    v.codes = std::move(codes);
    v.stats = {Stat{QStringLiteral("engine"), QStringLiteral("RPM"), 800, 900 + day, 850, 10}};
    return v;
}

// A clearing event carries an empty code and text. A read event carries the code and "<code>
// описание".
CodeEvent code(const QString &c, int day, bool clear = false)
{
    return CodeEvent{QStringLiteral("engine"), at(day), clear ? CodeEvent::Kind::Cleared : CodeEvent::Kind::Read,
                     clear ? QString() : c, clear ? QString() : c + QStringLiteral(" описание")};
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    Place m_place;

private slots:
    // Fixture shared by every test. The older car gets three visits (days 1, 40 and 45) and the
    // newer car gets one (day 50), all in a temporary history.db.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_place.file = m_dir.filePath(QStringLiteral("history.db"));
        Store s;
        QCOMPARE(s.open(m_place), Store::Opened::Ok);
        // The older VIN holds a control character and both quote kinds, to check how the table
        // shows them.
        const Identity older{QStringLiteral("XTA\x01OLD\"'"), {QStringLiteral("SN-OLD")}, QStringLiteral("ВАЗ-2110")};
        const Identity newer{QStringLiteral("XTANEW"), {QStringLiteral("SN-NEW")}, QStringLiteral("ВАЗ-2170")};
        QVERIFY(s.writeVisits({visitOf("o1", 1, older, {code("P0300", 1), code({}, 1, true)}),
                               visitOf("o2", 40, older, {code("P0300", 40), code("P0171", 40)}),
                               visitOf("n1", 50, newer, {code({}, 50)})}));
        // Opening for writing creates an empty report.pdf. gone.log is never created, so the test
        // can check that a missing file is not opened.
        QFile report(m_dir.filePath(QStringLiteral("report.pdf")));
        QVERIFY(report.open(QIODevice::WriteOnly));
        Visit withReport = visitOf("o3", 45, older, {});
        withReport.files = {FileRef{QStringLiteral("report"), report.fileName()},
                            FileRef{QStringLiteral("log"), m_dir.filePath(QStringLiteral("gone.log"))}};
        QVERIFY(s.writeVisit(withReport));
    }

    void listsSearchesAndShowsCodesAcrossVisits()
    {
        HistoryForm form;
        QVERIFY(form.openPlace(m_place));
        QCOMPARE(form.cars()->rowCount(), 2);
        QCOMPARE(form.cars()->item(0, 1)->text(), QStringLiteral("XTANEW")); // newest visit first
        // Shown safely: the control character as an escape.
        QCOMPARE(form.cars()->item(1, 1)->text(), QStringLiteral("XTA\\x01OLD\"'"));

        // The search matches the serial without regard to case. It narrows the list to the older
        // car, whose three visits are listed newest first: days 45, 40 and 1.
        form.search()->setText(QStringLiteral("sn-old"));
        QCOMPARE(form.cars()->rowCount(), 1);
        QCOMPARE(form.visits()->rowCount(), 3);
        // P0300, cleared at the first visit, came back at the second (the
        // third read no codes); a column a visit, oldest first.
        const QTableWidget *codes = form.codeHistory();
        QCOMPARE(codes->item(0, 0)->text(), QStringLiteral("P0300"));
        QCOMPARE(codes->item(0, 2)->text(), QStringLiteral("стёрт"));
        QCOMPARE(codes->item(0, 3)->text(), QStringLiteral("вернулся"));
        QCOMPARE(codes->item(1, 3)->text(), QStringLiteral("есть"));
        // Column 4 is the day-45 visit, which read no codes, so that cell has no item.
        QVERIFY(!codes->item(0, 4));
        form.visits()->selectRow(1); // newest first: the 40th day's visit
        QVERIFY(form.visitText()->toPlainText().contains(QStringLiteral("P0171")));
    }

    void comparesTwoVisitsAndOpensOnlyFilesThatAreThere()
    {
        HistoryForm form;
        QStringList opened;
        // Records the paths instead of opening them, so the test can check which files were passed
        // on.
        form.openFile = [&](const QString &path) { opened << path; };
        QVERIFY(form.openPlace(m_place));
        form.search()->setText(QStringLiteral("SN-OLD"));
        form.visits()->clearSelection();
        // MultiSelection lets the second selectRow add to the first instead of replacing it. The
        // comparison needs two visits selected.
        form.visits()->setSelectionMode(QAbstractItemView::MultiSelection);
        form.visits()->selectRow(1); // 40th day
        form.visits()->selectRow(2); // 1st day
        form.compareVisits();
        QVERIFY(form.comparison()->rowCount() > 0);
        bool statsDiffer = false;
        for (int r = 0; r < form.comparison()->rowCount(); ++r)
            if (form.comparison()->item(r, 0)->text().contains(QStringLiteral("RPM")))
                statsDiffer = form.comparison()->item(r, 1)->text() != form.comparison()->item(r, 2)->text();
        QVERIFY(statsDiffer);

        form.visits()->clearSelection();
        form.visits()->selectRow(0); // the 45th day's, with the report
        form.openVisitFile(QStringLiteral("report"));
        form.openVisitFile(QStringLiteral("log")); // its file is gone
        QCOMPARE(opened, QStringList{m_dir.filePath(QStringLiteral("report.pdf"))});
    }

    void deletesACarWithItsVisits()
    {
        HistoryForm form;
        QStringList asked;
        // Answers yes without a dialog and counts the questions, so the test can check that
        // exactly one confirmation was asked.
        form.confirm = [&](const QString &q) {
            asked << q;
            return true;
        };
        QVERIFY(form.openPlace(m_place));
        // Searching by VIN leaves only the newer car to delete.
        form.search()->setText(QStringLiteral("XTANEW"));
        form.deleteCar();
        QCOMPARE(asked.size(), 1);
        Store s;
        QCOMPARE(s.open(m_place), Store::Opened::Ok);
        // Looking up the car by VIN and by serial must both fail. The older car's three visits
        // remain out of the four written.
        QVERIFY(!s.car(QStringLiteral("XTANEW")));
        QVERIFY(!s.car(QStringLiteral("SN-NEW")));
        QCOMPARE(s.visitCount(), 3);
    }

    // The windowed program's detection leaves the car it found, its
    // configuration and its log in history.db of the working folder.
    void detectionWritesTheCar()
    {
        testing::SimulatedProgram program;
        QVERIFY(program.start());
        MainForm->SpeedButton1Click();
        QVERIFY(DetectionThread);
        // DetectionThread goes back to null when detection finishes. The wait allows up to 60
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!DetectionThread, 60000);
        // The serial and the working folder are read while the program is still running, before
        // stop().
        const QString serial = MainForm->Label12->text().trimmed();
        const QString folder = QDir::currentPath();
        program.stop(); // writes what the journal holds
        QVERIFY(!serial.isEmpty());
        Place here;
        here.file = folder + QStringLiteral("/history.db");
        Store s;
        QCOMPARE(s.open(here), Store::Opened::Ok);
        const std::optional<CarSummary> car = s.car(serial);
        QVERIFY(car);
        const std::optional<Visit> v = s.visit(s.visits(car->id).value(0).id);
        QVERIFY(v);
        QVERIFY(!v->configuration.isEmpty());
        QCOMPARE(v->files.value(0).kind, QStringLiteral("log"));
        QVERIFY(v->files.value(0).path.endsWith(QStringLiteral("LOG/define.log")));
        QVERIFY(v->ended.isValid());
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
