// Vehicle description: the parser of the vehicle file and the hex helpers.
#include "sim/vehicle.h"

#include "platform/cp1251.h"
#include "sim/enginemodel.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace sim {

// Compares with a default-constructed UnitFaults, so any field set away from its default makes the
// unit count as faulty.
bool UnitFaults::any() const
{
    return *this != UnitFaults{};
}

QString ParseError::toString() const
{
    if (line <= 0)
        return reason;
    return QStringLiteral("line %1: %2").arg(line).arg(reason);
}

// Linear search returning the first unit with the address, or nullptr; the parser rejects a second
// unit with the same address, so a parsed description has at most one match.
const UnitDesc *VehicleDesc::unit(uint8_t address) const
{
    for (const UnitDesc &u : units) {
        if (u.address == address)
            return &u;
    }
    return nullptr;
}

// Same search, but the pointer lets the caller change the unit in place; it points into units and
// moves if that vector reallocates.
UnitDesc *VehicleDesc::unit(uint8_t address)
{
    for (UnitDesc &u : units) {
        if (u.address == address)
            return &u;
    }
    return nullptr;
}

// Value of one hex digit in either case, or -1 for any other character, which callers use to skip
// or reject it.
static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads hex pairs from free text and drops everything that does not start a pair: "7E 01" and
// "7e01" both give 7E 01, a lone digit as in "1 23" is skipped so that gives just 23, and a null
// pointer gives an empty array.
QByteArray hex(const char *text)
{
    QByteArray out;
    const char *p = text;
    while (p && *p) {
        const int a = hexValue(p[0]);
        if (a < 0) {
            ++p;
            continue;
        }
        // p[1] is read only while p[0] is not the terminator, so at the last character it reads
        // the terminating zero and the digit is dropped.
        const int b = hexValue(p[1]);
        if (b < 0) {
            ++p;
            continue;
        }
        out.append(char(a * 16 + b));
        p += 2;
    }
    return out;
}

// Upper-case pairs separated by single blanks, e.g. bytes 7E 0A give "7E 0A"; the parser's
// messages print requests and codes this way.
QString toHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// ---------------------------------------------------------------- parser

