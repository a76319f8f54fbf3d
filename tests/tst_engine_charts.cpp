// The engine window's charts: they plot the decoded numbers that the table
// shows as texts, the strip charts' moving time axis, bounded display lists,
// flag steps, zoom, pause, the graph-page set and its eight-chart limit, the
// XY chart's axes and bound, the digit readouts' separator, the pages
// growing with the window, and status panels that never cut their text.
#include "app/mainform.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/chartaxis.h"
#include "engine/choice.h"
#include "engine/decode_live.h"
#include "engine/ecuform.h"
#include "engine/stripchart.h"
#include "engine/tablestats.h"
#include "engine/xychart.h"
#include "platform/msgbox.h"
#include "platform/statuspanel.h"
#include "platform/stringgrid.h"
#include "sim/enginemodel.h"
#include "support/fixtures.h"

#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace engine;
using Kind = TStripChart::ItemKind;

namespace {

void open(int32_t family)
{
    ChoiceECUBox->EcuFamily = family;
    ChoiceECUBox->choiceRUN();
}

// The graph page of a restored 1024 x 612 window, showing predefined set s.
void graphPage(int set)
{
    ECU->setWindowState(Qt::WindowNoState);
    ECU->resize(1024, 612);
    ECU->PageControl2->setCurrentIndex(TECU::GraphPage);
    ECU->ComboBox5->setCurrentIndex(set);
    QApplication::processEvents();
}

// The number a text of these tests stands for, as the decoder hands it over
// beside the text: "да" 1, "нет" 0, none for a text that is no number.
std::optional<double> numberOf(const QString &text)
{
    if (text == FlagText(true) || text == FlagText(false))
        return text == FlagText(true) ? 1.0 : 0.0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// One live update as the session delivers it: values, then the redraw.
void update(const QList<QPair<int, QString>> &values, double period = 0.2)
{
    for (const auto &[row, text] : values) {
        ECU->ParamValue[size_t(row)] = text;
        ECU->ParamNumber[size_t(row)] = numberOf(text);
    }
    ECU->SamplePeriod = period;
    ECU->RefreshView();
}

QList<int> shownPanels()
{
    QList<int> out;
    for (int k = 0; k < TECU::GraphPanels; ++k)
        if (!ECU->Panel[k]->isHidden())
            out << k + 1;
    return out;
}

// The lowest image row holding the ink, -1 when none does.
int lowestInk(const QImage &img, QColor ink)
{
    for (int y = img.height() - 1; y >= 0; --y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == ink)
                return y;
    return -1;
}

} // namespace

class TestEngineCharts : public QObject {
    Q_OBJECT
    testing::WorkingFolder m_folder;
    testing::MessageLog m_boxes;

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.enter());
        m_boxes.install();
    }
    void cleanupTestCase()
    {
        m_boxes.uninstall();
        m_folder.leave();
    }
    void init()
    {
        m_folder.clean();
        QDir().mkpath("INI");
        QVERIFY(writeOptionCfg(kCfgFileName, KeptSettings{}, nullptr));
        m_boxes.clear();
        CreateAllWindows(ComPort);
    }
    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
        if (ECU && ECU->isVisible())
            ECU->close();
        DestroyAllWindows();
    }

    void axisTicks_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("step");
        QTest::addColumn<QList<double>>("ticks");
        QTest::newRow("flag") << -0.1 << 1.1 << 1.0 << QList<double>{0, 1};
        QTest::newRow("CO correction") << -0.5 << 0.5 << 0.2 << QList<double>{-0.4, -0.2, 0, 0.2, 0.4};
        QTest::newRow("coolant") << -40.0 << 160.0 << 40.0 << QList<double>{-40, 0, 40, 80, 120, 160};
        QTest::newRow("hours") << 0.0 << 6553.5 << 1500.0 << QList<double>{0, 1500, 3000, 4500, 6000};
        QTest::newRow("no step") << 0.0 << 10.0 << 0.0 << QList<double>{};
        QTest::newRow("far too many") << 0.0 << 1e9 << 1.0 << QList<double>{};
    }
    void axisTicks()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, step);
        QFETCH(QList<double>, ticks);
        const std::vector<double> got = AxisTicks(low, high, step);
        QCOMPARE(int(got.size()), ticks.size());
        for (int i = 0; i < ticks.size(); ++i)
            QVERIFY2(std::fabs(got[size_t(i)] - ticks[i]) < 1e-9, qPrintable(QString::number(got[size_t(i)])));
    }

    // A decoded record as the session hands it over: each panel plots the
    // number its readout shows as text, in the user's locale.
    void chartsPlotTheShownValues()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        open(M154R83);
        graphPage(2); // rows 1, 14, 12, 13, 3, 7, 8: fractions and whole numbers
        const QByteArray rec = sim::engineLiveRecord(sim::EngineFamily::M154R83, sim::engineStateAt(22.0));
        RespBytes resp{};
        std::copy(rec.begin(), rec.end(), resp.begin());
        LiveValues values;
        ECU->ShowLiveValues(values, DecodeLiveRecord(M154R83, resp, values));
        const auto set = ECU->ParamSet[2];
        for (int k = 0; k < set[0]; ++k) {
            const int r = set[k + 1];
            const TStripChart *g = ECU->Graph[k];
            const TStripChart::Item &mark = g->ItemAt(g->ItemCount() - 1);
            QCOMPARE(mark.kind, Kind::Mark);
            QCOMPARE(ECU->Parametr[k]->text(), values[size_t(r)].text);
            bool ok = false;
            QVERIFY2(mark.y == QLocale().toDouble(ECU->Parametr[k]->text(), &ok) && ok,
                     qPrintable(QStringLiteral("row %1: %2 plotted at %3").arg(r).arg(values[size_t(r)].text).arg(mark.y)));
        }
    }

    // At 200 ms the time axis spans 22 s: the newest point is drawn at the
    // left edge and leaves the right edge 110 updates later; the list stays
    // within its bound however long the session runs.
    void pointsCrossTheChart()
    {
        open(M154R83);
        graphPage(0); // rows 18, 2, 3, 4, 14, 5, 0
        TStripChart *g = ECU->Graph[2];
        QCOMPARE(g->TimeLow(), -22.0);
        QCOMPARE(g->TimeHigh(), 0.0);
        QCOMPARE(g->ItemCount(), 1); // the pen move
        double first = 0;
        for (int n = 1; n <= 300; ++n) {
            update({{3, QString::number(800 + n)}});
            const TStripChart::Item &last = g->ItemAt(g->ItemCount() - 1);
            QCOMPARE(last.kind, Kind::Mark);
            QCOMPARE(last.x, g->TimeLow());
            QCOMPARE(last.y, 800.0 + n);
            QVERIFY(g->ItemCount() <= 240);
            if (n == 1)
                first = last.x;
            if (n == 111) // 110 updates after its own: at the right edge
                QVERIFY(std::fabs(first - g->TimeHigh()) < 1e-6);
            if (n == 112)
                QVERIFY(first > g->TimeHigh() + 0.1);
        }
        QCOMPARE(g->ItemCount(), 239);
        QCOMPARE(g->ItemAt(0).kind, Kind::Move);
        QCOMPARE(ECU->Parametr[2]->text(), QString("1100"));
        QVERIFY(std::fabs(g->TimeHigh() - g->TimeLow() - 22.0) < 1e-6);
        // The window's next start begins the charts and readouts afresh.
        ECU->close();
        open(M154R83);
        QCOMPARE(g->TimeLow(), -22.0);
        QCOMPARE(g->ItemCount(), 1);
        QCOMPARE(ECU->Parametr[2]->text(), QString("---"));
    }

    void zoomNarrowsTheSpan()
    {
        open(M154R83);
        graphPage(0);
        auto spans = [] {
            QList<double> out;
            for (TStripChart *g : ECU->Graph)
                out << std::round((g->TimeHigh() - g->TimeLow()) * 1000) / 1000;
            return out;
        };
        for (int i = 1; i <= 6; ++i)
            QTest::mouseClick(ECU->SpeedButton5, Qt::LeftButton);
        QCOMPARE(spans(), QList<double>(8, 12.0));
        QCOMPARE(ZoomSteps, 5);
        QCOMPARE(ECU->Graph[0]->TimeLow(), -22.0); // new points still appear at the left edge
        QTest::mouseClick(ECU->SpeedButton6, Qt::LeftButton);
        QCOMPARE(spans(), QList<double>(8, 14.0));
        for (int i = 0; i < 5; ++i)
            QTest::mouseClick(ECU->SpeedButton6, Qt::LeftButton);
        QCOMPARE(spans(), QList<double>(8, 22.0));
        QCOMPARE(ZoomSteps, 0);
    }

    void flagIsDrawnAsSteps()
    {
        open(M154R83);
        graphPage(0); // panel 1: row 18, a flag
        TStripChart *g = ECU->Graph[0];
        QCOMPARE(g->ValueLow(), -0.1);
        QCOMPARE(g->ValueHigh(), 1.1);
        update({{18, "нет"}});
        const double x1 = g->TimeLow();
        update({{18, "да"}});
        const double x2 = g->TimeLow();
        const int n = g->ItemCount();
        // Up at the old point's time, along to the new point, its mark.
        QCOMPARE(g->ItemAt(n - 3).kind, Kind::Line);
        QVERIFY(std::fabs(g->ItemAt(n - 3).x - x1) < 1e-9);
        QCOMPARE(g->ItemAt(n - 3).y, 1.0);
        QCOMPARE(g->ItemAt(n - 2).kind, Kind::Line);
        QCOMPARE(g->ItemAt(n - 2).x, x2);
        QCOMPARE(g->ItemAt(n - 1).kind, Kind::Mark);
        QCOMPARE(g->ItemAt(n - 4).y, 0.0); // the mark of "нет"
        for (int i = 0; i < 200; ++i)
            update({{18, i % 2 ? "да" : "нет"}});
        QCOMPARE(g->ItemCount(), 358);
    }

    // A value beyond its chart's range runs along the edge it left by,
    // inside the frame, so the curve stays readable.
    void valueOutOfRangeRunsAlongTheEdge_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("top");
        QTest::newRow("above") << 250.0 << true;
        QTest::newRow("far above") << 1e300 << true;
        QTest::newRow("below") << -30.0 << false;
    }
    void valueOutOfRangeRunsAlongTheEdge()
    {
        QFETCH(double, value);
        QFETCH(bool, top);
        TStripChart g;
        g.resize(300, 90);
        g.SetTimeAxis(-10, 0);
        g.SetValueAxis(0, 100, 20, 0);
        g.MoveTo(-10, 50);
        for (int i = 1; i <= 10; ++i)
            g.LineTo(-10 + i, value);
        const QImage img = g.grab().toImage();
        const QRect inside = g.PlotArea().adjusted(1, 1, -1, -1);
        const int y = top ? inside.top() : inside.bottom();
        int lit = 0;
        for (int x = inside.left(); x <= inside.right(); ++x)
            lit += img.pixelColor(x, y) == QColor(0, 255, 0);
        QVERIFY2(lit > inside.width() * 3 / 4, qPrintable(QString::number(lit)));
    }

    void pauseFreezesCurvesAndReadouts()
    {
        open(M154R83);
        graphPage(0);
        update({{3, "900"}});
        TStripChart *g = ECU->Graph[2];
        const int items = g->ItemCount();
        const double low = g->TimeLow();
        QTest::mouseClick(ECU->SpeedButton4, Qt::LeftButton);
        for (int i = 0; i < 5; ++i)
            update({{3, "3000"}});
        QCOMPARE(g->ItemCount(), items);
        QCOMPARE(g->TimeLow(), low);
        QCOMPARE(ECU->Parametr[2]->text(), QString("900"));
        QTest::mouseClick(ECU->SpeedButton3, Qt::LeftButton);
        update({{3, "3100"}});
        QCOMPARE(g->ItemCount(), items + 2);
        QVERIFY(std::fabs(g->TimeLow() - (low - 0.2)) < 1e-9);
        QCOMPARE(ECU->Parametr[2]->text(), QString("3100"));
    }

    // A value that cannot be plotted leaves a gap; its text still shows.
    void unplottableValueIsSkipped()
    {
        open(M154R83);
        graphPage(0);
        TStripChart *g = ECU->Graph[2];
        update({{3, "900"}});
        const int items = g->ItemCount();
        update({{3, ""}});
        update({{3, "0A1F"}});
        QCOMPARE(g->ItemCount(), items);
        QCOMPARE(ECU->Parametr[2]->text(), QString("0A1F"));
        update({{3, "950"}});
        QCOMPARE(g->ItemAt(items).kind, Kind::Move);
        QCOMPARE(g->ItemAt(items).y, 950.0);

        ECU->PageControl2->setCurrentIndex(TECU::TablePage);
        ECU->Chart1->ClearSeries();
        update({{3, "2000"}, {8, "нет данных"}});
        update({{3, ""}, {8, "10"}});
        QCOMPARE(ECU->Series1->Count(), 0);
        update({{3, "2000"}, {8, "10"}});
        QCOMPARE(ECU->Series1->Count(), 1);
    }

    void setSixShowsFourPanels()
    {
        open(M154R83);
        graphPage(5);
        QCOMPARE(shownPanels(), QList<int>({1, 2, 3, 4}));
        const int rows[] = {22, 30, 8, 14};
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(ECU->ParText[k]->text(), ECU->ParamCaption[size_t(rows[k])]);
            QCOMPARE(ECU->CheckParamList1->item(rows[k])->checkState(), Qt::Checked);
        }
        QCOMPARE(ECU->Graph[2]->ValueLow(), -20.0);
        QCOMPARE(ECU->Graph[2]->ValueHigh(), 60.0);
        QVERIFY(!ECU->CheckParamList1->isEnabled());
        QVERIFY(!ECU->Button10->isEnabled());
    }

    void xyDefaultsOfR83()
    {
        open(M154R83);
        QCOMPARE(ECU->ComboBox2->currentText(), QString("Скорость вращения двиг."));
        QCOMPARE(ECU->ComboBox3->currentText(), QString("Угол опережения зажигания"));
        QCOMPARE(ECU->Chart1->LeftAxis().Minimum, 0.0);
        QCOMPARE(ECU->Chart1->LeftAxis().Maximum, 10000.0);
        QCOMPARE(ECU->Chart1->BottomAxis().Minimum, -20.0);
        QCOMPARE(ECU->Chart1->BottomAxis().Maximum, 60.0);
        ECU->PageControl2->setCurrentIndex(TECU::TablePage);
        update({{3, "2400"}, {8, "15"}});
        update({{3, "900"}, {8, "-5"}});
        QCOMPARE(ECU->Series1->Count(), 2);
        QCOMPARE(ECU->Series1->Point(0), QPointF(-5, 900)); // sorted by x
        QCOMPARE(ECU->Series1->Point(1), QPointF(15, 2400));
        // Another choice starts the plot afresh.
        ECU->ComboBox2->setCurrentIndex(0);
        QCOMPARE(ECU->Series1->Count(), 0);
        QCOMPARE(ECU->Chart1->LeftAxis().Minimum, -40.0);
    }

    void xySeriesKeepsTheNewestPoints()
    {
        TXYSeries s(100);
        for (int i = 0; i < 250; ++i)
            s.AddXY((i * 37) % 101, i);
        QCOMPARE(s.Count(), 100);
        double lastX = -1;
        for (int i = 0; i < s.Count(); ++i) {
            QVERIFY(s.Point(i).y() >= 150); // only the newest hundred
            QVERIFY(s.Point(i).x() >= lastX);
            lastX = s.Point(i).x();
        }
        QCOMPARE(TXYSeries().Bound(), TXYSeries::DefaultBound);
    }

    void ninthChartIsRefused()
    {
        open(M154R83);
        graphPage(9);
        QCOMPARE(shownPanels(), QList<int>());
        QVERIFY(ECU->CheckParamList1->isEnabled());
        for (int item : {5, 2, 9, 0, 1, 3, 4, 6})
            ECU->CheckParamList1->item(item)->setCheckState(Qt::Checked);
        QCOMPARE(ECU->ComboList9->text(), QString("8,5,2,9,0,1,3,4,6,"));
        QCOMPARE(shownPanels(), QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(ECU->ParText[0]->text(), ECU->ParamCaption[5]);
        QVERIFY(m_boxes.boxes().isEmpty());

        ECU->CheckParamList1->item(7)->setCheckState(Qt::Checked);
        QCOMPARE(m_boxes.captioned(), QStringList("ВНИМАНИЕ!| Выбрано максимально возможное количество графиков"));
        QCOMPARE(m_boxes.boxes().first().icon, platform::MsgIcon::Error);
        QCOMPARE(ECU->ParamSet[9][0], 8);
        QCOMPARE(ECU->CheckParamList1->item(7)->checkState(), Qt::Unchecked);
        QCOMPARE(ECU->ComboList9->text(), QString("8,5,2,9,0,1,3,4,6,"));

        ECU->CheckParamList1->item(2)->setCheckState(Qt::Unchecked);
        QCOMPARE(ECU->ComboList9->text(), QString("7,5,9,0,1,3,4,6,"));
        QCOMPARE(shownPanels(), QList<int>({1, 2, 3, 4, 5, 6, 7}));
        QTest::mouseClick(ECU->Button10, Qt::LeftButton);
        QCOMPARE(ECU->ComboList9->text(), QString());
        QCOMPARE(shownPanels(), QList<int>());
    }

    void doubleClickEnlargesAChart()
    {
        open(M154R83);
        graphPage(0); // seven panels: more than a 612-high window shows
        ECU->show();
        QApplication::processEvents();
        TStripChart *g = ECU->Graph[1];
        QCOMPARE(g->height(), 90);
        QTest::mouseDClick(g, Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(g->height(), 200);
        QCOMPARE(ECU->Graph[0]->height(), 90);
        QTest::mouseDClick(g, Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(g->height(), 90);
    }

    // The design at 1024 x 612, the charts narrowed only by the lists
    // beside them that their longest entries widen; larger, the grid, the
    // charts and the XY chart take the room and the actuator frames keep
    // their size.
    void pagesGrowWithTheWindow()
    {
        open(M154R83);
        graphPage(0);
        ECU->show();
        QApplication::processEvents();
        const QSize chart = ECU->Graph[0]->size(), actuators = ECU->ActuatorFrame2->size();
        QVERIFY(chart.width() >= 614 - (actuators.width() - 220) - 4);
        QCOMPARE(actuators.height(), 86);
        ECU->PageControl2->setCurrentIndex(TECU::TablePage);
        QApplication::processEvents();
        const QSize xy = ECU->Chart1->size(), grid = ECU->StringGrid1->size();
        QVERIFY(xy.width() >= 250 && xy.height() >= 234);
        // The design's 460, less the statistics' titles and controls.
        QVERIFY(grid.height() >= 460 - 16 - engine::TableStats::kStripHeight);
        QCOMPARE(ECU->ActuatorFrame->size(), QSize(541, 53));

        ECU->resize(1600, 1000);
        QApplication::processEvents();
        QVERIFY(ECU->StringGrid1->height() >= grid.height() + 350);
        QCOMPARE(ECU->StringGrid1->width(), grid.width());
        // The statistics' columns keep about a hundred pixels of the page.
        QVERIFY(ECU->Chart1->width() >= xy.width() + 400);
        QVERIFY(ECU->Chart1->height() >= xy.height() + 350);
        QCOMPARE(ECU->ActuatorFrame->size(), QSize(541, 53));
        ECU->PageControl2->setCurrentIndex(TECU::GraphPage);
        QApplication::processEvents();
        QVERIFY(ECU->Graph[0]->width() >= chart.width() + 500);
        QVERIFY(ECU->Graph[0]->height() > chart.height()); // seven panels now fit and share the rest
        const QRect last = ECU->Panel[6]->geometry();
        QVERIFY(last.bottom() >= ECU->GraphScroll->viewport()->height() - 3);
        QCOMPARE(ECU->ActuatorFrame2->size(), actuators);
    }

    // The readout shows a decimal comma as a comma: ink below the digits'
    // baseline, where a point has none.
    void readoutShowsTheTextsSeparator()
    {
        open(M154R83);
        TDigitReadout *r = ECU->Parametr[0];
        r->resize(115, 40);
        auto lowest = [&](const QString &text) {
            r->setText(text);
            return lowestInk(r->grab().toImage(), QColor(0, 255, 0));
        };
        const int point = lowest("-48.00"), comma = lowest("-48,00");
        QVERIFY(point > 0);
        QVERIFY2(comma > point, qPrintable(QString("%1 %2").arg(point).arg(comma)));
    }

    void statusTextsAreNeverCut()
    {
        open(M154R83);
        ECU->setWindowState(Qt::WindowNoState);
        ECU->resize(1024, 612);
        ECU->show();
        auto whole = [](QLabel *l) {
            auto *p = static_cast<TStatusPanel *>(l);
            return p->heightForWidth(p->width()) <= p->height();
        };
        auto oneLine = [](QLabel *l) { return static_cast<TStatusPanel *>(l)->linesAt(l->width()) == 1; };
        // What a session on an adapter shows, each on one line.
        ECU->SetPanel(0, " Открыт порт /dev/ttyUSB0");
        ECU->SetPanel(1, "Соединение установить не удалось");
        ECU->SetPanel(3, "Интервал: 1000мс");
        QApplication::processEvents();
        ECU->SetPanel(1, "Обрыв связи. Попытка восстановления 3");
        QApplication::processEvents();
        QApplication::processEvents();
        for (QLabel *l : ECU->StatusPanel)
            QVERIFY2(whole(l) && oneLine(l), qPrintable(l->text()));
        // More than the window's width: what does not fit goes onto a
        // further line.
        ECU->SetPanel(0, " Открыт порт /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        ECU->SetPanel(2, "Условия не верны или неверная последовательность запроса");
        QApplication::processEvents();
        QApplication::processEvents();
        for (QLabel *l : ECU->StatusPanel)
            QVERIFY2(whole(l), qPrintable(l->text()));

        ECU->close();
        MainForm->show();
        QApplication::processEvents();
        const int before = MainForm->width();
        MainForm->SetPanel(0, " Открыт порт /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        QApplication::processEvents();
        QApplication::processEvents();
        auto *p = static_cast<TStatusPanel *>(MainForm->StatusPanel[0]);
        QCOMPARE(p->linesAt(p->width()), 1);
        QVERIFY(p->heightForWidth(p->width()) <= p->height());
        QVERIFY(MainForm->width() > before);
    }

    // The texts a session writes, each taking its panel from the width of
    // the text before it: every panel widens to its text on one line, and
    // the bar keeps its height, so the charts keep theirs.
    void statusBarKeepsOneLine()
    {
        open(M154R83);
        graphPage(0);
        ECU->show();
        QApplication::processEvents();
        const int bar = ECU->StatusBar1->height(), chart = ECU->Graph[5]->height();
        const QStringList texts[] = {
            {" Открыт порт Симулятор автомобиля", "Соединение с блоком ...", "", ""},
            {" Открыт порт Симулятор автомобиля", "Данные получены", "", "Интервал: 200мс"},
            {"Порт закрыт", "Диагностика закончена", "Данные записаны: LOG/ECU-20240506-070809.csv", "Интервал: 1000мс"},
        };
        for (const QStringList &t : texts) {
            for (int i = 0; i < 4; ++i)
                ECU->SetPanel(i, t[i]);
            for (int round = 0; round < 3; ++round)
                QApplication::processEvents();
            QCOMPARE(ECU->StatusBar1->height(), bar);
            QCOMPARE(ECU->Graph[5]->height(), chart);
            for (QLabel *l : ECU->StatusPanel)
                QVERIFY2(static_cast<TStatusPanel *>(l)->linesAt(l->width()) == 1, qPrintable(l->text()));
        }
    }

    void detectionMakesRoomForTheProgressBar()
    {
        MainForm->show();
        QApplication::processEvents();
        const int rowHeight = MainForm->Label17->height(), height = MainForm->height();
        MainForm->SessionStarted();
        QApplication::processEvents();
        QApplication::processEvents();
        QVERIFY(MainForm->ProgressBar1->isVisible());
        QCOMPARE(MainForm->Label17->height(), rowHeight);
        QVERIFY(MainForm->height() > height);
        MainForm->SessionEnded();
        QApplication::processEvents();
        QApplication::processEvents();
        QCOMPARE(MainForm->height(), height);
    }
};

QTEST_MAIN(TestEngineCharts)
#include "tst_engine_charts.moc"
