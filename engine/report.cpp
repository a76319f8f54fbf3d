#include "engine/report.h"

#include "engine/stripchart.h"

#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

namespace engine {

namespace {

// One unit of the page is one screen pixel, so a chart is laid out at the
// size the window gives it and its labels keep their proportions.
constexpr int Resolution = 96;
constexpr int Gap = 6;
constexpr int ChartHeight = 110;

QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Flows blocks of text down the page and starts a new page for a block
// that would not fit.
class PageFlow {
public:
    PageFlow(QPdfWriter &writer, QPainter &p) : m_writer(writer), m_p(p)
    {
        m_area = QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(Resolution).size());
        m_body = QFont(QStringLiteral("DejaVu Sans"));
        m_body.setPixelSize(12);
        m_bold = m_body;
        m_bold.setBold(true);
        m_title = m_bold;
        m_title.setPixelSize(18);
    }

    int width() const { return m_area.width(); }

    void title(const QString &text) { block(m_title, text, 0, width(), Gap * 2); }
    void heading(const QString &text)
    {
        m_y += Gap;
        block(m_bold, text, 0, width(), Gap / 2);
    }
    void text(const QString &text) { block(m_body, text, 0, width(), 2); }

    // Cells of one row side by side: widths in parts of the page width.
    void row(const QStringList &cells, const QList<double> &widths, bool bold = false)
    {
        const QFont &f = bold ? m_bold : m_body;
        QList<QRect> boxes;
        int x = 0, h = 0;
        for (int i = 0; i < cells.size(); ++i) {
            const int w = int(widths[i] * width());
            const QRect r = QFontMetrics(f).boundingRect(QRect(x, 0, w - Gap, 10000), Qt::TextWordWrap, cells[i]);
            boxes << QRect(x, 0, w - Gap, r.height());
            h = std::max(h, r.height());
            x += w;
        }
        room(h);
        m_p.setFont(f);
        m_p.setPen(Qt::black);
        for (int i = 0; i < cells.size(); ++i)
            m_p.drawText(boxes[i].translated(0, m_y), Qt::TextWordWrap, cells[i]);
        m_y += h + 2;
    }

    void chart(const QString &caption, const TStripChart &c)
    {
        const int h = QFontMetrics(m_body).height() + ChartHeight;
        room(h);
        m_p.setFont(m_body);
        m_p.setPen(Qt::black);
        m_p.drawText(QRect(0, m_y, width(), h), Qt::AlignLeft | Qt::AlignTop, caption);
        m_y += QFontMetrics(m_body).height();
        m_p.save();
        m_p.translate(0, m_y);
        m_p.setClipRect(QRect(0, 0, width(), ChartHeight));
        c.Paint(m_p, QSize(width(), ChartHeight));
        m_p.restore();
        m_y += ChartHeight + Gap;
    }

private:
    void block(const QFont &f, const QString &text, int x, int w, int after)
    {
        const QRect r = QFontMetrics(f).boundingRect(QRect(x, 0, w, 10000), Qt::TextWordWrap, text);
        room(r.height());
        m_p.setFont(f);
        m_p.setPen(Qt::black);
        m_p.drawText(QRect(x, m_y, w, r.height()), Qt::TextWordWrap, text);
        m_y += r.height() + after;
    }
    void room(int h)
    {
        if (m_y > 0 && m_y + h > m_area.height()) {
            m_writer.newPage();
            m_y = 0;
        }
    }

    QPdfWriter &m_writer;
    QPainter &m_p;
    QRect m_area;
    QFont m_body, m_bold, m_title;
    int m_y = 0;
};

const QList<double> LineColumns{0.4, 0.6};
const QList<double> CodeColumns{0.15, 0.85};
const QList<double> ParamColumns{0.6, 0.2, 0.2};

void lines(PageFlow &f, const QList<ReportLine> &rows)
{
    for (const ReportLine &l : rows)
        f.row({l.caption, l.value}, LineColumns);
}

void codes(PageFlow &f, const QString &heading, const ReportCodes &reading)
{
    f.text(heading);
    if (!reading.codes) {
        f.text(QStringLiteral("Коды после сброса не прочитаны"));
        return;
    }
    if (reading.codes->claimed == 0) {
        f.text(QString::fromUtf8(NoCodesText));
        return;
    }
    for (const TroubleCodeRow &r : reading.codes->rows)
        f.row({r.code, r.description}, CodeColumns);
}

} // namespace

