#include "cli/cli.h"
#include "cli/output.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("morvane-cli");
    QStringList words = QCoreApplication::arguments();
    words.removeFirst();
    cli::Options options;
    QString error;
    if (!cli::ParseArguments(words, &options, &error)) {
        cli::Err(error);
        std::fputs(qPrintable(cli::HelpText(options.command)), stderr);
        return cli::kBadUsage;
    }
    if (options.version) {
        std::printf("morvane-cli %s\n", MORVANE_VERSION);
        return cli::kDone;
    }
    if (options.help) {
        std::fputs(cli::HelpText(options.command).toUtf8().constData(), stdout);
        return cli::kDone;
    }
    return cli::Run(options);
}
