/*
 * Draws the live view as a full-screen table redrawn in place, and keeps the lowest and highest
 * number seen for each row. LiveScreenLines turns a LiveScreenContent into lines fitted to a given
 * width and height. LiveScreen owns the terminal: its constructor installs a SIGWINCH handler and
 * switches to the alternate screen. draw() measures the terminal, then renders and writes one
 * frame. redrawIfResized() repeats the last frame when the handler has set the shared atomic
 * resize flag, which each draw clears.
 */
#include "cli/liveview.h"

#include "cli/output.h"
#include "engine/reportcontent.h"

#include <atomic>
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

// The value, low and high columns each take kValueWidth and the unit takes kUnitWidth; only the
// caption column stretches, and it never goes below kCaptionLeast.
constexpr int kValueWidth = 10;
constexpr int kUnitWidth = 8;
constexpr int kCaptionLeast = 12;

std::atomic<bool> g_resized{false};

void onResize(int)
{
    // The handler only records the event, and drawing waits for redrawIfResized, which is called
    // outside the signal.
    g_resized = true;
}

// A number as the row writes its values: its decimals, or whole.
QString numberText(std::optional<double> v, const engine::ValueSource &source)
{
    if (!v)
        return QString();
    // Bit values print as whole flags, and other values print with their decimals only when digits
    // is above zero, otherwise as whole numbers.
    if (source.raw == engine::RawKind::Bit)
        return QString::number(int(*v));
    return QString::number(*v, 'f', source.digits > 0 ? source.decimals : 0);
}

QString cut(const QString &text, int width)
{
    // Truncates from the right without any marker, and a negative width yields an empty string.
    return text.size() <= width ? text : text.left(std::max(width, 0));
}

} // namespace

void LiveExtremes::add(const engine::LiveValues &values, int rows)
{
    // The row count is clamped into 0..engine::ValueRows. The vectors grow but never shrink, so a
    // shorter pass keeps the extremes of the earlier rows.
    rows = std::clamp(rows, 0, engine::ValueRows);
    if (int(m_low.size()) < rows) {
        m_low.resize(size_t(rows));
        m_high.resize(size_t(rows));
    }
    for (size_t r = 0; r < size_t(rows); ++r) {
        const std::optional<double> &n = values[r].number;
        if (!n)
            continue;
        // The first number seen sets both extremes, and a pass in which the row has no number
        // leaves them unchanged.
        m_low[r] = m_low[r] ? std::min(*m_low[r], *n) : *n;
        m_high[r] = m_high[r] ? std::max(*m_high[r], *n) : *n;
    }
}

std::optional<double> LiveExtremes::low(int row) const
{
    // A row out of range, including a negative one, gives no value rather than failing.
    return row >= 0 && row < int(m_low.size()) ? m_low[size_t(row)] : std::nullopt;
}

std::optional<double> LiveExtremes::high(int row) const
{
    return row >= 0 && row < int(m_high.size()) ? m_high[size_t(row)] : std::nullopt;
}

