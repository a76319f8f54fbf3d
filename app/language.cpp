/*
 * Chooses, keeps and installs the interface language. The kept choice is the first line of a small
 * file, parsed ignoring case and surrounding spaces. The locale fallback reads the usual
 * environment variables. installLanguage loads the English translation into one translator kept
 * for the whole process, or removes that translator for Russian.
 */
#include "app/language.h"

#include "platform/safefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <optional>

std::optional<Language> parseLanguage(const QString &word)
{
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("ru"))
        return Language::Russian;
    if (w == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

QString languageWord(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("ru");
}

std::optional<Language> readLanguage(const QString &path)
{
    QByteArray bytes;
    // Any read failure, including a file over the size limit, counts as no kept choice.
    if (platform::readSmallFile(path, platform::kMaxSettingsFileBytes, &bytes) != platform::SmallFile::Ok)
        return std::nullopt;
    // Only the first line counts; an empty file gives an empty word, and so no language.
    return parseLanguage(QString::fromLatin1(bytes.split('\n').value(0)));
}

bool writeLanguage(const QString &path, Language language)
{
    return platform::replaceFile(path, languageWord(language).toLatin1() + '\n') == platform::Replaced::Ok;
}

Language languageOfLocale(const QString &lcAll, const QString &lcMessages, const QString &lang)
{
    // The first non-empty variable decides even when it names a language that is not ours; the
    // later variables are not looked at.
    const QString name = !lcAll.isEmpty() ? lcAll : !lcMessages.isEmpty() ? lcMessages : lang;
    // Cuts off the encoding, territory and modifier: "en_GB.UTF-8" and "en@euro" both give "en",
    // while "C" matches nothing and so gives Russian.
    const QString code =
        name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('_'), 0, 0).section(QLatin1Char('@'), 0, 0);
    return parseLanguage(code).value_or(Language::Russian);
}

Language languageOfLocale()
{
    return languageOfLocale(qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
                            qEnvironmentVariable("LANG"));
}

QString translationsFolder()
{
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/morvane/translations"));
    if (QFileInfo(installed).isDir())
        return installed;
    return QStringLiteral(MORVANE_BUILD_TRANSLATIONS);
}

bool installLanguage(Language language, QString *note, const QString &folder)
{
    // Made once and kept: the application holds it until the end.
    static QTranslator *translator = nullptr;
    // Russian removes any translator installed earlier, so a later call can switch back.
    if (language == Language::Russian) {
        if (translator)
            QCoreApplication::removeTranslator(translator);
        return true;
    }
    if (!translator)
        translator = new QTranslator(QCoreApplication::instance());
    const QString file = QDir(folder).filePath(QStringLiteral("morvane_en.qm"));
    // On a failed load nothing is installed and the texts stay Russian. note is written only here,
    // so it may be null only when the load cannot fail.
    if (!translator->load(file)) {
        *note = QStringLiteral("перевод %1 не прочитан: тексты на русском").arg(file);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
