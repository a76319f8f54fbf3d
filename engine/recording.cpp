/*
 * Turns the bytes of a recording into a Recording that keeps one time and one float per layout row
 * for each pass, in two flat arrays, with NaN where a pass has no value. Two readers exist: a
 * ';'-separated data file whose header names a layout's captions column by column, and a session
 * log whose live records are decoded with the asked family's rows. readRecording tries the data
 * file first and reads a log only when that reader reports NotRecording. openRecording reads at
 * most kMaxBytes and marks the recording cut when the file was longer. A Recording must be begun
 * with its row count before addPass; number(), values(), stats() and charts() then read the stored
 * passes back as numbers, texts, statistics and thinned chart points.
 */
#include "engine/recording.h"

#include "link/frame.h"
#include "link/sessionlog.h"
#include "platform/cp1251.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <limits>

namespace engine {

namespace {

// NaN marks a row with no value in a pass; addPass, number() and values() all test for it.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// A family as the choice dialog names it, else by its code's name.
QString familyTitle(const FamilyInfo &f)
{
    // choiceCaption may be null; the family's code name is used then.
    return QString::fromUtf8(f.choiceCaption ? f.choiceCaption : f.name);
}

// The first family with an engine window whose layout is this one.
const FamilyInfo *familyOfLayout(const Layout *layout)
{
    // A family that has a choice caption wins over one without, even when it comes later in the
    // list.
    for (const FamilyInfo &f : families())
        if (f.opens == FamilyWindow::Engine && f.layout == layout && f.choiceCaption)
            return &f;
    for (const FamilyInfo &f : families())
        if (f.opens == FamilyWindow::Engine && f.layout == layout)
            return &f;
    return nullptr;
}

// The family asked for, when it is one with a layout.
const FamilyInfo *askedFamily(int32_t family)
{
    const FamilyInfo *f = familyInfo(family);
    // Null for an unknown code or a family without an engine window and layout; readCsv then takes
    // the layout's own family, and readLog gives up with NoFamily.
    return f && f->opens == FamilyWindow::Engine && f->layout ? f : nullptr;
}

// ------------------------------------------------------------ the data file

const QByteArray kTimeCaption = QByteArrayLiteral("Время, с");

// The fields of a line with ';' between them and '"' around a field that
// holds one (a doubled '"' inside stands for one). False when a quote is
// left open.
bool splitFields(QByteArrayView line, std::vector<QByteArrayView> *fields, std::deque<QByteArray> *unquoted)
{
    // Example: a;"b;""c"""; gives three fields: a, then b;"c", then an empty last field after the
    // final ';'.
    fields->clear();
    qsizetype at = 0;
    while (true) {
        if (at < line.size() && line[at] == '"') {
            QByteArray text;
            qsizetype i = at + 1;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                text += line[i++];
            }
            // A closing quote must end the line or be followed by ';', so "a"b is refused.
            if (!closed || (i < line.size() && line[i] != ';'))
                return false;
            // The deque keeps its elements in place as more are pushed at the back, so the views
            // taken of earlier quoted fields stay valid.
            unquoted->push_back(text);
            fields->push_back(QByteArrayView(unquoted->back()));
            at = i;
        } else {
            const qsizetype end = line.indexOf(';', at);
            fields->push_back(line.sliced(at, (end < 0 ? line.size() : end) - at));
            at = end < 0 ? line.size() : end;
        }
        if (at >= line.size())
            return true;
        ++at; // the ';'
    }
}

// A number as the file writes it: a decimal comma (or point), a sign, an
// exponent.
bool readNumber(QByteArrayView field, double *v)
{
    // The 40-byte cap keeps the copy and its terminator inside buf.
    if (field.isEmpty() || field.size() > 40)
        return false;
    char buf[48];
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        buf[i] = c == ',' ? '.' : c;
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '.' || c == '-' || c == '+' || c == 'e'
              || c == 'E'))
            return false;
    }
    buf[field.size()] = 0;
    bool ok = false;
    *v = QByteArrayView(buf, field.size()).toDouble(&ok);
    // A text that overflows to infinity is refused.
    return ok && std::isfinite(*v);
}

