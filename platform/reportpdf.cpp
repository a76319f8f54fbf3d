/*
 * Lays a report out as PDF pages written into the in-memory m_bytes, with m_y marking the next
 * free line on the current page. Title, Heading, Text and Row all draw through block or their own
 * measuring, and each first calls room so a block that would cross the bottom starts a new page.
 * Finish ends the painter and hands the whole byte array to replaceFile. WriteGridReport and
 * MakeReport build on this: the first turns grids into rows, the second picks the file under LOG
 * and asks the user whether to open it.
 */
#include "platform/reportpdf.h"

#include "platform/msgbox.h"
#include "platform/safefile.h"
#include "platform/stringgrid.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageLayout>
#include <QUrl>

namespace platform {

namespace {

// Gap is the spacing between blocks and between cells, in page pixels. LineColumns gives a caption
// 40% of the width and its value 60%.
constexpr int Gap = 6;
const QList<double> LineColumns{0.4, 0.6};

} // namespace

// The members are built in declaration order, so m_buffer wraps m_bytes and m_writer writes into
// m_buffer before the constructor body runs.
ReportPdf::ReportPdf(const QString &path, const QString &title) : m_path(path), m_buffer(&m_bytes), m_writer(&m_buffer)
{
    m_buffer.open(QIODevice::WriteOnly);
    m_writer.setResolution(Resolution);
    m_writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                       QPageLayout::Millimeter));
    m_writer.setTitle(title);
    m_writer.setCreator(QStringLiteral("Morvane"));
    // m_area is the printable rectangle in pixels at Resolution. Its origin is moved to 0,0
    // because the painter draws relative to the margins.
    m_area = QRect(QPoint(0, 0), m_writer.pageLayout().paintRectPixels(Resolution).size());
    m_body = QFont(QStringLiteral("DejaVu Sans"));
    m_body.setPixelSize(12);
    m_bold = m_body;
    m_bold.setBold(true);
    m_title = m_bold;
    m_title.setPixelSize(18);
    // If begin fails, every later call still runs but draws nothing, and IsOpen reports false.
    m_p.begin(&m_writer);
}

ReportPdf::~ReportPdf()
{
    if (m_p.isActive())
        m_p.end();
}

void ReportPdf::Title(const QString &text)
{
    block(m_title, text, Gap * 2);
}

void ReportPdf::Heading(const QString &text)
{
    // A heading gets a gap above it as well as half a gap below.
    m_y += Gap;
    block(m_bold, text, Gap / 2);
}

void ReportPdf::Text(const QString &text)
{
    block(m_body, text, 2);
}

void ReportPdf::Row(const QStringList &cells, const QList<double> &widths, bool bold)
{
    const QFont &f = bold ? m_bold : m_body;
    const QFontMetrics fm(f);
    QList<QRect> boxes;
    int x = 0, h = 0;
    for (int i = 0; i < cells.size(); ++i) {
        // Each column's width is its share of the page. For example, at a width of 700 a share of
        // 0.4 gives 280, and the cell wraps within 274 after Gap. A missing width gives 0 through
        // value().
        const int w = int(widths.value(i) * Width());
        // The 10000-pixel height only bounds the measuring, so the measured height is what the
        // wrapped text needs.
        const QRect r = fm.boundingRect(QRect(x, 0, w - Gap, 10000), Qt::TextWordWrap, cells[i]);
        boxes << QRect(x, 0, w - Gap, r.height());
        h = std::max(h, r.height());
        x += w;
    }
    // The row is measured first and then placed as a whole, so its cells never split across pages.
    room(h);
    m_p.setFont(f);
    m_p.setPen(Qt::black);
    for (int i = 0; i < cells.size(); ++i)
        m_p.drawText(boxes[i].translated(0, m_y), Qt::TextWordWrap, cells[i]);
    m_y += h + 2;
}

void ReportPdf::Lines(const QList<ReportLine> &lines, const QString &none)
{
    if (lines.isEmpty() && !none.isEmpty())
        Text(none);
    for (const ReportLine &l : lines)
        Row({l.caption, l.value}, LineColumns);
}

