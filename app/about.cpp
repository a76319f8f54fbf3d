/*
 * Builds the modal about dialog. A gradient backdrop fills the whole dialog and holds one centred
 * column: title lines, credits, version and date, a link label and a close button. The link label
 * does not open links itself. Its activation goes to Label14Click, which opens kProjectUrl with
 * the desktop's URL handler. The close button accepts the dialog. AboutBox is the global pointer
 * that the main window's about button execs.
 */
#include "app/about.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

TAboutBox *AboutBox = nullptr;

const char *const TAboutBox::kVersion = "Версия 1.0";
const char *const TAboutBox::kDate = "13 декабря 2026 г.";
const char *const TAboutBox::kProjectUrl = "https://morvane.example.org/";

namespace {
// Makes a bold label in the given text colour (black unless told otherwise) by editing copies of
// the label's own font and palette and setting them back.
QLabel *boldLabel(const QString &text, QWidget *parent, const QColor &colour = Qt::black)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// A quiet background of our own: a soft vertical gradient.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints on every repaint. The gradient's end point follows height(), so it stretches over the
    // whole widget whatever its size.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(236, 240, 248));
        g.setColorAt(1, QColor(206, 214, 232));
        p.fillRect(rect(), g);
    }
};
} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName("AboutBox");
    setWindowTitle("О программе");
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    // No outer margins, so the backdrop reaches the dialog's edges.
    outer->setContentsMargins(0, 0, 0, 0);
    auto *back = new Backdrop(this);
    outer->addWidget(back);
    auto *root = new QVBoxLayout(back);
    const QColor navy(0, 0, 128);
    root->addWidget(boldLabel("Программа диагностики", back, navy), 0, Qt::AlignCenter);
    root->addWidget(boldLabel("автомобилей российского производства", back, navy), 0, Qt::AlignCenter);
    root->addWidget(new QLabel("Morvane — диагностика по K-линии", back), 0, Qt::AlignCenter);
    root->addSpacing(10);
    // Each pair becomes a bold heading label followed by a plain name label, in this order.
    const std::pair<const char *, const char *> credits[] = {
        {"Координатор проекта:", "Команда Morvane"},
        {"Программирование:", "Команда Morvane"},
        {"Тестирование и другая посильная помощь:", "Пользователи Morvane"},
    };
    for (const auto &[heading, name] : credits) {
        root->addWidget(boldLabel(heading, back));
        root->addWidget(new QLabel(name, back));
    }
    root->addSpacing(10);
    root->addWidget(boldLabel(kVersion, back));
    root->addWidget(new QLabel(kDate, back));
    root->addSpacing(10);
    root->addWidget(new QLabel("Партнер проекта:", back));
    Label14 = new QLabel(back);
    Label14->setObjectName("Label14");
    Label14->setText(QString("<a href=\"%1\" style=\"color:#000080\">morvane.example.org</a>").arg(kProjectUrl));
    Label14->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    Label14->setCursor(Qt::PointingHandCursor);
    // Off, so a click emits linkActivated and Label14Click opens kProjectUrl itself instead of the
    // label opening the href.
    Label14->setOpenExternalLinks(false);
    connect(Label14, &QLabel::linkActivated, this, &TAboutBox::Label14Click);
    root->addWidget(Label14);
    Button1 = new QPushButton("Закрыть", back);
    Button1->setObjectName("Button1");
    connect(Button1, &QPushButton::clicked, this, &TAboutBox::Button1Click);
    root->addWidget(Button1, 0, Qt::AlignCenter);
    // Fixes the size to the layout's hint, widened to at least 380 pixels while keeping the hint's
    // height: a 300x420 hint gives 380x420, and a 410x420 hint stays as it is.
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
}

void TAboutBox::Button1Click()
{
    accept();
}

void TAboutBox::Label14Click()
{
    QDesktopServices::openUrl(QUrl(kProjectUrl));
}
