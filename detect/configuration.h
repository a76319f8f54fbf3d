// What configuration detection finds, as data: which unit, found or not,
// and the texts it read of it (type, number, the engine unit's serial and
// firmware, the vehicle). Detection reports findings in these words; the
// main window places them in its own labels and marks, and morvane-cli
// prints them straight, so both say the same thing in the same words.
#pragma once

#include "platform/reportline.h"

#include <QList>
#include <QString>

#include <array>
#include <compare>
#include <map>
#include <optional>

namespace detect {

// The engine unit first, then the further units in the panel's order.
enum class Unit { Engine, Immobilizer, Body, Climate, Steering, Abs, Airbag };
inline constexpr int kUnitCount = 7;

// What a text says of its unit. Vehicle and Model are read from the
// engine unit; Serial and Firmware are the engine unit's own. Number is a
// further unit's value on the right: the immobilizer's state, the body
// unit's identifier, the others' part numbers.
enum class Field { Vehicle, Model, Type, Serial, Firmware, Number };

// One text of the configuration panel.
struct Slot {
    Unit unit;
    Field field;
    auto operator<=>(const Slot &) const = default;
};

// A labelled text of the engine unit: the caption left of it and the key a
// script reads it by.
struct ConfigurationField {
    Field field;
    const char *caption;
    const char *key;
};

inline constexpr ConfigurationField kVehicleFields[] = {
    {Field::Vehicle, "Автомобиль:", "vehicle"},
    {Field::Model, "Модель:", "model"},
};

inline constexpr ConfigurationField kEngineFields[] = {
    {Field::Type, "Контроллер:", "controller"},
    {Field::Serial, "Заводской номер:", "serial"},
    {Field::Firmware, "Версия прошивки:", "firmware"},
};

// A further unit: its title, and the caption of its number on the right.
struct EquipmentRow {
    Unit unit;
    const char *title;
    const char *right;
    const char *key;
};

inline constexpr EquipmentRow kEquipmentRows[] = {
    {Unit::Immobilizer, "Иммобилайзер:", "Состояние иммо:", "immobilizer"},
    {Unit::Body, "Электропакет:", "Идентификатор:", "body"},
    {Unit::Climate, "САУО/САУКУ:", "Заводской номер:", "climate"},
    {Unit::Steering, "Усилитель руля:", "Заводской номер:", "steering"},
    {Unit::Abs, "Система ABS:", "Заводской номер:", "abs"},
    {Unit::Airbag, "Система НПБ:", "Заводской номер:", "airbag"},
};

// The findings of one run, as a reader holds them: every text as last
// reported, and for each unit whether it was found, found absent or not
// asked about (nullopt).
class Configuration {
public:
    void setText(Slot slot, const QString &text) { m_texts[slot] = text; }
    // Trimmed; empty when nothing was reported.
    QString text(Slot slot) const;
    void setFound(Unit unit, bool found) { m_found[size_t(unit)] = found; }
    std::optional<bool> found(Unit unit) const { return m_found[size_t(unit)]; }

private:
    std::map<Slot, QString> m_texts;
    std::array<std::optional<bool>, kUnitCount> m_found{};
};

// The panel as lines of a report: the fields with a text, then each
// further unit found (its type and number) or found absent; a unit not
// asked about is left out.
QList<platform::ReportLine> configurationLines(const Configuration &c);

} // namespace detect