// A row's field as its number: flags as 0 and 1, codes as their value (so
// the text can be written again), none for an empty field. False when the
// field is none of what the row's value texts can be.
bool readField(const ValueSource &s, QByteArrayView field, float *out)
{
    if (field.isEmpty()) {
        *out = kNone;
        return true;
    }
    switch (s.raw) {
    case RawKind::Bit: {
        // The flag words are built once from FlagText, the same words values() writes, so a file
        // written from a recording reads back.
        static const QByteArray kYes = FlagText(true).toUtf8();
        static const QByteArray kNo = FlagText(false).toUtf8();
        if (field == kYes || field == kNo) {
            *out = field == kYes ? 1.0f : 0.0f;
            return true;
        }
        return false;
    }
    case RawKind::Code: {
        bool ok = false;
        // A code is exactly four hex digits, as values() writes it; any other length leaves ok
        // false and the line is skipped. Example: 00A3 reads as 163.
        const uint v = field.size() == 4 ? field.toUInt(&ok, 16) : 0;
        *out = float(v);
        return ok;
    }
    default: {
        double v = 0;
        if (!readNumber(field, &v))
            return false;
        *out = float(v);
        return true;
    }
    }
}

// The layout whose captions the header names, column after column.
const Layout *layoutOfHeader(const std::vector<QByteArrayView> &header)
{
    for (const FamilyInfo &f : families()) {
        // The header has the time column plus one column per row, so the counts must match before
        // any caption is compared.
        if (f.opens != FamilyWindow::Engine || !f.layout || f.layout->rowCount() + 1 != int(header.size()))
            continue;
        bool same = true;
        for (int r = 0; r < f.layout->rowCount() && same; ++r)
            same = header[size_t(r) + 1] == QByteArrayView(f.layout->rows[size_t(r)].caption);
        if (same)
            return f.layout;
    }
    return nullptr;
}

