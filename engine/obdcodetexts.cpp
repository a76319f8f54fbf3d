/*
 * Finds the description of a trouble code. isCode fixes the accepted form, and parse builds code
 * and group tables from the embedded text file. codeDescription tries, in order, the engine units'
 * code tables, the file's own texts and its groups. If none holds the code, it falls back to a
 * no-description text that tells generic codes from the maker's own.
 */
#include "engine/obdcodetexts.h"

#include "engine/codetables.h"

#include <QList>
#include <QRegularExpression>

namespace obd {

namespace {

bool isCode(const QString &code)
{
    // Only upper case passes, which is why codeDescription uppercases the code first.
    if (code.size() != 5 || !QStringLiteral("PCBU").contains(code[0]))
        return false;
    for (int i = 1; i < 5; ++i)
        if (!QStringLiteral("0123456789ABCDEF").contains(code[i]))
            return false;
    return true;
}

const CodeTexts &russian()
{
    // The file is parsed once, on first use, and kept for the life of the program.
    static const CodeTexts kTexts = CodeTexts::parse(QByteArray(embeddedCodeTexts("ru")));
    return kTexts;
}

// The VAZ units' own text of a generic code, where one of their tables
// holds it (their P1xxx codes are the maker's own and mean nothing on
// another car).
QString vazText(const QString &code)
{
    if (code[0] != QLatin1Char('P') || !isGenericCode(code))
        return {};
    // The four hex digits become the two bytes the unit tables use: P0301 gives 0x03 and 0x01.
    // CodeTableM797 is searched first and its text wins.
    const uint16_t bytes = uint16_t(code.mid(1).toUInt(nullptr, 16));
    for (const auto table : {engine::CodeTableM797(), engine::CodeTableR83E2()})
        if (const engine::CodeText *row = engine::FindCodeText(table, uint8_t(bytes >> 8), uint8_t(bytes)))
            return QString::fromUtf8(row->description);
    return {};
}

} // namespace

CodeTexts CodeTexts::parse(const QByteArray &utf8)
{
    CodeTexts t;
    for (const QByteArray &raw : utf8.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The key ends at the first blank or tab. A line with neither has no text and is counted
        // as skipped.
        const qsizetype gap = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString key = gap > 0 ? line.left(gap).toUpper() : QString();
        const QString text = gap > 0 ? line.mid(gap).trimmed() : QString();
        if (text.isEmpty()) {
            ++t.m_skipped;
            continue;
        }
        // "p03xx" uppercases to "P03XX", and P0300 is a valid code, so it becomes group P03.
        // Groups stay in file order, and a code listed twice keeps its last text.
        if (key.size() == 5 && key.endsWith(QLatin1String("XX")) && isCode(key.left(3) + QLatin1String("00"))) {
            t.m_groups.emplace_back(key.left(3), text);
        } else if (isCode(key)) {
            t.m_codes.insert(key, text);
        } else {
            ++t.m_skipped;
        }
    }
    return t;
}

QString CodeTexts::group(const QString &code) const
{
    // The first group in file order whose prefix starts the code wins.
    for (const auto &[prefix, text] : m_groups)
        if (code.startsWith(prefix))
            return prefix + QStringLiteral("xx — ") + text;
    return {};
}

bool isGenericCode(const QString &code)
{
    if (!isCode(code))
        return false;
    const QChar digit = code[1];
    // For P codes the second digit must be 0 or 2, or 3 with a third digit from 4 to 9. So P3400
    // is generic while P3A00 and P1102 are not. Other letters count only with 0.
    if (code[0] == QLatin1Char('P'))
        return digit == QLatin1Char('0') || digit == QLatin1Char('2')
               || (digit == QLatin1Char('3') && code[2] >= QLatin1Char('4') && code[2] <= QLatin1Char('9'));
    return digit == QLatin1Char('0');
}

QString codeDescription(const QString &code)
{
    const QString c = code.toUpper();
    if (!isCode(c))
        return QStringLiteral("нет описания");
    if (QString vaz = vazText(c); !vaz.isEmpty())
        return vaz;
    const CodeTexts &t = russian();
    if (QString own = t.own(c); !own.isEmpty())
        return own;
    if (QString group = t.group(c); !group.isEmpty())
        return group;
    // Example: P1102 is not generic, so it skips the unit tables. With no own or group text it
    // gets "код изготовителя, нет описания".
    return isGenericCode(c) ? QStringLiteral("нет описания") : QStringLiteral("код изготовителя, нет описания");
}

} // namespace obd
