// The diagnosis reports of the unit windows, made after sessions against
// simulated units and read back as text: what was read is in them, what
// was not is said to be missing.
#include "app/optioncfg.h"
#include "app/startup.h"
#include "body/epluks.h"
#include "body/epluxthread.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/ecuthread.h"
#include "engine/errorspage.h"
#include "engine/report.h"
#include "immo/immoform.h"
#include "immo/immosession.h"
#include "link/workers.h"
#include "platform/reportpdf.h"
#include "platform/stringgrid.h"
#include "support/child.h"
#include "support/fixtures.h"
#include "support/program.h"

#include <QStandardPaths>
#include <QtTest>

namespace {

const char *kUnit = R"(
unit 10 "Engine"
  wake 0..1000
  p2 25
  model J51E2
  codes 18 00 FF 00 = 58
  code 01 71 E0
  code 01 35 A0
  clear 14 00 00 = 54 00 00
end
)";

const char *kLiveOnly = R"(
unit 10 "Engine"
  wake 0..1000
  p2 25
  model J51E2
end
)";

int seen(const sim::Vehicle &v, const char *hex)
{
    int n = 0;
    for (const sim::RequestRecord &r : v.requestLog())
        n += r.data == QByteArray::fromHex(hex);
    return n;
}

// The report's text with every run of blanks and line ends as one blank,
// so a caption wrapped in its cell still reads as one.
QString pdfText(const QString &path)
{
    testing::Child p;
    if (!p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")})
        || !p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
    testing::SimulatedProgram m_program;

    void start(int page)
    {
        ECU->SetPage(page);
        QVERIFY(ECU_Thread::Start(ComPort, ECU, ChoiceECUBox->EcuFamily));
    }
    void stop()
    {
        if (EcuSession)
            ECU->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!EcuSession, 10000);
    }
    // Writes the report and checks it is a PDF; its text when pdftotext is
    // at hand.
    template <class Window>
    QString report(const Window *w)
    {
        const QString path = platform::ReportFileName(QDateTime::currentDateTime());
        [&] {
            QVERIFY(w->WriteReport(path));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.read(5) == "%PDF-");
        }();
        return QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ? QString() : pdfText(path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_program.start());
    }
    void cleanupTestCase()
    {
        m_program.stop();
    }
    void init()
    {
        // A fresh window: its passport grids back to "---".
        ChoiceECUBox->EcuFamily = engine::J51E2;
        ChoiceECUBox->choiceRUN();
        QTRY_VERIFY(ECU->isVisible());
    }
    void cleanup()
    {
        stop();
        if (Aps6Session)
            APS6->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!Aps6Session, 15000);
        APS6->close();
        QVERIFY2(m_program.boxes.texts().isEmpty(), qPrintable(m_program.boxes.texts().join(QLatin1Char('\n'))));
    }

    void captionsLoseTheirUnit_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::newRow("unit at the end") << " Скорость вращения двигателя (об/мин)" << "Скорость вращения двигателя"
                                         << "об/мин";
        QTest::newRow("no unit") << " Коэффициент коррекции СО" << "Коэффициент коррекции СО" << "";
        QTest::newRow("brackets inside are no unit") << " Датчик (1) положения" << "Датчик (1) положения" << "";
    }
    void captionsLoseTheirUnit()
    {
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        const engine::ReportParam p = engine::SplitUnit(caption, QStringLiteral("1"));
        QCOMPARE(p.caption, name);
        QCOMPARE(p.unit, unit);
        QCOMPARE(p.value, QStringLiteral("1"));
    }

    // A whole session: the passports, the codes, a clearing, the live data
    // and the charts, then the report of all of it.
    void reportOfAWholeSession()
    {
        m_program.link.reset(kUnit);
        m_program.link.settings.requestInterval = 100;
        start(TECU::PassportPage);
        QTRY_VERIFY_WITH_TIMEOUT(ECU->StringGrid4->Cell(1, 0) != QLatin1String(engine::NoValueText), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "21a3") >= 1 && seen(m_program.car(), "1a80") >= 2, 8000);
        ECU->PageControl2->setCurrentIndex(TECU::ErrorsPage);
        QTRY_VERIFY_WITH_TIMEOUT(ECU->StringGrid3->Cell(0, 0) == QLatin1String("P0171"), 5000);
        ECU->errors().Button2Click();
        QTRY_COMPARE_WITH_TIMEOUT(seen(m_program.car(), "140000"), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(ECU->StringGrid3->Cell(0, 0), QString::fromUtf8(engine::NoCodesText), 3000);
        ECU->PageControl2->setCurrentIndex(TECU::GraphPage);
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "2101") >= 10, 8000);
        stop();

        const engine::ReportContent c = ECU->GatherReport();
        QVERIFY(!c.unitPassport.isEmpty());
        QVERIFY(!c.params.isEmpty());
        QVERIFY(!c.charts.empty());
        QVERIFY(c.stats && c.stats->requests > 10 && c.stats->answers > 0 && c.stats->passes > 0);
        QCOMPARE(c.afterClearing.size(), 1);

        const QString text = report(ECU);
        if (text.isEmpty())
            QSKIP("pdftotext is not installed");
        QStringList expected;
        for (const engine::ReportLine &l : c.unitPassport + c.vehiclePassport)
            expected << l.caption << l.value;
        for (const engine::ReportParam &p : c.params)
            expected << p.caption;
        for (const engine::HistoryChart &ch : c.charts)
            expected << ch.title;
        expected << "P0171 Система слишком бедная" << "P0135 Обрыв нагревателя датчика кислорода"
                 << "sim, K-line адаптер" << "После сброса в" << "Ошибок нет" << "Статистика обмена" << "Без ответа:" << ECU->windowTitle();
        for (const QString &e : expected)
            QVERIFY2(text.contains(e.simplified()), qPrintable(e));
        for (const char *read : {"Паспорт блока не прочитан", "Коды неисправностей не прочитаны",
                                 "Параметры не прочитаны", "Коды после сброса не прочитаны"})
            QVERIFY2(!text.contains(QString::fromUtf8(read)), read);
    }

    // A session on the table page alone reads neither the passports nor
    // the codes: the report is still made and says so. Its charts come
    // from the values the table showed.
    void reportOfASessionWithoutCodesOrPassport()
    {
        m_program.link.reset(kLiveOnly);
        m_program.link.settings.requestInterval = 100;
        start(TECU::TablePage);
        QTRY_VERIFY_WITH_TIMEOUT(seen(m_program.car(), "2101") >= 3, 5000);
        stop();
        const QString text = report(ECU);
        if (text.isEmpty())
            QSKIP("pdftotext is not installed");
        for (const char *said : {"Графики за последние", "Определение конфигурации не выполнялось", "Паспорт блока не прочитан",
                                 "Паспорт автомобиля не прочитан", "Коды неисправностей не прочитаны",
                                 "Параметры на момент отчёта", "Запросов:"})
            QVERIFY2(text.contains(QString::fromUtf8(said)), said);
    }

    // The report's charts keep the session's last minutes and break where
    // a pass brought no value for the row.
    void historyChartsKeepTheLastMinutes()
    {
        const engine::Layout &layout = engine::LayoutE2();
        engine::LiveHistory h;
        engine::LiveValues v;
        const double last = engine::LiveHistory::kKeptSeconds + 60;
        for (int t = 0; t <= int(last); t += 10) {
            v[0].number = t;
            v[3].number = t == int(last) - 20 ? std::nullopt : std::optional<double>(800);
            h.add(t, v, layout.rowCount());
        }
        const int rows[] = {3, 0, layout.rowCount() - 1, 299};
        const std::vector<engine::HistoryChart> charts = h.charts(layout, rows);
        QCOMPARE(int(charts.size()), 2); // the hex code and a row past the layout cannot be plotted
        QCOMPARE(charts[0].title, layout.rows[3].captionText().trimmed());
        QCOMPARE(charts[0].from, last - engine::LiveHistory::kKeptSeconds);
        QCOMPARE(charts[0].to, last);
        QCOMPARE(charts[1].points.front().value, last - engine::LiveHistory::kKeptSeconds);
        const auto &rpm = charts[0].points;
        QCOMPARE(int(rpm.size()), int(engine::LiveHistory::kKeptSeconds / 10));
        QVERIFY(!rpm.front().joined);
        QCOMPARE(rpm[rpm.size() - 2].t, last - 10);
        QVERIFY(!rpm[rpm.size() - 2].joined); // after the pass without a value
        QVERIFY(rpm.back().joined);
        QCOMPARE(engine::spanText(h.span()), QStringLiteral("5 мин"));
        // A pace faster than any page keeps the last passes, not more.
        for (size_t i = 1; i <= engine::LiveHistory::kMaxPasses + 10; ++i)
            h.add(last + 0.01 * double(i), v, layout.rowCount());
        QCOMPARE(h.span(), 0.01 * double(engine::LiveHistory::kMaxPasses - 1));
        QCOMPARE(engine::spanText(80), QStringLiteral("1 мин 20 с"));
    }

    // The body unit's report: its identification, its state and the grids
    // of its window.
    void bodyReport()
    {
        ECU->close();
        m_program.link.reset();
        EPLux->Open();
        EPLux->SpeedButton1Click();
        QVERIFY(LuxSession);
        QTRY_COMPARE_WITH_TIMEOUT(EPLux->StringGrid1->Cell(1, 0), QStringLiteral("111865120104"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(EPLux->StringGrid2->Cell(1, 23) != QStringLiteral("---"), 10000);
        EPLux->SpeedButton2Click();
        QTRY_VERIFY_WITH_TIMEOUT(!LuxSession, 15000);
        const QString text = report(EPLux);
        EPLux->hide();
        if (text.isEmpty())
            QSKIP("pdftotext is not installed");
        for (const QString &said : {QStringLiteral("Отчёт о диагностике электропакета"), EPLux->windowTitle(),
                                    EPLux->StringGrid1->Cell(0, 0), QStringLiteral("111865120104"),
                                    EPLux->StringGrid2->Cell(0, 23), EPLux->StringGrid2->Cell(1, 23),
                                    EPLux->StaticText2->text(), QStringLiteral("Порт / адаптер: sim")})
            QVERIFY2(text.contains(said.simplified()), qPrintable(said));
    }

    // The immobilizer window's report: its identification, codes and state
    // under the window's own headings.
    void immobilizerReport()
    {
        ECU->close();
        m_program.link.reset(testing::vehicleFile("aps6"));
        APS6->Open();
        APS6->SpeedButton1Click();
        QVERIFY(Aps6Session);
        QTRY_COMPARE_WITH_TIMEOUT(APS6->StringGrid2->Cell(0, 0), QStringLiteral(" 6002"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!APS6->StringGrid4->Cell(0, 0).isEmpty(), 10000);
        const QString text = report(APS6);
        if (text.isEmpty())
            QSKIP("pdftotext is not installed");
        for (const QString &said : {APS6->StringGrid1->Cell(0, 0), APS6->StringGrid1->Cell(1, 0),
                                    QStringLiteral("Накопленные ошибки 6002 Нет транспондера в замке зажигания 6013"),
                                    QStringLiteral("Текущие ошибки Нет ошибок"), APS6->StringGrid4->Cell(0, 0),
                                    QStringLiteral("Порт / адаптер: sim")})
            QVERIFY2(text.contains(said.simplified()), qPrintable(said));
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
