// The configuration panel as rows of data: which label or mark of the main
// window holds what, and the captions beside it. The main window lays its
// panel out from these rows and morvane-cli prints detection by them, so
// both say the same thing in the same words.
#pragma once

#include "platform/reportline.h"

#include <QList>

#include <functional>

namespace detect {

// A labelled value: the window's label (DetectionView::SetText names it),
// the caption left of it, and the key a script reads it by.
struct ConfigurationField {
    const char *label;
    const char *caption;
    const char *key;
};

inline constexpr ConfigurationField kVehicleFields[] = {
    {"Label9", "Автомобиль:", "vehicle"},
    {"Label16", "Модель:", "model"},
};

inline constexpr ConfigurationField kEngineFields[] = {
    {"Label11", "Контроллер:", "controller"},
    {"Label12", "Заводской номер:", "serial"},
    {"Label14", "Версия прошивки:", "firmware"},
};

// A further unit: its found / not-found marks (DetectionView::SetMarkShown),
// its type and the value on the right with its caption.
struct EquipmentRow {
    const char *title;
    const char *yes;
    const char *no;
    const char *type;
    const char *right;
    const char *value;
    const char *key;
};

inline constexpr EquipmentRow kEquipmentRows[] = {
    {"Иммобилайзер:", "YesIMMO", "NoIMMO", "Label17", "Состояние иммо:", "Label29", "immobilizer"},
    {"Электропакет:", "YesEL", "NoEL", "Label18", "Идентификатор:", "Label30", "body"},
    {"САУО/САУКУ:", "YesSAUO", "NoSAUO", "Label19", "Заводской номер:", "Label31", "climate"},
    {"Усилитель руля:", "YesEUR", "NoEUR", "Label20", "Заводской номер:", "Label32", "steering"},
    {"Система ABS:", "YesABS", "NoABS", "Label21", "Заводской номер:", "Label33", "abs"},
    {"Система НПБ:", "YesPB", "NoPB", "Label22", "Заводской номер:", "Label34", "airbag"},
};

// The panel as lines of a report, from what its labels say (text, by
// label name, trimmed) and which marks show (shown, by mark name): the
// fields with a text, then each further unit found (its type and value)
// or found absent; a unit not asked about is left out.
QList<platform::ReportLine> configurationLines(const std::function<QString(const char *label)> &text,
                                               const std::function<bool(const char *mark)> &shown);

} // namespace detect
