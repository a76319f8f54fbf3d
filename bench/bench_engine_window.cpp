// Engine window figures for the largest layout (68 rows): how long the
// window takes to open from the choice step, and what one table redraw of
// every row costs against the session's 100 ms request interval.
// Prints one "name: value" line per figure.
#include "bench/benchutil.h"
#include "app/optioncfg.h"
#include "app/startup.h"
#include "engine/catalogue.h"
#include "engine/choice.h"
#include "engine/ecuform.h"
#include "engine/tablepage.h"
#include "platform/stringgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath("INI");
    // Closing the engine window shows the main window, which would offer
    // the first-run dialog without a settings file.
    writeOptionCfg(kCfgFileName, KeptSettings{}, nullptr);
    CreateAllWindows(ComPort);

    // Opening: the choice step up to the first painted frame, closing in
    // between so each run starts from the stored file like the user's.
    std::vector<double> openMs;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        ChoiceECUBox->EcuFamily = engine::M797E3;
        ChoiceECUBox->choiceRUN();
        QApplication::processEvents();
        openMs.push_back(t.nsecsElapsed() / 1e6);
        if (i + 1 < 21)
            ECU->close();
        QApplication::processEvents();
    }

    // Every row on the table page, every value new on every pass.
    ECU->Button6->setEnabled(true);
    ECU->ComboBox4->setCurrentIndex(engine::PredefinedSetCount);
    ECU->table().Button6Click();
    QApplication::processEvents();
    const int rows = ECU->StringGrid1->RowCount();
    std::vector<double> refreshUs;
    for (int pass = 0; pass < 2000; ++pass) {
        for (int r = 0; r < rows; ++r) {
            ECU->ParamValue[r] = QString::number((pass * 7 + r) % 10000);
            ECU->ParamNumber[r] = (pass * 7 + r) % 10000;
        }
        QElapsedTimer t;
        t.start();
        ECU->RefreshView();
        refreshUs.push_back(t.nsecsElapsed() / 1e3);
        if (pass % 10 == 0)
            QApplication::processEvents(); // let the paints happen as they would
    }

    // The same with the grid painted at once, which the event loop would
    // otherwise do after the call.
    std::vector<double> paintedUs;
    for (int pass = 0; pass < 500; ++pass) {
        for (int r = 0; r < rows; ++r) {
            ECU->ParamValue[r] = QString::number((pass * 7 + r) % 10000);
            ECU->ParamNumber[r] = (pass * 7 + r) % 10000;
        }
        QElapsedTimer t;
        t.start();
        ECU->RefreshView();
        ECU->StringGrid1->viewport()->repaint();
        paintedUs.push_back(t.nsecsElapsed() / 1e3);
    }

    std::printf("engine_window_rows: %d\n", rows);
    bench::print("engine_window_open_ms_median", bench::median(openMs));
    bench::print("refresh_view_table_us_median", bench::median(refreshUs));
    bench::print("refresh_view_table_painted_us_median", bench::median(paintedUs));
    ECU->close();
    DestroyAllWindows();
    return 0;
}
