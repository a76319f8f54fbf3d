// The texts of the generic OBD-II trouble codes. They live in data files,
// one a language (engine/obdcodes/ru.txt), compiled in as they stand, so a
// language or another maker's codes are added as a file without code. The
// VAZ units' own tables come first for a generic code they hold; then the
// file's own text; then the text of the code's group ("P03xx — система
// зажигания").
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace obd {

class CodeTexts {
public:
    // Reads a code-text file: "#" starts a comment line; a line is a code,
    // blanks or a tab, and its text; a code ending in "xx" is a group. A
    // line that is neither is skipped and counted.
    static CodeTexts parse(const QByteArray &utf8);

    // The code's own text, or empty.
    QString own(const QString &code) const { return m_codes.value(code); }
    // "P03xx — система зажигания" for the longest group the code is in; empty
    // when it is in none.
    QString group(const QString &code) const;
    int skippedLines() const { return m_skipped; }
    int size() const { return int(m_codes.size()); }

private:
    QHash<QString, QString> m_codes;
    std::vector<std::pair<QString, QString>> m_groups; // prefix ("P03"), text
    int m_skipped = 0;
};

// The description the errors page and the tool show for a code ("P0301").
QString codeDescription(const QString &code);

// Whether the code is one SAE J2012 gives one meaning for every maker
// (P0xxx, P2xxx, P34xx-P39xx, U0xxx, and the B0, C0 ones).
bool isGenericCode(const QString &code);

// The compiled-in text of the language's file ("ru"); nullptr for none.
const char *embeddedCodeTexts(const char *language);

} // namespace obd
