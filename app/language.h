// The language of the texts the user sees. Russian is the source: every
// text is written in Russian in the code and shown as it stands; English
// comes from a translation file (morvane_en.qm) loaded at start. What is
// written to files (logs, CSV headers, option.cfg) stays Russian whatever
// the language.
//
// The choice is kept in option.lang beside option.cfg ("ru" or "en"), set
// in the settings dialog; without it the locale decides on the first
// start (English for an English locale), else Russian. morvane-cli takes
// --lang over both.
#pragma once

#include <QString>

#include <optional>

enum class Language { Russian, English };

inline const QString kLanguageFileName = QStringLiteral("option.lang");

// "ru" / "en"; nothing for anything else.
std::optional<Language> parseLanguage(const QString &word);
QString languageWord(Language language);
// The kept choice; nothing when the file is missing or holds no language.
std::optional<Language> readLanguage(const QString &path);
bool writeLanguage(const QString &path, Language language);
// The language the locale's messages are in (LC_ALL, else LC_MESSAGES,
// else LANG: "en_GB.UTF-8"), when it is one of ours; else Russian.
Language languageOfLocale(const QString &lcAll, const QString &lcMessages, const QString &lang);
Language languageOfLocale(); // of this process's environment

// The folder the translation files are looked for in: beside the program
// (../share/morvane/translations), else the build's.
QString translationsFolder();

// Puts the language's translation in force for the whole application.
// Russian needs none. When the file is missing or cannot be read the texts
// stay Russian and *note says so (one line for stderr).
bool installLanguage(Language language, QString *note, const QString &folder = translationsFolder());