namespace {

constexpr qsizetype kMaxAnswerData = 255; // data bytes of one answer frame

// Always two upper-case digits, e.g. 10 gives "0A", for addresses and ids in messages.
QString hexByte(uint8_t b)
{
    return QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// Characters outside ASCII are never hex digits; the check keeps a wide character from being cut
// down to a char that happens to look like one.
int hexDigit(QChar c)
{
    return c.unicode() < 128 ? hexValue(char(c.unicode())) : -1;
}

// A word of the line; quoted marks text written between quotes, which the statements use to tell a
// name or id text from a bare hex byte or keyword.
struct Token {
    QString text;
    bool quoted = false;
};

// Reads a vehicle file line by line into m_desc: statement() dispatches on the first word, unit
// statements go through unitStatement() and the stored-state ones through stateStatement(), and
// unitEnd() checks a block as a whole when its 'end' arrives. Every check returns false through
// fail(), which keeps the first error with its line.
class Parser {
public:
    std::optional<VehicleDesc> run(const QByteArray &utf8, ParseError *error);

private:
    // Stores the reason with the current line and returns false, so a check can end with return
    // fail(...) and each caller just passes the false up.
    bool fail(const QString &reason)
    {
        m_error = {m_line, reason};
        return false;
    }
    bool tokenize(const QString &line, std::vector<Token> *tokens, QString *rest);
    bool statement(const std::vector<Token> &t, const QString &raw);
    bool unitStatement(const std::vector<Token> &t, const QString &raw);
    bool stateStatement(const std::vector<Token> &t, const QString &raw);
    bool unitEnd();
    bool hexSides(const QString &raw, const QString &key, const QString &leftName, const QString &rightName,
                  QByteArray *left, QByteArray *right);
    bool oneByte(const QByteArray &bytes, const QString &what);
    bool requestFree(const QByteArray &request);
    bool answerFits(const QByteArray &answer, const QString &key);
    bool parseHexByte(const Token &t, const QString &what, uint8_t *out);
    bool parseInt(const Token &t, const QString &what, int lo, int hi, int *out);
    bool parseHexList(const QString &text, const QString &what, QByteArray *out);
    bool encodeText(const QString &text, QByteArray *out);

    VehicleDesc m_desc;
    // Points into m_desc.units; it stays valid because a 'unit' line while a block is open fails
    // before anything is pushed. nullptr between blocks.
    UnitDesc *m_unit = nullptr; // the open unit block
    // Line of the open block's 'unit' statement, for the unclosed-block error and the
    // nested-'unit' message.
    int m_unitLine = 0;
    int m_firstCodeLine = 0; // of the open unit block; 0: none yet
    // Line of the open block's first sensor-fault, where unitEnd() reports a missing model line; 0
    // while there is none.
    int m_firstSensorFaultLine = 0;
    // Current 1-based line, set before each line is handled so fail() can tag its message.
    int m_line = 0;
    ParseError m_error;
};

// Splits on '\n' and drops one trailing '\r' so files with CRLF endings parse the same; blank and
// comment-only lines give no tokens and are skipped. Parsing stops at the first failing line.
std::optional<VehicleDesc> Parser::run(const QByteArray &utf8, ParseError *error)
{
    const QString text = QString::fromUtf8(utf8);
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool ok = true;
    for (qsizetype i = 0; i < lines.size() && ok; ++i) {
        m_line = int(i) + 1;
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        std::vector<Token> tokens;
        QString raw;
        ok = tokenize(line, &tokens, &raw);
        if (ok && !tokens.empty())
            ok = statement(tokens, raw);
    }
    // Reaching the end with a block still open is reported at the line of its 'unit', not at the
    // last line of the file.
    if (ok && m_unit) {
        m_line = m_unitLine;
        ok = fail(QStringLiteral("unit block is not closed by 'end'"));
    }
    if (!ok) {
        if (error)
            *error = m_error;
        return std::nullopt;
    }
    // On success the caller's error is cleared, so it never holds a stale reason next to a result.
    if (error)
        *error = {};
    return m_desc;
}

// Splits a line into blank-separated tokens; a quoted string is one token
// (escapes \" \\ \xHH); '#' outside quotes ends the line. *rest is the line
// without its comment, for statements that read their own syntax.
bool Parser::tokenize(const QString &line, std::vector<Token> *tokens, QString *rest)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    // end stays at the line length unless a '#' outside quotes cuts the line there.
    qsizetype end = n;
    while (i < n) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Only a '#' outside quotes starts a comment; inside a text it is kept as an ordinary
        // character.
        if (c == QLatin1Char('#')) {
            end = i;
            break;
        }
        Token t;
        if (c == QLatin1Char('"')) {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = line.at(i);
                if (d == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == QLatin1Char('\\')) {
                    if (i + 1 >= n)
                        return fail(QStringLiteral("backslash at the end of a text"));
                    const QChar e = line.at(i + 1);
                    if (e == QLatin1Char('"') || e == QLatin1Char('\\')) {
                        t.text.append(e);
                        i += 2;
                    } else if (e == QLatin1Char('x')) {
                        // Bounds are checked before each digit, so "\x4" at the end of a line
                        // fails instead of reading past it.
                        const int a = i + 2 < n ? hexDigit(line.at(i + 2)) : -1;
                        const int b = i + 3 < n ? hexDigit(line.at(i + 3)) : -1;
                        if (a < 0 || b < 0)
                            return fail(QStringLiteral("\\x needs two hex digits"));
                        // A raw byte: carried as a private-use character and
                        // turned back into the byte by encodeText().
                        t.text.append(QChar(char16_t(0xF700 + a * 16 + b)));
                        i += 4;
                    } else {
                        return fail(QStringLiteral("unknown escape \\%1 in a text").arg(e));
                    }
                    continue;
                }
                t.text.append(d);
                ++i;
            }
            if (!closed)
                return fail(QStringLiteral("text is missing its closing quote"));
        } else {
            // A bare word stops at blanks, '#' or a quote, so a"b" gives the bare token a followed
            // by the text b.
            while (i < n && !line.at(i).isSpace() && line.at(i) != QLatin1Char('#')
                   && line.at(i) != QLatin1Char('"'))
                t.text.append(line.at(i++));
        }
        tokens->push_back(t);
    }
    *rest = line.left(end);
    return true;
}

// Accepts one or two bare hex digits: "7" gives 07, while a quoted "7E" or three digits such as
// "07E" fail even if the value would fit.
bool Parser::parseHexByte(const Token &t, const QString &what, uint8_t *out)
{
    bool ok = false;
    const uint v = t.text.toUInt(&ok, 16);
    if (t.quoted || !ok || t.text.size() > 2 || v > 0xFF)
        return fail(QStringLiteral("%1 must be one hex byte, not '%2'").arg(what, t.text));
    *out = uint8_t(v);
    return true;
}

