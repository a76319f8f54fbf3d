// The program's own files in the working folder (option.cfg, option.port,
// the INI files, the logs) are opened only through here. Anyone may have
// put something else under those names: a symbolic link to a file of the
// user's that must not be overwritten, a folder, a pipe that blocks the
// opener forever, a device that never ends. Writing never goes through a
// symbolic link at the last step of the path and only ever reaches a
// regular file; reading takes a regular file of bounded size or nothing.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform {

// Settings and layout files are a few hundred bytes; anything above this
// is damaged and is never read into memory.
inline constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;

// Opens path for writing (created with mode 0644 when missing, emptied
// when truncate) and returns its descriptor, or -1 when the last part of
// the path is a symbolic link, is not a regular file, or cannot be opened.
// The descriptor is blocking and closed on exec.
int openRegularForWriting(const QString &path, bool truncate);
// The same, emptied, into file (unbuffered, its descriptor owned by file):
// how a log or a data file of a session is created. False: nothing open.
bool openLogFile(QFile &file, const QString &path);

enum class Created {
    Ok,
    Taken,  // something already stands under the name (a file, a link, a folder)
    Failed, // it cannot be created
};
// Creates path as a new, empty file into file (unbuffered, as openLogFile)
// and never opens anything that already stands under the name: what an
// earlier run left there is never reached.
Created createNewFile(QFile &file, const QString &path);

enum class SmallFile {
    Ok,
    Missing,    // nothing of that name, or it cannot be opened
    Folder,     // a folder (followed through links): no file of that name
    NotRegular, // a pipe, a device (followed through links)
    TooLarge,   // more than maxBytes
    Failed,     // opened but could not be read
};
// Reads a whole regular file of at most maxBytes into *out; never blocks on
// a pipe and never reads more than maxBytes + 1 bytes.
SmallFile readSmallFile(const QString &path, qint64 maxBytes, QByteArray *out);

enum class Replaced {
    Ok,
    CannotCreate, // the file or its temporary could not be created, or something other than a regular file
                  // the user may change stands under its name (a folder, a link, a read-only file)
    CannotWrite,  // created, but the bytes did not all reach the disk
};
// Replaces path as a whole: the bytes go to path + ".tmp" (never through a
// link of that name), are synced, and the temporary is renamed over path.
// A failure leaves whatever stood at path untouched and no temporary behind.
Replaced replaceFile(const QString &path, const QByteArray &data);

} // namespace platform
