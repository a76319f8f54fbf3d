#include "engine/digitface.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace engine {

namespace {
const char *const SubstituteFiles[] = {
    "/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf",
    "/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf",
};
} // namespace

DigitFace::DigitFace()
{
    QStringList candidates{QStringLiteral("INI/Crystal.ttf")};
    for (const char *f : SubstituteFiles)
        candidates << QString::fromLatin1(f);
    for (const QString &file : candidates) {
        if (!QFile::exists(file))
            continue;
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0)
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            QFontDatabase::removeApplicationFont(id);
            continue;
        }
        m_id = id;
        m_family = families.first();
        m_crystal = (file == candidates.first());
        return;
    }
}

DigitFace::~DigitFace()
{
    if (m_id >= 0)
        QFontDatabase::removeApplicationFont(m_id);
}

} // namespace engine