// Decimal within lo..hi inclusive; a quoted number is rejected like a non-number. Callers that
// build the token from pieces of text pass it as unquoted.
bool Parser::parseInt(const Token &t, const QString &what, int lo, int hi, int *out)
{
    bool ok = false;
    const int v = t.text.toInt(&ok, 10);
    if (t.quoted || !ok)
        return fail(QStringLiteral("%1 must be a decimal number, not '%2'").arg(what, t.text));
    if (v < lo || v > hi)
        return fail(QStringLiteral("%1 %2 is out of range %3..%4").arg(what).arg(v).arg(lo).arg(hi));
    *out = v;
    return true;
}

// Blank-separated groups of whole hex bytes, each group of any even length: "7E01 02" gives 7E 01
// 02, while "7E1" fails as not whole bytes. An empty list is an error, so no request, answer or
// code parsed here is ever empty.
bool Parser::parseHexList(const QString &text, const QString &what, QByteArray *out)
{
    out->clear();
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        if (p.size() % 2 != 0)
            return fail(QStringLiteral("%1: '%2' is not whole hex bytes").arg(what, p));
        for (qsizetype i = 0; i < p.size(); i += 2) {
            const int va = hexDigit(p.at(i));
            const int vb = hexDigit(p.at(i + 1));
            if (va < 0 || vb < 0)
                return fail(QStringLiteral("%1: '%2' is not hex").arg(what, p));
            out->append(char(va * 16 + vb));
        }
    }
    if (out->isEmpty())
        return fail(QStringLiteral("%1 is empty").arg(what));
    return true;
}

// Turns a text into bytes: private-use characters made by \xHH in tokenize() become their raw
// byte, every other character goes through Windows-1251, and a character that comes back as '?'
// (unless it was '?') or as more than one byte fails.
bool Parser::encodeText(const QString &text, QByteArray *out)
{
    out->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0xF700 && c <= 0xF7FF) {
            out->append(char(c - 0xF700));
            continue;
        }
        const QByteArray b = platform::toCp1251(QString(QChar(c)));
        if (b.size() != 1 || (b.at(0) == '?' && c != u'?'))
            return fail(QStringLiteral("character U+%1 has no Windows-1251 code")
                            .arg(QString::number(uint(c), 16).rightJustified(4, QLatin1Char('0')).toUpper()));
        out->append(b);
    }
    return true;
}

// Only 'unit', 'end' and 'no-adapter' are known outside a block; every other key needs an open
// block and goes to unitStatement().
bool Parser::statement(const std::vector<Token> &t, const QString &raw)
{
    const QString &key = t[0].text;
    if (t[0].quoted)
        return fail(QStringLiteral("a statement cannot start with a text"));
    if (key == QLatin1String("unit")) {
        if (m_unit)
            return fail(QStringLiteral("'unit' inside the unit block of line %1 (missing 'end')").arg(m_unitLine));
        if (t.size() < 2 || t.size() > 3)
            return fail(QStringLiteral("usage: unit <hex address> \"name\""));
        uint8_t addr = 0;
        if (!parseHexByte(t[1], QStringLiteral("unit address"), &addr))
            return false;
        if (addr == 0xF1)
            return fail(QStringLiteral("unit address F1 is the tester's"));
        if (m_desc.unit(addr))
            return fail(QStringLiteral("unit %1 is described twice").arg(hexByte(addr)));
        UnitDesc u;
        u.address = addr;
        // The name is optional, but when given it must be a quoted text, so a bare word in its
        // place fails.
        if (t.size() == 3) {
            if (!t[2].quoted)
                return fail(QStringLiteral("the unit name must be quoted"));
            u.name = t[2].text;
        }
        m_desc.units.push_back(u);
        m_unit = &m_desc.units.back();
        m_unitLine = m_line;
        // The per-block first-line markers start over, so unitEnd() reports lines of this block
        // only.
        m_firstCodeLine = 0;
        m_firstSensorFaultLine = 0;
        return true;
    }
    if (key == QLatin1String("end")) {
        if (!m_unit)
            return fail(QStringLiteral("'end' without a unit block"));
        if (t.size() != 1)
            return fail(QStringLiteral("'end' takes nothing"));
        // The block's whole-unit checks run before it is closed; on failure m_unit stays set, but
        // parsing stops anyway.
        if (!unitEnd())
            return false;
        m_unit = nullptr;
        return true;
    }
    if (key == QLatin1String("no-adapter")) {
        if (m_unit)
            return fail(QStringLiteral("'no-adapter' belongs outside unit blocks"));
        if (t.size() != 1)
            return fail(QStringLiteral("'no-adapter' takes nothing"));
        m_desc.noAdapter = true;
        return true;
    }
    if (!m_unit) {
        // Keys that are valid only in a block get a message naming the missing block instead of
        // "unknown statement".
        static const QStringList unitKeys = {
            QStringLiteral("wake"),         QStringLiteral("p2"),          QStringLiteral("p1"),
            QStringLiteral("id"),           QStringLiteral("reply"),       QStringLiteral("fault"),
            QStringLiteral("model"),        QStringLiteral("codes"),       QStringLiteral("code"),
            QStringLiteral("clear"),        QStringLiteral("reset"),       QStringLiteral("actuator"),
            QStringLiteral("setting"),      QStringLiteral("immobilizer"), QStringLiteral("body"),
            QStringLiteral("sensor-fault"), QStringLiteral("obd"),         QStringLiteral("obd-vin"),
            QStringLiteral("obd-code"),     QStringLiteral("obd-refuse")};
        if (unitKeys.contains(key))
            return fail(QStringLiteral("'%1' outside a unit block").arg(key));
        return fail(QStringLiteral("unknown statement '%1'").arg(key));
    }
    return unitStatement(t, raw);
}

