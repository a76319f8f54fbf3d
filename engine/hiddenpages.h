// The three pages the window keeps hidden ("Об.УОЗ", "Пропуски Заж.",
// "Парам.Экспл."): their controls exist as the window's layout has them,
// but the pages are never shown and nothing on them does anything.
#pragma once

class QWidget;

namespace engine {

void buildHiddenPages(QWidget *timing, QWidget *misfires, QWidget *operation);

} // namespace engine