void ReportPdf::Drawing(const QString &caption, int h, const std::function<void(QPainter &)> &draw)
{
    const int line = QFontMetrics(m_body).height();
    room(line + h);
    m_p.setFont(m_body);
    m_p.setPen(Qt::black);
    m_p.drawText(QRect(0, m_y, Width(), line), Qt::AlignLeft | Qt::AlignTop, caption);
    m_y += line;
    m_p.save();
    m_p.translate(0, m_y);
    m_p.setClipRect(QRect(0, 0, Width(), h));
    draw(m_p);
    m_p.restore();
    m_y += h + Gap;
}

bool ReportPdf::Finish()
{
    // The calls short-circuit in order. Nothing is written if the painter never began, if ending
    // it fails, or if no bytes came out.
    return m_p.isActive() && m_p.end() && !m_bytes.isEmpty() && replaceFile(m_path, m_bytes) == Replaced::Ok;
}

void ReportPdf::block(const QFont &f, const QString &text, int after)
{
    const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, Width(), 10000), Qt::TextWordWrap, text);
    room(r.height());
    m_p.setFont(f);
    m_p.setPen(Qt::black);
    m_p.drawText(QRect(0, m_y, Width(), r.height()), Qt::TextWordWrap, text);
    m_y += r.height() + after;
}

void ReportPdf::room(int h)
{
    // Because m_y must be above 0, a block taller than a whole page is drawn at the top of a fresh
    // page instead of calling newPage without end.
    if (m_y > 0 && m_y + h > m_area.height()) {
        m_writer.newPage();
        m_y = 0;
    }
}

QString ReportFileName(const QDateTime &made)
{
    return QStringLiteral("report-") + made.toString(QStringLiteral("yyyyMMdd-hhmmss")) + QStringLiteral(".pdf");
}

QList<ReportLine> ReportHeader(const QDateTime &made, const QString &port)
{
    return {{QStringLiteral("Дата и время:"), made.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))},
            {QStringLiteral("Версия программы:"), QCoreApplication::applicationVersion()},
            {QStringLiteral("Порт / адаптер:"), port.isEmpty() ? QStringLiteral("—") : port}};
}

bool WriteGridReport(const QString &path, const QString &title, const QList<ReportLine> &lines,
                     const QList<GridSection> &sections)
{
    ReportPdf pdf(path, title);
    if (!pdf.IsOpen())
        return false;
    pdf.Title(title);
    pdf.Lines(lines);
    for (const GridSection &s : sections) {
        pdf.Heading(s.heading.trimmed());
        const int columns = s.grid->ColCount();
        // Two columns reuse LineColumns, and other counts share the width equally: 3 columns get
        // 1/3 each. max keeps zero columns from dividing by zero.
        const QList<double> widths =
            columns == 2 ? LineColumns : QList<double>(columns, 1.0 / std::max(1, columns));
        int written = 0;
        for (int r = 0; r < s.grid->RowCount(); ++r) {
            QStringList cells;
            bool any = false;
            for (int c = 0; c < columns; ++c) {
                cells << s.grid->Cell(c, r).trimmed();
                any = any || !cells.last().isEmpty();
            }
            // Rows whose trimmed cells are all empty are skipped. If none remain, the section
            // shows kEmptyGrid.
            if (any) {
                pdf.Row(cells, widths);
                ++written;
            }
        }
        if (written == 0)
            pdf.Text(kEmptyGrid);
    }
    return pdf.Finish();
}

void MakeReport(QWidget *parent, const QDateTime &made, const std::function<bool(const QString &path)> &write)
{
    const QString folder = QStringLiteral("LOG");
    // LOG is relative, so the report lands under the working folder.
    const QString path = QDir(folder).filePath(ReportFileName(made));
    if (!QDir().mkpath(folder) || !write(path)) {
        showMessage(kCaptionError, kReportFailed + path, MsgIcon::Error);
        return;
    }
    const auto answer =
        QMessageBox::question(parent, QStringLiteral("Отчёт"), kReportWritten + path + QStringLiteral("\n Открыть его?"));
    if (answer == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace platform