bool Parser::unitStatement(const std::vector<Token> &t, const QString &raw)
{
    const QString &key = t[0].text;
    UnitDesc &u = *m_unit;
    // The tokens after the key are joined without blanks, so "wake 25..40" and "wake 25 .. 40"
    // read the same; exactly one ".." must split them into two numbers of 0..1000 ms, low not
    // above high.
    if (key == QLatin1String("wake")) {
        QString rangeText;
        for (size_t i = 1; i < t.size(); ++i)
            rangeText += t[i].text;
        const QStringList lh = rangeText.split(QStringLiteral(".."));
        if (lh.size() != 2)
            return fail(QStringLiteral("usage: wake <low ms>..<high ms>"));
        int lo = 0, hi = 0;
        if (!parseInt({lh[0], false}, QStringLiteral("wake low"), 0, 1000, &lo)
            || !parseInt({lh[1], false}, QStringLiteral("wake high"), 0, 1000, &hi))
            return false;
        if (lo > hi)
            return fail(QStringLiteral("wake window %1..%2 is empty").arg(lo).arg(hi));
        u.wakeLowMinMs = lo;
        u.wakeLowMaxMs = hi;
        return true;
    }
    if (key == QLatin1String("p2")) {
        if (t.size() != 2)
            return fail(QStringLiteral("usage: p2 <ms>"));
        return parseInt(t[1], QStringLiteral("p2"), 0, 5000, &u.p2Ms);
    }
    if (key == QLatin1String("p1")) {
        // ISO 14230 allows a unit up to 20 ms between the bytes of its answer.
        if (t.size() != 2)
            return fail(QStringLiteral("usage: p1 <ms>"));
        return parseInt(t[1], QStringLiteral("p1"), 0, 20, &u.p1Ms);
    }
    if (key == QLatin1String("id")) {
        if (t.size() != 3 || !t[2].quoted)
            return fail(QStringLiteral("usage: id <hex id> \"text\""));
        uint8_t id = 0;
        if (!parseHexByte(t[1], QStringLiteral("id"), &id))
            return false;
        if (u.ids.count(id))
            return fail(QStringLiteral("id %1 is given twice").arg(hexByte(id)));
        QByteArray bytes;
        if (!encodeText(t[2].text, &bytes))
            return false;
        // Limits the text so that it plus two bytes stays within 255, i.e. at most 253 encoded
        // bytes.
        if (bytes.size() + 2 > 255)
            return fail(QStringLiteral("id text is longer than 253 bytes"));
        u.ids[id] = bytes;
        return true;
    }
    if (key == QLatin1String("reply")) {
        QByteArray req, ans;
        // The sides come from the raw line; a request over 63 bytes or an answer over 255 fails,
        // and each request may have only one reply line.
        if (!hexSides(raw, key, QStringLiteral("request"), QStringLiteral("answer"), &req, &ans))
            return false;
        if (req.size() > 63)
            return fail(QStringLiteral("reply request is longer than 63 bytes"));
        if (ans.size() > 255)
            return fail(QStringLiteral("reply answer is longer than 255 bytes"));
        for (const auto &r : u.replies) {
            if (r.first == req)
                return fail(QStringLiteral("reply to %1 is given twice").arg(toHex(req)));
        }
        u.replies.emplace_back(req, ans);
        return true;
    }
    if (key == QLatin1String("model")) {
        if (t.size() != 2 || t[1].quoted)
            return fail(QStringLiteral("usage: model <engine family>"));
        if (!u.model.isEmpty())
            return fail(QStringLiteral("model is given twice"));
        // The family name must be one the engine model knows; the name text is what the unit
        // keeps, not the parsed value.
        if (!engineFamilyFromName(t[1].text))
            return fail(QStringLiteral("unknown engine family '%1'").arg(t[1].text));
        u.model = t[1].text;
        return true;
    }
    if (key == QLatin1String("immobilizer")) {
        if (t.size() != 2 || t[1].quoted)
            return fail(QStringLiteral("usage: immobilizer APS6|APS61|APS61-DOOR"));
        if (!u.immobilizer.isEmpty())
            return fail(QStringLiteral("immobilizer is given twice"));
        // Same rule as model: one immobilizer line per block, with a name the immobilizer code
        // knows, kept as text.
        if (!immoKindFromName(t[1].text))
            return fail(QStringLiteral("unknown immobilizer '%1'").arg(t[1].text));
        u.immobilizer = t[1].text;
        return true;
    }
    if (key == QLatin1String("obd")) {
        if (t.size() != 2 || t[1].quoted
            || (t[1].text != QLatin1String("engine") && t[1].text != QLatin1String("gearbox")))
            return fail(QStringLiteral("usage: obd engine|gearbox"));
        // One obd line per block; its role decides between engine and gearbox.
        if (u.obd.present)
            return fail(QStringLiteral("obd is given twice"));
        u.obd.present = true;
        u.obd.role = t[1].text == QLatin1String("engine") ? ObdRole::Engine : ObdRole::Gearbox;
        return true;
    }
    // Every obd- key needs the block's obd line earlier; an obd- key not handled below still fails
    // as unknown.
    if (key.startsWith(QLatin1String("obd-"))) {
        if (!u.obd.present)
            return fail(QStringLiteral("'%1' needs an obd line before it").arg(key));
        if (key == QLatin1String("obd-vin")) {
            // The VIN must be a quoted text of exactly 17 characters; toLatin1() then gives one
            // byte per character, with '?' for any it cannot map.
            if (t.size() != 2 || !t[1].quoted || t[1].text.size() != 17)
                return fail(QStringLiteral("usage: obd-vin \"17 characters\""));
            u.obd.vin = t[1].text.toLatin1();
            return true;
        }
        if (key == QLatin1String("obd-code")) {
            static const QStringList kKinds = {QStringLiteral("stored"), QStringLiteral("pending"),
                                               QStringLiteral("permanent")};
            uint16_t code = 0;
            // The kind picks which of the three lists gets the code; the same code is not rejected
            // when listed twice.
            if (t.size() != 3 || !kKinds.contains(t[1].text) || !parseObdCode(t[2].text, &code))
                return fail(QStringLiteral("usage: obd-code stored|pending|permanent P0301"));
            (t[1].text == kKinds[0]   ? u.obd.stored
             : t[1].text == kKinds[1] ? u.obd.pending
                                      : u.obd.permanent)
                .push_back(code);
            return true;
        }
        if (key == QLatin1String("obd-refuse")) {
            uint8_t pid = 0;
            if (t.size() != 2 || !parseHexByte(t[1], QStringLiteral("PID"), &pid))
                return false;
            // PIDs 00, 20, 40 and so on (multiples of 0x20) are rejected, so only other PIDs end
            // up in refused.
            if (pid % 0x20 == 0)
                return fail(QStringLiteral("a bitmap PID is never refused"));
            u.obd.refused.insert(pid);
            return true;
        }
        return fail(QStringLiteral("unknown statement '%1'").arg(key));
    }
    if (key == QLatin1String("body")) {
        if (t.size() != 2 || t[1].quoted)
            return fail(QStringLiteral("usage: body LUX"));
        if (!u.body.isEmpty())
            return fail(QStringLiteral("body is given twice"));
        if (t[1].text != QLatin1String("LUX"))
            return fail(QStringLiteral("unknown body electronics '%1'").arg(t[1].text));
        u.body = t[1].text;
        return true;
    }
    if (key == QLatin1String("fault")) {
        if (t.size() < 2)
            return fail(QStringLiteral("usage: fault <kind> [value]"));
        const QString &kind = t[1].text;
        const size_t args = t.size() - 2;
        // Fails unless nothing follows the kind; used by the kinds that are plain flags.
        auto noArgs = [&]() {
            return args == 0 ? true : fail(QStringLiteral("fault %1 takes no value").arg(kind));
        };
        UnitFaults &f = u.faults;
        if (kind == QLatin1String("absent")) {
            if (!noArgs())
                return false;
            f.absent = true;
        } else if (kind == QLatin1String("silent-after")) {
            if (args != 1)
                return fail(QStringLiteral("usage: fault silent-after <requests>"));
            // The kinds with a number return the parse result directly; the others set a field and
            // reach the common return true below.
            return parseInt(t[2], QStringLiteral("silent-after"), 0, 1000000, &f.silentAfter);
        } else if (kind == QLatin1String("pending")) {
            if (args != 1)
                return fail(QStringLiteral("usage: fault pending <frames>"));
            return parseInt(t[2], QStringLiteral("pending"), 0, 100, &f.pendingFrames);
        } else if (kind == QLatin1String("late")) {
            if (args > 1)
                return fail(QStringLiteral("usage: fault late [ms]"));
            // late without a value means 60 ms; a given value of 1..10000 replaces it.
            f.lateAnswerMs = 60;
            if (args == 1)
                return parseInt(t[2], QStringLiteral("late"), 1, 10000, &f.lateAnswerMs);
        } else if (kind == QLatin1String("negative")) {
            if (args != 1)
                return fail(QStringLiteral("usage: fault negative <hex code>"));
            uint8_t code = 0;
            if (!parseHexByte(t[2], QStringLiteral("negative code"), &code))
                return false;
            // Any byte 00..FF is accepted as the negative code.
            f.negativeCode = code;
        } else if (kind == QLatin1String("wrong-target")) {
            if (!noArgs())
                return false;
            f.wrongTarget = true;
        } else if (kind == QLatin1String("wrong-source")) {
            if (!noArgs())
                return false;
            f.wrongSource = true;
        } else if (kind == QLatin1String("bad-checksum")) {
            if (!noArgs())
                return false;
            f.badChecksum = true;
        } else if (kind == QLatin1String("garbage")) {
            if (!noArgs())
                return false;
            f.garbage = true;
        } else if (kind == QLatin1String("long-answer")) {
            if (!noArgs())
                return false;
            f.longAnswer = true;
        } else {
            return fail(QStringLiteral("unknown fault '%1'").arg(kind));
        }
        return true;
    }
    // Each named sensor fault sets its bit in the unit's mask, at most once; the first such line
    // is kept so unitEnd() can point at it when the block lacks a model.
    if (key == QLatin1String("sensor-fault")) {
        if (t.size() != 2 || t[1].quoted)
            return fail(QStringLiteral("usage: sensor-fault <sensor fault>"));
        const auto fault = sensorFaultFromName(t[1].text);
        if (!fault)
            return fail(QStringLiteral("unknown sensor fault '%1'").arg(t[1].text));
        if (u.sensorFaults & sensorFaultBit(*fault))
            return fail(QStringLiteral("sensor-fault %1 is given twice").arg(t[1].text));
        if (m_firstSensorFaultLine == 0)
            m_firstSensorFaultLine = m_line;
        u.sensorFaults |= sensorFaultBit(*fault);
        return true;
    }
    if (key == QLatin1String("no-adapter"))
        return fail(QStringLiteral("'no-adapter' belongs outside unit blocks"));
    // Stored-state keys go to stateStatement(); anything else in a block is unknown.
    static const QStringList stateKeys = {QStringLiteral("codes"), QStringLiteral("code"),
                                          QStringLiteral("clear"), QStringLiteral("reset"),
                                          QStringLiteral("actuator"), QStringLiteral("setting")};
    if (stateKeys.contains(key))
        return stateStatement(t, raw);
    return fail(QStringLiteral("unknown statement '%1' in a unit block").arg(key));
}

