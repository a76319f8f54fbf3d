// The live data of an engine session as a spreadsheet file beside its log:
// LOG/ECU-<yyyyMMdd-hhmmss>.csv (never one an earlier session wrote), UTF-8, ';' between the fields, a header of
// the layout's captions, then one line per live record with the seconds
// since the session started and every row's value text. Numbers carry a
// decimal comma whatever the program's locale, so a spreadsheet in a
// Russian locale reads them as numbers. Each line is one write straight to
// the system, synced about once a second (platform::AppendFile): a program
// that dies leaves every line it wrote, and a write that fails is seen at
// the pass that made it.
#pragma once

#include "engine/decode_live.h"
#include "engine/layouts.h"
#include "platform/safefile.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace engine {

class LiveCsv {
public:
    LiveCsv();
    // Creates the file in folder, named for `started`, and writes the
    // header. A session started in the same second as an earlier one gets
    // the next free copy number, so no earlier data is ever overwritten
    // (nor anything reached through a link). False when it could not be
    // created (the session goes on).
    [[nodiscard]] bool Open(const QString &folder, const QDateTime &started, const Layout &layout);
    // The file a user named (replaced when it exists, as a shell's > does).
    [[nodiscard]] bool OpenFile(const QString &path, const Layout &layout);
    bool IsOpen() const { return m_file.isOpen(); }
    // A line (or the header) did not reach the file whole: the disk is full
    // or the file was deleted. The file then ends at its last whole line,
    // takes no more and is not reported as saved.
    bool WriteFailed() const { return m_file.failed(); }
    // Called with the file's path at the first line that failed, on the
    // writing thread.
    std::function<void(const QString &path)> OnWriteFailed;
    // One line: seconds since the start, then the first `rows` value texts
    // (an empty text for a row whose bytes did not arrive).
    void Write(double seconds, const LiveValues &values, int rows);
    void Close();
    // The file's path as the status bar names it (LOG/ECU-….csv).
    QString Path() const { return m_path; }

    // A value text as a field: a number's decimal point becomes a comma,
    // any other text is kept (quoted when it holds the separator or a quote).
    static QString Field(const QString &text);
    // ECU-<yyyyMMdd-hhmmss>.csv; copy 2 and on: ECU-<yyyyMMdd-hhmmss>-<copy>.csv.
    static QString FileName(const QDateTime &started, int copy = 1);
    // How many sessions of one second get a file of their own.
    static constexpr int kCopies = 100;

private:
    platform::AppendFile m_file;
    QString m_path;
    int m_columns = 0;
    void Put(const QStringList &fields);
    void PutHeader(const Layout &layout);
};

} // namespace engine
