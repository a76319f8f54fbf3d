// What the program takes on its command line. The windows take no options;
// these are for the terminal (--help, --version) and for the desktop entry,
// which starts the program with --user-data so that its files go to the
// user's data folder instead of whatever folder the desktop starts it in.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    bool help = false;
    bool version = false;
    bool userData = false;
    QString error; // an argument the program does not know; empty when all is well

    static CommandLine parse(const QStringList &arguments); // arguments[0] is the program
};

// The help and the version, as printed on the terminal.
QString HelpText();
QString VersionText();

// $XDG_DATA_HOME/morvane, or ~/.local/share/morvane when XDG_DATA_HOME is
// unset or not an absolute path (as the XDG rules ask).
QString UserDataFolder(const QString &xdgDataHome, const QString &home);