// "<key> <hex> = <hex>", written like reply; the sides are named in errors
// as "<key> <side>".
bool Parser::hexSides(const QString &raw, const QString &key, const QString &leftName, const QString &rightName,
                      QByteArray *left, QByteArray *right)
{
    // Drops the key from the front of the trimmed line, so "reply 21 01 = 61 01 05" leaves " 21 01
    // = 61 01 05", giving request 21 01 and answer 61 01 05. Exactly one '=' is allowed.
    const QString body = raw.trimmed().mid(key.size());
    if (body.contains(QLatin1Char('"')))
        return fail(QStringLiteral("%1 takes hex bytes, not texts").arg(key));
    const QStringList sides = body.split(QLatin1Char('='));
    if (sides.size() != 2)
        return fail(QStringLiteral("usage: %1 <hex %2> = <hex %3>").arg(key, leftName, rightName));
    // The left side is parsed first, so when both are bad only the left one is reported.
    return parseHexList(sides[0], key + QLatin1Char(' ') + leftName, left)
           && parseHexList(sides[1], key + QLatin1Char(' ') + rightName, right);
}

// Used for actuator and setting ids, which are written as hex lists but must hold exactly one
// byte.
bool Parser::oneByte(const QByteArray &bytes, const QString &what)
{
    return bytes.size() == 1 ? true : fail(QStringLiteral("%1 must be one hex byte").arg(what));
}

