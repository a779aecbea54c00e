#pragma once
#include <QString>
#include <string>

class QLocale;

namespace quorvane {

// The texts people read are written in Traditional Chinese in the code; English comes from
// Qt's translation files (translations/*_en.ts, built into <program folder>/translations).
// Texts that go into files the program writes are never translated: projects, lists and
// logs read the same whoever wrote them.
enum class InterfaceLanguage { Chinese, English };

// setting: the settings' Language key. "" follows the locale (English for en_*, Chinese for
// anything else, as before there was a choice); "en" or "zh_TW" (any case) chooses.
InterfaceLanguage ChooseInterfaceLanguage(const std::string& setting, const QLocale& locale);

// The Language key of a settings file ("" when the file or the key is absent).
std::string LanguageSetting(const std::string& settingsFile);

// <program folder>/translations/
std::string TranslationsFolder();

// Installs the texts of the language the settings file and the desktop's locale choose: our
// English files from folder for English, the toolkit's own Chinese texts for Chinese (so its
// buttons and dialogs speak the same language as ours). Needs a QCoreApplication.
InterfaceLanguage LoadInterfaceTexts(const std::string& settingsFile,
                                     const std::string& folder = TranslationsFolder());

// The language LoadInterfaceTexts chose (Chinese before it ran).
InterfaceLanguage CurrentInterfaceLanguage();

// The toolkit's own texts in Traditional Chinese (false when its translation is missing).
bool LoadToolkitChinese();

// A text shown to people, in the interface's language: context and text as lupdate reads
// them (scripts/texts.sh treats Tr and QTr as QCoreApplication::translate).
std::string Tr(const char* context, const char* text);
QString QTr(const char* context, const char* text);

}  // namespace quorvane
