// The text log every worker keeps under LOG: created anew at each start,
// Windows-1251, every line feed written as CR LF, and the record of one
// answered exchange (request line, answer line, empty line) written the
// same way by all of them. Each write goes straight to the system and the
// log is synced about once a second (platform::AppendFile), so what it holds
// outlives the program. A log is never written through a symbolic link or
// into anything but a regular file, and a write that fails (a full disk, a
// file system gone read-only, the file deleted) is told once; the session
// goes on without its log.
#pragma once

#include "link/frame.h"
#include "platform/safefile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class SessionLog {
public:
    SessionLog() = default;
    SessionLog(const SessionLog &) = delete;
    SessionLog &operator=(const SessionLog &) = delete;
    ~SessionLog()
    {
        OnWriteFailed = nullptr;
        Close();
    }

    // Makes the folder of path when it is missing and creates or truncates
    // the file. Returns false when it could not be created (or a link or
    // anything but a regular file stands under its name); writes are then
    // dropped.
    [[nodiscard]] bool Open(const QString &path);
    QString Path() const { return m_path; }
    bool IsOpen() const { return m_file.isOpen(); }
    // The worker's LogFile value: the handle while open, -1 after a failed
    // open, 0 once closed (and before it was opened).
    int32_t Handle() const { return m_handle; }

    void Write(const QString &text);
    void WriteBytes(const QByteArray &cp1251);
    // "Запрос:\t" and the request frame, "Ответ:\t" and the answer frame
    // (then a tab and the answer's text when withText), and an empty line.
    void Record(const uint8_t *tx, int frameLength, const kwp::Answer &answer, bool withText);
    void Record(const QByteArray &request, const kwp::Answer &answer, bool withText)
    {
        Record(reinterpret_cast<const uint8_t *>(request.constData()), int(request.size()), answer, withText);
    }
    void Close();

    // Called with the log's path at the first write of an open log that did
    // not reach the file (on the writing thread); later failures of the same
    // log are not told again.
    std::function<void(const QString &path)> OnWriteFailed;
    bool WriteFailed() const { return m_writeFailed; }

    // The record as Record writes it, '\n' line ends; for the tests.
    static QByteArray RecordText(const uint8_t *tx, int frameLength, const kwp::Answer &answer, bool withText);

    // Reads the records back out of a log's text (Windows-1251, CR LF or LF
    // line ends), in order: the bytes of each request frame and of its
    // answer frame as the lines hold them, the answer's text left out. A
    // request line with no answer line after it, or hex that is not hex, is
    // a broken record: counted in *broken, not handed on. Other lines (the
    // header, the times, a break in the link) are passed over.
    struct ReadRecord {
        QByteArray request;
        QByteArray answer;
    };
    static void readRecords(const QByteArray &text, const std::function<void(const ReadRecord &)> &each,
                            int *broken = nullptr);

private:
    platform::AppendFile m_file;
    QString m_path;
    int32_t m_handle = 0;
    bool m_writeFailed = false;
};