// The codes, clear and reset requests of a unit are all different.
bool Parser::requestFree(const QByteArray &request)
{
    // Looks at the codes, reset and every clear request of the open block; a request already used
    // by any of them fails, naming the kind of line that owns it.
    const UnitDesc &u = *m_unit;
    QString owner;
    if (request == u.codesRequest)
        owner = QStringLiteral("codes");
    else if (request == u.resetRequest)
        owner = QStringLiteral("reset");
    for (const auto &c : u.clears) {
        if (c.first == request)
            owner = QStringLiteral("clear");
    }
    if (owner.isEmpty())
        return true;
    return fail(QStringLiteral("request %1 already has a %2 line").arg(toHex(request), owner));
}

bool Parser::answerFits(const QByteArray &answer, const QString &key)
{
    // Only clear and reset answers are checked here; reply checks its own 255-byte limit.
    if (answer.size() > kMaxAnswerData)
        return fail(QStringLiteral("%1 answer is longer than %2 bytes").arg(key).arg(kMaxAnswerData));
    return true;
}

bool Parser::stateStatement(const std::vector<Token> &t, const QString &raw)
{
    const QString &key = t[0].text;
    UnitDesc &u = *m_unit;
    // codes may appear once; its right side is the start of the answer, to which the count byte
    // and every stored entry are added when codes are read.
    if (key == QLatin1String("codes")) {
        if (!u.codesRequest.isEmpty())
            return fail(QStringLiteral("codes is given twice"));
        QByteArray req, head;
        if (!hexSides(raw, key, QStringLiteral("request"), QStringLiteral("answer start"), &req, &head)
            || !requestFree(req))
            return false;
        u.codesRequest = req;
        u.codesHead = head;
        return true;
    }
    if (key == QLatin1String("code")) {
        QByteArray entry;
        // mid(4) removes the word "code" from the trimmed line, leaving the bytes of one entry.
        // All entries of a unit must have the length of the first one, and each entry may be
        // listed only once.
        if (!parseHexList(raw.trimmed().mid(4), QStringLiteral("code"), &entry))
            return false;
        if (!u.codes.empty() && entry.size() != u.codes.front().size())
            return fail(QStringLiteral("code %1 is %2 bytes long, the unit's codes are %3")
                            .arg(toHex(entry))
                            .arg(entry.size())
                            .arg(u.codes.front().size()));
        if (std::find(u.codes.begin(), u.codes.end(), entry) != u.codes.end())
            return fail(QStringLiteral("code %1 is given twice").arg(toHex(entry)));
        // Kept so unitEnd() can point at the first code line when the block has no codes line.
        if (m_firstCodeLine == 0)
            m_firstCodeLine = m_line;
        u.codes.push_back(entry);
        return true;
    }
    if (key == QLatin1String("clear")) {
        QByteArray req, ans;
        // clear may appear any number of times, each with its own request; each answer must fit
        // one frame.
        if (!hexSides(raw, key, QStringLiteral("request"), QStringLiteral("answer"), &req, &ans)
            || !requestFree(req) || !answerFits(ans, key))
            return false;
        u.clears.emplace_back(req, ans);
        return true;
    }
    if (key == QLatin1String("reset")) {
        if (!u.resetRequest.isEmpty())
            return fail(QStringLiteral("reset is given twice"));
        QString body = raw.trimmed();
        // \b keeps "restart" from matching inside a longer word; everything after it is the time
        // in ms, 0..10000, and the line is cut there before the sides are read. E.g. "reset 11 01
        // = 51 01 restart 500" gives request 11 01, answer 51 01 and 500 ms; without restart the
        // unit's default time applies.
        const qsizetype at = body.indexOf(QRegularExpression(QStringLiteral("\\brestart\\b")));
        int restartMs = UnitDesc::kDefaultRestartMs;
        if (at >= 0) {
            // at + 7 skips the seven letters of "restart".
            const QString ms = body.mid(at + 7).trimmed();
            if (!parseInt({ms, false}, QStringLiteral("restart"), 0, 10000, &restartMs))
                return false;
            body.truncate(at);
        }
        QByteArray req, ans;
        if (!hexSides(body, key, QStringLiteral("request"), QStringLiteral("answer"), &req, &ans)
            || !requestFree(req) || !answerFits(ans, key))
            return false;
        u.resetRequest = req;
        u.resetAnswer = ans;
        u.restartMs = restartMs;
        return true;
    }
    // actuator and setting: one id byte, then the bytes of a state or value.
    const bool actuator = key == QLatin1String("actuator");
    // Both keys fill a map from id byte to bytes: actuators with the output's own state, settings
    // with the value that 3B writes and 21 reads.
    std::map<uint8_t, QByteArray> &table = actuator ? u.actuators : u.settings;
    QByteArray id, value;
    if (!hexSides(raw, key, QStringLiteral("id"), actuator ? QStringLiteral("state") : QStringLiteral("value"), &id,
                  &value)
        || !oneByte(id, key + QStringLiteral(" id")))
        return false;
    // An id may appear once per table; an actuator and a setting may share an id.
    if (table.count(uint8_t(id[0])))
        return fail(QStringLiteral("%1 %2 is given twice").arg(key, toHex(id)));
    // The longest answer carries it after 70 id param or 61 id.
    if (value.size() > kMaxAnswerData - (actuator ? 3 : 2))
        return fail(QStringLiteral("%1 %2 is too long for an answer").arg(key, toHex(id)));
    // With 255 data bytes, an actuator state may be up to 252 bytes and a setting value up to 253.
    table[uint8_t(id[0])] = value;
    return true;
}