// Returns the line starting at at, moves at past its '\n' and tells through *ended whether a
// newline closed it; a last line without one has ended false, and readCsv counts it as skipped.
QByteArrayView lineAt(const QByteArray &bytes, qsizetype &at, bool *ended)
{
    const qsizetype end = bytes.indexOf('\n', at);
    *ended = end >= 0;
    QByteArrayView line(bytes.constData() + at, (end < 0 ? bytes.size() : end) - at);
    at = end < 0 ? bytes.size() : end + 1;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

RecordingRead readCsv(const QByteArray &bytes, int32_t family)
{
    RecordingRead out;
    qsizetype at = 0;
    bool ended = false;
    QByteArrayView headerLine = lineAt(bytes, at, &ended);
    // A UTF-8 byte order mark before the time caption is dropped.
    if (headerLine.startsWith("\xEF\xBB\xBF"))
        headerLine = headerLine.sliced(3);
    std::vector<QByteArrayView> header;
    std::deque<QByteArray> quoted; // the fields' views point into it: it never moves them
    if (!splitFields(headerLine, &header, &quoted) || header.empty() || header[0] != kTimeCaption)
        return out;
    const Layout *layout = layoutOfHeader(header);
    if (!layout)
        return out;
    const FamilyInfo *asked = askedFamily(family);
    // The header fits another family than the one asked for: no recording, only that family's
    // title for the message.
    if (asked && asked->layout != layout) {
        out.status = RecordingRead::Status::OtherFamily;
        if (const FamilyInfo *f = familyOfLayout(layout))
            out.otherFamily = familyTitle(*f);
        return out;
    }
    const FamilyInfo *made = asked ? asked : familyOfLayout(layout);
    Recording rec;
    rec.source = Recording::Source::Csv;
    rec.family = made ? made->code : NoFamily;
    rec.layout = layout;
    rec.begin(layout->rowCount());
    std::vector<float> numbers(size_t(layout->rowCount()));
    std::vector<QByteArrayView> fields;
    fields.reserve(header.size());
    // Times must never go back, since passAt searches the times as a sorted list; a line whose
    // time is earlier than the last kept one is skipped.
    double last = -std::numeric_limits<double>::infinity();
    while (at < bytes.size()) {
        const QByteArrayView line = lineAt(bytes, at, &ended);
        // Blank lines are passed over without counting as skipped.
        if (line.isEmpty() && ended)
            continue;
        quoted.clear();
        double t = 0;
        bool ok = ended && splitFields(line, &fields, &quoted) && fields.size() == header.size()
                  && readNumber(fields[0], &t) && t >= last;
        for (int r = 0; ok && r < layout->rowCount(); ++r)
            ok = readField(layout->rows[size_t(r)].source, fields[size_t(r) + 1], &numbers[size_t(r)]);
        if (!ok) {
            ++rec.skipped;
            continue;
        }
        last = t;
        // A refused pass means the cell limit is reached and cut is set; the rest of the file is
        // left unread.
        if (!rec.addPass(t, numbers))
            break;
    }
    out.status = RecordingRead::Status::Ok;
    out.recording = std::move(rec);
    return out;
}

// ------------------------------------------------------------ the session log

RecordingRead readLog(const QByteArray &bytes, int32_t family)
{
    RecordingRead out;
    // The log starts with this header text in CP1251; bytes that do not are no log.
    static const QByteArray kHeaderTag = platform::toCp1251(QStringLiteral("Интервал между запросами тестера: "));
    if (!bytes.startsWith(kHeaderTag))
        return out;
    // One live record a request interval: the pass time the log holds.
    qsizetype at = kHeaderTag.size();
    const qsizetype lineEnd = bytes.indexOf('\n', at);
    const QByteArray intervalText = bytes.mid(at, (lineEnd < 0 ? bytes.size() : lineEnd) - at);
    bool ok = false;
    // The interval is the text up to the first tab of the header line; a missing or non-positive
    // value falls back to 200 ms.
    int intervalMs = intervalText.left(intervalText.indexOf('\t')).trimmed().toInt(&ok);
    if (!ok || intervalMs <= 0)
        intervalMs = 200;
    // The log's format names no family: its records are read with the rows
    // of the family the reader is asked for.
    const FamilyInfo *used = askedFamily(family);
    if (!used || !used->layout) {
        out.status = RecordingRead::Status::NoFamily;
        return out;
    }
    Recording rec;
    rec.source = Recording::Source::SessionLog;
    rec.family = used->code;
    rec.layout = used->layout;
    rec.begin(used->layout->rowCount());
    std::vector<float> numbers(size_t(rec.rows()));
    LiveValues values;
    bool full = false;
    int broken = 0;
    SessionLog::readRecords(
        bytes,
        [&](const SessionLog::ReadRecord &r) {
            if (full)
                return;
            const kwp::Answer a =
                kwp::ParseFrame(reinterpret_cast<const uint8_t *>(r.answer.constData()), int(r.answer.size()));
            // A damaged answer, one not for the tester or one too short for its first two bytes
            // counts as skipped; other services below are passed over without counting.
            if (a.corrupt() || !a.forTester || a.length < 2) {
                ++rec.skipped;
                return;
            }
            if (a.Resp[0] != 0x61 || a.Resp[1] != 0x01)
                return; // not a live record
            // DecodeLiveRecord returns how many rows it filled; rows past that get NaN.
            const int rows = DecodeLiveRecord(used->code, a.Resp, a.length, values);
            for (int row = 0; row < rec.rows(); ++row) {
                const std::optional<double> &n = values[size_t(row)].number;
                numbers[size_t(row)] = row < rows && n ? float(*n) : kNone;
                // A code keeps its value, so the text can be written again.
                if (row < rows && !n && !values[size_t(row)].text.isEmpty())
                    numbers[size_t(row)] = float(values[size_t(row)].text.toUInt(nullptr, 16));
            }
            // The pass time comes from its index: with 250 ms, pass 8 gets 2.0 s. Once the cell
            // limit refuses a pass, all later records are ignored.
            full = !rec.addPass(rec.passCount() * intervalMs / 1000.0, numbers);
        },
        &broken);
    rec.skipped += broken;
    // A log whose live records were all damaged is still read Ok, so the skipped count can be
    // shown.
    if (rec.empty() && rec.skipped == 0)
        return out; // a log with no live record: nothing to play
    out.status = RecordingRead::Status::Ok;
    out.recording = std::move(rec);
    return out;
}

} // namespace

// ------------------------------------------------------------ Recording

void Recording::begin(int rows)
{
    // The clamp keeps every row index inside a LiveValues array, which values() fills by row.
    m_rows = std::clamp(rows, 0, ValueRows);
    m_times.clear();
    m_numbers.clear();
}

bool Recording::addPass(double t, std::span<const float> numbers)
{
    // Each pass takes m_rows cells; rows the caller gives no number for are stored as NaN.
    if (m_numbers.size() + size_t(m_rows) > kMaxCells) {
        cut = true;
        return false;
    }
    m_times.push_back(t);
    for (int r = 0; r < m_rows; ++r)
        m_numbers.push_back(size_t(r) < numbers.size() ? numbers[size_t(r)] : kNone);
    return true;
}