QString ReportFileName(const QDateTime &made)
{
    return QStringLiteral("report-") + made.toString(QStringLiteral("yyyyMMdd-hhmmss")) + QStringLiteral(".pdf");
}

ReportParam SplitUnit(const QString &caption, const QString &value)
{
    static const QRegularExpression unit(QStringLiteral("^\\s*(.*?)\\s*\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = unit.match(caption);
    if (m.hasMatch())
        return {m.captured(1), value, m.captured(2)};
    return {caption.trimmed(), value, QString()};
}

bool WriteReportPdf(const QString &path, const ReportContent &c)
{
    QPdfWriter writer(path);
    writer.setResolution(Resolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                     QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Отчёт о диагностике"));
    writer.setCreator(QStringLiteral("Morvane ") + c.version);
    QPainter p;
    if (!p.begin(&writer))
        return false;
    PageFlow f(writer, p);

    f.title(QStringLiteral("Отчёт о диагностике"));
    lines(f, {{QStringLiteral("Дата и время:"), timeText(c.made)},
              {QStringLiteral("Версия программы:"), c.version},
              {QStringLiteral("Порт / адаптер:"), c.port.isEmpty() ? QStringLiteral("—") : c.port},
              {QStringLiteral("Блок:"), c.unit}});

    f.heading(QStringLiteral("Конфигурация автомобиля"));
    if (c.configuration.isEmpty())
        f.text(QStringLiteral("Определение конфигурации не выполнялось"));
    lines(f, c.configuration);

    f.heading(QStringLiteral("Паспорт блока"));
    if (c.unitPassport.isEmpty())
        f.text(QStringLiteral("Паспорт блока не прочитан"));
    lines(f, c.unitPassport);

    f.heading(QStringLiteral("Паспорт автомобиля"));
    if (c.vehiclePassport.isEmpty())
        f.text(QStringLiteral("Паспорт автомобиля не прочитан"));
    lines(f, c.vehiclePassport);

    f.heading(QStringLiteral("Коды неисправностей"));
    if (!c.firstCodes)
        f.text(QStringLiteral("Коды неисправностей не прочитаны"));
    else
        codes(f, QStringLiteral("Первое чтение, ") + timeText(c.firstCodes->at), *c.firstCodes);
    for (const ReportCodes &r : c.afterClearing)
        codes(f, QStringLiteral("После сброса в ") + timeText(r.at), r);

    f.heading(QStringLiteral("Параметры на момент отчёта"));
    if (c.params.isEmpty())
        f.text(QStringLiteral("Параметры не прочитаны"));
    else
        f.row({QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Единица")}, ParamColumns,
              true);
    for (const ReportParam &r : c.params)
        f.row({r.caption, r.value, r.unit}, ParamColumns);

    f.heading(QStringLiteral("Графики"));
    if (c.charts.isEmpty())
        f.text(QStringLiteral("Графики не построены"));
    for (const ReportChart &ch : c.charts)
        f.chart(ch.title, *ch.chart);

    f.heading(QStringLiteral("Статистика обмена"));
    if (!c.stats) {
        f.text(QStringLiteral("Обмена с блоком не было"));
    } else {
        const QLocale l;
        const ExchangeStats &s = *c.stats;
        lines(f, {{QStringLiteral("Запросов:"), QString::number(s.requests)},
                  {QStringLiteral("Ответов:"), QString::number(s.answers)},
                  {QStringLiteral("Без ответа:"), QString::number(s.unanswered())},
                  {QStringLiteral("Среднее время обмена, мс:"), l.toString(s.meanExchangeMs(), 'f', 1)},
                  {QStringLiteral("Проходов в секунду:"), l.toString(s.passesPerSecond(), 'f', 2)}});
    }
    return p.end() && QFileInfo(path).size() > 0;
}

} // namespace engine
