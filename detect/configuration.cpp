#include "detect/configuration.h"

namespace detect {

QList<platform::ReportLine> configurationLines(const std::function<QString(const char *label)> &text,
                                               const std::function<bool(const char *mark)> &shown)
{
    QList<platform::ReportLine> out;
    auto addFields = [&](const auto &fields) {
        for (const ConfigurationField &f : fields) {
            if (!text(f.label).isEmpty())
                out.append({QString::fromUtf8(f.caption), text(f.label)});
        }
    };
    addFields(kVehicleFields);
    addFields(kEngineFields);
    for (const EquipmentRow &r : kEquipmentRows) {
        if (shown(r.no)) {
            out.append({QString::fromUtf8(r.title), QStringLiteral("нет")});
        } else if (shown(r.yes)) {
            QString value = text(r.type);
            if (!text(r.value).isEmpty())
                value += QStringLiteral(", ") + QString::fromUtf8(r.right) + QLatin1Char(' ') + text(r.value);
            out.append({QString::fromUtf8(r.title), value});
        }
    }
    return out;
}

} // namespace detect
