/*
 * Writes the live CSV. Open or OpenFile picks the file and writes the header, which fixes the
 * column count from the layout. Write then adds one line per pass, padded to that count. Every
 * line goes out through Put as a single append, and Field is the one place text becomes a field,
 * so the header and the values share the same quoting and decimal comma.
 */
#include "engine/livecsv.h"

#include "platform/safefile.h"

#include <QDir>
#include <QRegularExpression>

namespace engine {

LiveCsv::LiveCsv()
{
    // The lambda reads OnWriteFailed at the moment of failure, so the handler may be set after
    // construction. With none set, nothing is called.
    m_file.onFailed = [this](const QString &path) {
        if (OnWriteFailed)
            OnWriteFailed(path);
    };
}

QString LiveCsv::FileName(const QDateTime &started, int copy)
{
    // Copy 1 has no suffix; copy 3 gives ECU-<stamp>-3.csv.
    const QString copyText = copy > 1 ? QStringLiteral("-%1").arg(copy) : QString();
    return QStringLiteral("ECU-") + started.toString(QStringLiteral("yyyyMMdd-hhmmss")) + copyText
           + QStringLiteral(".csv");
}

QString LiveCsv::Field(const QString &text)
{
    // Numbers as the value texts write them: digits with a point or a comma,
    // a sign, an exponent.
    static const QRegularExpression number(QStringLiteral("^-?\\d+([.,]\\d+)?([Ee][+-]?\\d+)?$"));
    // "-12.5" becomes "-12,5" and "1.5E+3" becomes "1,5E+3". A number already written with a comma
    // matches and is kept.
    if (number.match(text).hasMatch())
        return QString(text).replace(QLatin1Char('.'), QLatin1Char(','));
    // Quotes inside are doubled and the field is quoted: a"b becomes "a""b".
    if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')))
        return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
    return text;
}

bool LiveCsv::Open(const QString &folder, const QDateTime &started, const Layout &layout)
{
    // Closing first ends any earlier file before a new one is taken.
    Close();
    QDir().mkpath(folder);
    platform::Created created = platform::Created::Taken;
    // Names are tried in order while create reports the name taken. Any other failure ends the
    // search at once, and a hundred taken names give false.
    for (int copy = 1; copy <= kCopies && created == platform::Created::Taken; ++copy) {
        m_path = QDir(folder).filePath(FileName(started, copy));
        created = m_file.create(m_path);
    }
    if (created != platform::Created::Ok)
        return false;
    PutHeader(layout);
    return true;
}

bool LiveCsv::OpenFile(const QString &path, const Layout &layout)
{
    Close();
    m_path = path;
    if (!m_file.openNamed(path))
        return false;
    PutHeader(layout);
    return true;
}

void LiveCsv::PutHeader(const Layout &layout)
{
    // m_columns fixes how many value fields each later line gets, whatever count Write is passed.
    m_columns = layout.rowCount();
    QStringList header{QStringLiteral("Время, с")};
    for (const LayoutRow &row : layout.rows)
        header << Field(row.captionText());
    Put(header);
}

void LiveCsv::Write(double seconds, const LiveValues &values, int rows)
{
    if (!m_file.isOpen())
        return;
    QStringList line{Field(QString::number(seconds, 'f', 3))};
    // Rows past `rows` get empty fields so every line has as many fields as the header. Values
    // past m_columns are not written. The time 12.5 s becomes "12,500".
    for (int r = 0; r < m_columns; ++r)
        line << (r < rows ? Field(values[size_t(r)].text) : QString());
    Put(line);
}

void LiveCsv::Put(const QStringList &fields)
{
    // Fields are joined with ';' and the line ends in CR LF, written in one append.
    m_file.append(fields.join(QLatin1Char(';')).toUtf8() + "\r\n");
}

void LiveCsv::Close()
{
    m_file.close();
}

} // namespace engine
