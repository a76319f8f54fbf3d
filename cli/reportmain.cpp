// morvane-cli-report: morvane-cli with the report drawn. The report's
// charts are drawn by the engine window's own chart, so this program links
// Qt's widgets; it runs without a display on Qt's offscreen platform.
#include "cli/cli.h"
#include "engine/report.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // It never shows a window: a display named in the environment (or one
    // set for another program over ssh) must not be needed to draw a file.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setApplicationName("morvane-cli");
    app.setApplicationVersion(MORVANE_VERSION);
    cli::setReportWriter(engine::WriteReportPdf);
    return cli::runProgram("morvane-cli", MORVANE_VERSION);
}