// Checks that need the whole unit block.
bool Parser::unitEnd()
{
    // Checks that can only run at 'end': the error line is moved to the statement that needs the
    // missing one, so the message points at the first sensor-fault or code line rather than at
    // 'end'.
    const UnitDesc &u = *m_unit;
    if (u.sensorFaults != 0 && u.model.isEmpty()) {
        m_line = m_firstSensorFaultLine;
        return fail(QStringLiteral("sensor-fault lines need a model line"));
    }
    if (!u.codes.empty() && u.codesRequest.isEmpty()) {
        m_line = m_firstCodeLine;
        return fail(QStringLiteral("code lines need a codes line that reads them"));
    }
    // The answer is the head, one count byte and every entry at the common length: a 2-byte head
    // with ten 3-byte codes gives 2 + 1 + 30 = 33 bytes. More than 255 entries could not be
    // counted in the one byte.
    const qsizetype codesAnswer =
        u.codesHead.size() + 1 + qsizetype(u.codes.size()) * (u.codes.empty() ? 0 : u.codes.front().size());
    if (codesAnswer > kMaxAnswerData || u.codes.size() > 255)
        return fail(QStringLiteral("the codes answer is longer than %1 bytes").arg(kMaxAnswerData));
    return true;
}

} // namespace

std::optional<VehicleDesc> VehicleDesc::parse(const QByteArray &utf8, ParseError *error)
{
    // A new Parser per call, so no block or line state carries over between texts.
    Parser p;
    return p.run(utf8, error);
}

std::optional<VehicleDesc> VehicleDesc::load(const QString &path, ParseError *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = {0, QStringLiteral("cannot read %1: %2").arg(path, f.errorString())};
        return std::nullopt;
    }
    return parse(f.readAll(), error);
}

VehicleDesc VehicleDesc::defaultVehicle()
{
    // The built-in text is parsed once, on the first call, and each call returns a copy; a parse
    // failure asserts in debug builds and yields an empty VehicleDesc otherwise.
    static const VehicleDesc desc = [] {
        ParseError e;
        auto d = parse(QByteArray(defaultVehicleText()), &e);
        Q_ASSERT_X(d, "VehicleDesc::defaultVehicle", qPrintable(e.toString()));
        return d ? *d : VehicleDesc{};
    }();
    return desc;
}

} // namespace sim
