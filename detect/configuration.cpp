/*
 * Reads texts back out of a Configuration and turns the whole of it into report lines. The engine
 * unit's fields that have a text come first, then each further unit in kEquipmentRows order, as
 * found with its type and number, or as found absent.
 */
#include "detect/configuration.h"

namespace detect {

QString Configuration::text(Slot slot) const
{
    const auto it = m_texts.find(slot);
    // Trimming here means a text of only spaces counts as missing in configurationLines.
    return it == m_texts.end() ? QString() : it->second.trimmed();
}

QList<platform::ReportLine> configurationLines(const Configuration &c)
{
    QList<platform::ReportLine> out;
    auto addFields = [&](const auto &fields) {
        for (const ConfigurationField &f : fields) {
            // The vehicle and engine fields are all read from the engine unit's slots.
            const QString text = c.text({Unit::Engine, f.field});
            if (!text.isEmpty())
                out.append({QString::fromUtf8(f.caption), text});
        }
    };
    addFields(kVehicleFields);
    addFields(kEngineFields);
    for (const EquipmentRow &r : kEquipmentRows) {
        const std::optional<bool> found = c.found(r.unit);
        if (!found)
            continue;
        // Found absent: the title with "нет", and no type or number.
        if (!*found) {
            out.append({QString::fromUtf8(r.title), QStringLiteral("нет")});
            continue;
        }
        QString value = c.text({r.unit, Field::Type});
        const QString number = c.text({r.unit, Field::Number});
        // With type АПС6 and number 12 the value reads "АПС6, Состояние иммо: 12"; with no number
        // it is the type alone.
        if (!number.isEmpty())
            value += QStringLiteral(", ") + QString::fromUtf8(r.right) + QLatin1Char(' ') + number;
        out.append({QString::fromUtf8(r.title), value});
    }
    return out;
}

} // namespace detect
