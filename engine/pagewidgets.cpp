/*
 * Factories for the pages' controls, each naming its widget and setting its design geometry, plus
 * two helpers that make texts fit: one widens a combo box, the other narrows a font. everyActuator
 * and everyChartRow gather captions across all families, so fitList can size a list once for any
 * family.
 */
#include "engine/pagewidgets.h"

#include "engine/catalogue.h"
#include "engine/ecudata.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace engine {

QComboBox *makeList(QWidget *parent, const char *name, int x, int y, int w)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(x, y, w, 22);
    return c;
}

QListWidget *makeCheckList(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, w, h);
    l->setWordWrap(true);
    // With no eliding and no horizontal bar, word wrap breaks a long entry onto further lines
    // within the list's width.
    l->setTextElideMode(Qt::ElideNone);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return l;
}

QComboBox *makeSetChooser(QWidget *parent, const char *name, int x, int y, int w)
{
    QComboBox *c = makeList(parent, name, x, y, w);
    QFont f = c->font();
    f.setBold(true);
    c->setFont(f);
    QPalette p = c->palette();
    p.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
    p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    p.setColor(QPalette::ButtonText, Qt::black);
    c->setPalette(p);
    // The numbered sets come first, so index i-1 holds set i, and the custom entry is last.
    for (int i = 1; i <= PredefinedSetCount; ++i)
        c->addItem(QString::fromUtf8("Набор параметров %1").arg(i));
    c->addItem(QString::fromUtf8("Пользовательский "));
    return c;
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *text, const QRect &at)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(at);
    return b;
}

QStringList everyActuator()
{
    QStringList out;
    for (const FamilyInfo &f : families())
        for (const Actuator &a : f.actuators)
            out << QString::fromUtf8(a.caption);
    return out;
}

QStringList everyChartRow()
{
    QStringList out;
    for (const FamilyInfo &f : families()) {
        if (!f.layout)
            continue;
        // Only plottable rows count, capped at EcuData::kRows, so a longer layout adds only its
        // first kRows.
        for (int r = 0; r < std::min(f.layout->plottableCount(), EcuData::kRows); ++r)
            out << f.layout->rows[size_t(r)].shortNameText();
    }
    return out;
}

void fitList(QComboBox *list, const QStringList &entries)
{
    int widest = 0;
    for (const QString &e : entries)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(e));
    // The style adds its frame, arrow and margins to the widest text; the list only grows and
    // keeps its design width if that is already enough.
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    const QSize need = list->style()->sizeFromContents(QStyle::CT_ComboBox, &opt,
                                                       QSize(widest, list->fontMetrics().height()), list);
    list->resize(std::max(list->width(), need.width()), list->height());
}

QFont captionFont(bool bold)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    f.setBold(bold);
    return f;
}

QFont fitCaption(QFont font, const QString &text, int width)
{
    const int need = QFontMetrics(font).horizontalAdvance(text);
    // Stretch is the percentage of width the text may keep, floored at 60: text 200 px wide in 150
    // px gives 75.
    if (need > width && need > 0)
        font.setStretch(std::max(60, 100 * width / need));
    return font;
}

} // namespace engine