QStringList LiveScreenLines(const LiveScreenContent &c, int width, int height)
{
    width = std::max(width, 1);
    // Keeps at least three lines: the title, the column header and one body or overflow line.
    height = std::max(height, 3);
    QStringList head;
    head << CliText::tr("%1   %2 опр./с   %3").arg(c.family, QString::number(c.passRate, 'f', 1), c.link);

    // With no values pointer the table has no rows, and only the head and foot show.
    const int n = c.values ? std::min<int>(c.valueRows, int(c.rows.size())) : 0;
    std::vector<engine::ReportParam> split;
    int captionWidth = kCaptionLeast;
    for (int r = 0; r < n; ++r) {
        // SplitUnit separates each row's text into caption, value and unit, and captionWidth grows
        // to fit the widest caption.
        split.push_back(engine::SplitUnit(c.rows[size_t(r)].captionText(), (*c.values)[size_t(r)].text));
        captionWidth = std::max<int>(captionWidth, int(split.back().caption.size()));
    }
    // The numbers keep their columns; the captions give way on a narrow terminal.
    captionWidth = std::clamp(width - (kValueWidth + kUnitWidth + 2 * kValueWidth + 4), kCaptionLeast, captionWidth);
    auto row = [&](const QString &caption, const QString &value, const QString &unit, const QString &low,
                   const QString &high) {
        return cut(caption, captionWidth).leftJustified(captionWidth) + QLatin1Char(' ')
               + value.rightJustified(kValueWidth) + QLatin1Char(' ') + cut(unit, kUnitWidth).leftJustified(kUnitWidth)
               + QLatin1Char(' ') + low.rightJustified(kValueWidth) + QLatin1Char(' ')
               + high.rightJustified(kValueWidth);
    };
    head << row(CliText::tr("Параметр"), CliText::tr("Значение"), CliText::tr("Ед."), CliText::tr("Мин"),
                CliText::tr("Макс"));

    QStringList foot;
    if (c.codes) {
        QString line = CliText::tr("Коды неисправностей (%1%2): ")
                           .arg(c.codesAt.toString(QStringLiteral("hh:mm:ss")),
                                c.codesChanged ? CliText::tr(", изменились") : QString());
        QStringList codes;
        for (const engine::TroubleCodeRow &code : c.codes->rows)
            codes << code.code + QLatin1Char(' ') + code.description;
        // An empty code list prints engine's NoCodesText instead of nothing.
        line += codes.isEmpty() ? QString::fromUtf8(engine::NoCodesText) : codes.join(QStringLiteral("; "));
        foot << line;
    }

    QStringList body;
    for (int r = 0; r < n; ++r) {
        const engine::LayoutRow &layoutRow = c.rows[size_t(r)];
        const std::optional<double> low = c.extremes ? c.extremes->low(r) : std::nullopt;
        const std::optional<double> high = c.extremes ? c.extremes->high(r) : std::nullopt;
        body << row(split[size_t(r)].caption, split[size_t(r)].value, split[size_t(r)].unit,
                    numberText(low, layoutRow.source), numberText(high, layoutRow.source));
    }
    // When the rows do not fit between head and foot, the last line that fits becomes a count of
    // the hidden rows: height 24 with 2 head lines and 1 foot line leaves 21, so 30 rows show 20
    // plus a line saying 10 more.
    const int room = height - int(head.size()) - int(foot.size());
    if (body.size() > room) {
        const int shown = std::max(room - 1, 0);
        const qsizetype hidden = body.size() - shown;
        body = body.mid(0, shown);
        body << CliText::tr("... ещё %1 (терминал низок)").arg(hidden);
    }

    QStringList lines = head + body + foot;
    // A second cap handles heights so small that head and foot alone overflow: height 3 with a
    // foot keeps the head and the overflow line and drops the foot.
    lines = lines.mid(0, height);
    for (QString &line : lines)
        line = cut(line, width);
    return lines;
}

bool StdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

LiveScreen::LiveScreen()
{
    struct sigaction sa = {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes calls interrupted by the resize signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    // The alternate screen keeps what the terminal showed; the cursor hides
    // so it does not flicker over the values.
    OutRaw(QByteArrayLiteral("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J"));
}

LiveScreen::~LiveScreen()
{
    // The default resize action is restored before leaving the alternate screen and showing the
    // cursor again.
    signal(SIGWINCH, SIG_DFL);
    OutRaw(QByteArrayLiteral("\x1b[?25h\x1b[?1049l"));
}

void LiveScreen::draw(const LiveScreenContent &content)
{
    // The kept copy holds the values and extremes pointers and the span of rows, so whatever they
    // point to must outlive it until the next draw.
    m_last = content;
    // The flag is cleared before the size is read, so a resize during this draw still causes one
    // more redraw.
    g_resized = false;
    winsize size{};
    // 80 by 24 is the fallback when the size query fails or reports a zero dimension.
    int width = 80, height = 24;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        width = size.ws_col;
        height = size.ws_row;
    }
    // Homing the cursor lets the new frame overwrite the old one without clearing the screen
    // first.
    QByteArray screen = QByteArrayLiteral("\x1b[H");
    // The last column is left empty: a terminal that wraps on it would
    // scroll the whole screen by a line.
    const QStringList lines = LiveScreenLines(content, width - 1, height);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line ends by erasing to the end of the line, so a shorter line leaves nothing of
        // the previous frame.
        screen += lines[i].toUtf8() + QByteArrayLiteral("\x1b[K");
        // No line break follows the last line, so a full-height frame does not scroll.
        if (i + 1 < lines.size())
            screen += QByteArrayLiteral("\r\n");
    }
    // Erasing below the cursor removes the lines that a taller previous frame left behind.
    screen += QByteArrayLiteral("\x1b[J");
    OutRaw(screen);
}

void LiveScreen::redrawIfResized()
{
    // Nothing is redrawn until a frame with values has been drawn.
    if (g_resized && m_last.values)
        draw(m_last);
}

} // namespace cli
