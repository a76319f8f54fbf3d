/*
 * Starts the Qt core application and returns runProgram's result as the exit status.
 */
#include "cli/cli.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("morvane-cli");
    app.setApplicationVersion(MORVANE_VERSION);
    return cli::runProgram("morvane-cli", MORVANE_VERSION);
}
