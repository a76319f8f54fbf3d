// A report as an A4 PDF of flowing text: headings, paragraphs, rows of
// cells and drawings laid down the page, a new page begun for a block that
// does not fit. Qt's own PDF writer, its fonts embedded, so Russian text
// reads the same on any viewer. Every unit window's report is written
// through it; each window decides what goes in. The pages are made in
// memory and the file is replaced whole at Finish (platform::replaceFile):
// a program that dies meanwhile leaves the old report or none, never half
// of one.
#pragma once

#include "platform/reportline.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TStringGrid;

namespace platform {

class ReportPdf {
public:
    // One unit of the page is one screen pixel at this resolution, so a
    // widget's drawing keeps its proportions.
    static constexpr int Resolution = 96;

    explicit ReportPdf(const QString &path, const QString &title);
    ~ReportPdf();
    ReportPdf(const ReportPdf &) = delete;
    ReportPdf &operator=(const ReportPdf &) = delete;

    // False when the pages could not be begun.
    bool IsOpen() const { return m_p.isActive(); }
    // The page's width inside its margins.
    int Width() const { return m_area.width(); }

    void Title(const QString &text);
    void Heading(const QString &text);
    void Text(const QString &text);
    // Cells side by side, each wrapped in its column; widths in parts of
    // the page width.
    void Row(const QStringList &cells, const QList<double> &widths, bool bold = false);
    // A caption and a value, or the text `none` when there are no lines.
    void Lines(const QList<ReportLine> &lines, const QString &none = {});
    // A caption, then a drawing of height h made by draw at the origin.
    void Drawing(const QString &caption, int h, const std::function<void(QPainter &)> &draw);

    // Ends the pages and writes the file; false when it could not be
    // written (whatever stood under its name is then as it was).
    [[nodiscard]] bool Finish();

private:
    void block(const QFont &f, const QString &text, int after);
    void room(int h);

    QString m_path;
    QByteArray m_bytes;
    QBuffer m_buffer;
    QPdfWriter m_writer;
    QPainter m_p;
    QRect m_area;
    QFont m_body, m_bold, m_title;
    int m_y = 0;
};

// "report-<yyyyMMdd-hhmmss>.pdf".
QString ReportFileName(const QDateTime &made);

// The first lines of every window's report: the time it was made, the
// program's version and the port and adapter in use.
QList<ReportLine> ReportHeader(const QDateTime &made, const QString &port);

// A part of a window shown in the report: its title and its grid, every
// row with a text in it.
struct GridSection {
    QString heading;
    const TStringGrid *grid = nullptr;
};

// The report of a window that shows its findings in grids: the title, the
// lines, then each grid under its heading (with `none` when it is empty).
[[nodiscard]] bool WriteGridReport(const QString &path, const QString &title, const QList<ReportLine> &lines,
                                   const QList<GridSection> &sections);

// The report button of a window: writes the report into LOG through
// write(path), then offers to open it with the desktop's viewer, or tells
// that it could not be written.
void MakeReport(QWidget *parent, const QDateTime &made, const std::function<bool(const QString &path)> &write);

inline const QString kReportFailed = QStringLiteral(" Не удалось записать отчёт в файл ");
inline const QString kReportWritten = QStringLiteral(" Отчёт записан в файл ");
inline const QString kEmptyGrid = QStringLiteral("Нет данных");

} // namespace platform
