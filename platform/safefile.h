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

#include <cstdint>
#include <functional>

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

// A file the program appends to as it goes: a session log, a live data
// file, a trace. Each append is one write() straight to the system, with no
// buffer of ours in between, so a program that dies loses at most the line
// it was writing. The lines reach the disk (fsync) at the first append a
// second or more after the last sync, and at close: a machine that loses
// power loses about a second.
//
// A write that fails (a full disk, a file system gone read-only, a size
// limit) or a file deleted under us is seen at that append and told once
// through onFailed. The file then keeps the whole appends it holds: one that
// went in part is cut back off, and nothing more is written to it.
class AppendFile {
public:
    AppendFile() = default;
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;
    // Closed without a word: whoever would be told is going too.
    ~AppendFile()
    {
        onFailed = nullptr;
        close();
    }

    // Created or emptied; never through a link at the last step nor into
    // anything but a regular file (openRegularForWriting).
    [[nodiscard]] bool open(const QString &path);
    // A new file only (createNewFile): what stands under the name is never
    // reached.
    [[nodiscard]] Created create(const QString &path);
    // The file a user named, as a shell's > opens it: links followed, a
    // device or a pipe taken as it is (only a regular file is synced).
    [[nodiscard]] bool openNamed(const QString &path);

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    QString path() const { return m_path; }
    // True when bytes went in whole. False when the file is not open, this
    // write failed, or an earlier one did.
    bool append(const QByteArray &bytes);
    bool failed() const { return m_failed; }
    // Syncs what is written and closes; a failure there is told as one of
    // append's.
    void close();

    // Called on the appending thread with the file's path at its first
    // failure.
    std::function<void(const QString &path)> onFailed;

private:
    bool adopt(int fd, const QString &path);
    void fail();
    bool sync();

    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
    bool m_regular = false;
    bool m_failed = false;
    qint64 m_syncedAtMs = 0;
};

} // namespace platform