int Recording::passAt(double t) const
{
    // Example: times 0, 0.2, 0.4 and t = 0.3 find index 2, so pass 1; a t before the first time,
    // or an empty recording, gives 0.
    const auto it = std::upper_bound(m_times.begin(), m_times.end(), t);
    return std::max(0, int(it - m_times.begin()) - 1);
}

std::optional<double> Recording::number(int pass, int row) const
{
    if (pass < 0 || pass >= passCount() || row < 0 || row >= m_rows || !layout)
        return std::nullopt;
    const float v = m_numbers[size_t(pass) * size_t(m_rows) + size_t(row)];
    // Codes are stored but give no number, so stats and charts leave them out.
    if (std::isnan(v) || layout->rows[size_t(row)].source.raw == RawKind::Code)
        return std::nullopt;
    return double(v);
}

int Recording::values(int pass, LiveValues &out) const
{
    if (pass < 0 || pass >= passCount() || !layout)
        return 0;
    const float *p = &m_numbers[size_t(pass) * size_t(m_rows)];
    for (int r = 0; r < m_rows; ++r) {
        const ValueSource &s = layout->rows[size_t(r)].source;
        const float v = p[r];
        LiveValue &value = out[size_t(r)];
        if (std::isnan(v)) {
            value = {};
            continue;
        }
        switch (s.raw) {
        case RawKind::Bit:
            value = {FlagText(v != 0), v != 0 ? 1.0 : 0.0};
            break;
        case RawKind::Code:
            // Rebuilds the four-digit upper-case hex text: 163 gives 00A3.
            value = {QStringLiteral("%1").arg(uint(v), 4, 16, QLatin1Char('0')).toUpper(), std::nullopt};
            break;
        default:
            if (s.digits == 0) {
                // With no digits the value is shown whole: 12.6 gives 13, both as text and number.
                const long long whole = std::llround(double(v));
                value = {QString::number(whole), double(whole)};
            } else {
                value = roundFixed(double(v), s.digits, s.decimals);
            }
        }
    }
    return m_rows;
}

LiveStats Recording::stats(int from, int to) const
{
    LiveStats s;
    from = std::max(from, 0);
    // The range is clamped to the stored passes; when from ends past to, the stats stay empty.
    to = std::min(to, passCount() - 1);
    for (int pass = from; pass <= to; ++pass)
        for (int r = 0; r < m_rows; ++r)
            if (const std::optional<double> v = number(pass, r))
                s.add(r, *v);
    return s;
}

std::vector<HistoryChart> Recording::charts(std::span<const int> rows, int from, int to, int maxPoints) const
{
    std::vector<HistoryChart> out;
    from = std::max(from, 0);
    to = std::min(to, passCount() - 1);
    if (!layout || from > to)
        return out;
    // Thins the span to about maxPoints points: 1000 passes with maxPoints 300 give step 3 and 334
    // points.
    const int step = std::max(1, (to - from + 1) / std::max(1, maxPoints));
    for (int r : rows) {
        if (r < 0 || r >= m_rows || r >= layout->plottableCount())
            continue;
        const LayoutRow &row = layout->rows[size_t(r)];
        HistoryChart c{row.captionText(), row.scale, time(from), time(to), {}};
        bool joined = false;
        for (int pass = from; pass <= to; pass += step) {
            const std::optional<double> v = number(pass, r);
            if (v)
                c.points.push_back({time(pass), *v, joined});
            // joined tells whether the next point connects to this sampled pass; a pass without a
            // value breaks the line.
            joined = v.has_value();
        }
        if (!c.points.empty())
            out.push_back(std::move(c));
    }
    return out;
}

// ------------------------------------------------------------ reading

RecordingRead readRecording(const QByteArray &bytes, int32_t family)
{
    RecordingRead csv = readCsv(bytes, family);
    if (csv.status != RecordingRead::Status::NotRecording)
        return csv;
    return readLog(bytes, family);
}

RecordingRead openRecording(const QString &path, int32_t family)
{
    // A pipe or a device would block the read, or never end it.
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        RecordingRead out;
        out.status = RecordingRead::Status::CannotOpen;
        return out;
    }
    const qint64 size = f.size();
    // At most kMaxBytes are read; the recording is then marked cut when the file held more.
    const QByteArray bytes = f.read(Recording::kMaxBytes);
    f.close();
    RecordingRead out = readRecording(bytes, family);
    if (out.recording && size > bytes.size())
        out.recording->cut = true;
    return out;
}

} // namespace engine
