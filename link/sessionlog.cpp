#include "link/sessionlog.h"

#include "link/hex.h"
#include "platform/cp1251.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

bool SessionLog::Open(const QString &path)
{
    Close();
    m_path = path;
    m_writeFailed = false;
    QDir().mkpath(QFileInfo(path).path());
    m_file.onFailed = [this](const QString &failed) {
        m_writeFailed = true;
        if (OnWriteFailed)
            OnWriteFailed(failed);
    };
    if (!m_file.open(path)) {
        m_handle = -1;
        return false;
    }
    m_handle = std::max(1, m_file.handle());
    return true;
}

void SessionLog::WriteBytes(const QByteArray &cp1251)
{
    if (!m_file.isOpen())
        return;
    QByteArray out;
    out.reserve(cp1251.size() + 8);
    for (char c : cp1251) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    m_file.append(out);
}

void SessionLog::Write(const QString &text)
{
    WriteBytes(platform::toCp1251(text));
}

QByteArray SessionLog::RecordText(const uint8_t *tx, int frameLength, const kwp::Answer &answer, bool withText)
{
    QByteArray lines = platform::toCp1251(QStringLiteral("Запрос:\t"));
    if (frameLength > 0)
        lines += QByteArray::fromStdString(BytesToHex(tx, unsigned(frameLength - 1)));
    lines += platform::toCp1251(QStringLiteral("\nОтвет:\t"));
    const QByteArray &f = answer.frameBytes;
    if (!f.isEmpty())
        lines += QByteArray::fromStdString(
            BytesToHex(reinterpret_cast<const uint8_t *>(f.constData()), unsigned(f.size() - 1)));
    if (withText) {
        // The unit's own text, already in the log's code page; it ends at
        // its first zero byte, so the log never holds one. A line break in
        // a garbled answer would split the record: it shows as '.'; every
        // other byte stays as the unit sent it.
        lines += '\t';
        QByteArray text = answer.text();
        for (char &c : text)
            if (c == '\n' || c == '\r')
                c = '.';
        lines += text;
    }
    lines += "\n\n";
    return lines;
}

void SessionLog::Record(const uint8_t *tx, int frameLength, const kwp::Answer &answer, bool withText)
{
    WriteBytes(RecordText(tx, frameLength, answer, withText));
}

void SessionLog::Close()
{
    m_file.close();
    m_handle = 0;
}

namespace {

// The hex pairs of a record line's body, up to the tab before an answer's
// text; false when anything but pairs of hex digits and blanks stands there.
bool hexBody(const QByteArray &body, QByteArray *bytes)
{
    const qsizetype tab = body.indexOf('\t');
    const QByteArray hex = body.left(tab < 0 ? body.size() : tab);
    QByteArray digits;
    digits.reserve(hex.size());
    for (char c : hex) {
        if (c == ' ')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits.append(c);
    }
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return false;
    *bytes = QByteArray::fromHex(digits);
    return true;
}

} // namespace

void SessionLog::readRecords(const QByteArray &text, const std::function<void(const ReadRecord &)> &each, int *broken)
{
    static const QByteArray kRequestTag = platform::toCp1251(QStringLiteral("Запрос:\t"));
    static const QByteArray kAnswerTag = platform::toCp1251(QStringLiteral("Ответ:\t"));
    int bad = 0;
    qsizetype at = 0;
    auto nextLine = [&]() {
        const qsizetype end = text.indexOf('\n', at);
        QByteArray line = text.mid(at, (end < 0 ? text.size() : end) - at);
        at = end < 0 ? text.size() : end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    while (at < text.size()) {
        const QByteArray line = nextLine();
        if (!line.startsWith(kRequestTag))
            continue;
        ReadRecord r;
        const qsizetype answerAt = at;
        const QByteArray next = at < text.size() ? nextLine() : QByteArray();
        if (!next.startsWith(kAnswerTag)) {
            at = answerAt; // that line may open the next record
            ++bad;
            continue;
        }
        if (!hexBody(line.mid(kRequestTag.size()), &r.request) || !hexBody(next.mid(kAnswerTag.size()), &r.answer)) {
            ++bad;
            continue;
        }
        each(r);
    }
    if (broken)
        *broken = bad;
}
