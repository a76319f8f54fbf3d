// The text log every worker keeps under LOG: created anew at each start,
// Windows-1251, every line feed written as CR LF, and the record of one
// answered exchange (request line, answer line, empty line) written the
// same way by all of them. Writes go straight to the file, so what the log
// holds is on disk even if the program dies.
#pragma once

#include "link/frame.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

class SessionLog {
public:
    SessionLog() = default;
    SessionLog(const SessionLog &) = delete;
    SessionLog &operator=(const SessionLog &) = delete;
    ~SessionLog() { Close(); }

    // Makes the folder of path when it is missing and creates or truncates
    // the file. Returns false when it could not be created; writes are then
    // dropped.
    [[nodiscard]] bool Open(const QString &path);
    bool IsOpen() const { return m_file.isOpen(); }
    // The worker's LogFile value: the handle while open, -1 after a failed
    // open, 0 once closed (and before it was opened).
    int32_t Handle() const { return m_handle; }

    void Write(const QString &text);
    void WriteBytes(const QByteArray &cp1251);
    // "Запрос:\t" and the request frame, "Ответ:\t" and the answer frame
    // (then a tab and the answer's text when withText), and an empty line.
    void Record(const uint8_t *tx, int frameLength, const kwp::Answer &answer, bool withText);
    void Close();

    // The record as Record writes it, '\n' line ends; for the tests.
    static QByteArray RecordText(const uint8_t *tx, int frameLength, const kwp::Answer &answer, bool withText);

private:
    QFile m_file;
    int32_t m_handle = 0;
};
