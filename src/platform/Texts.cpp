/*
 * Picks the interface language from the settings file's Language key, or else from the system
 * locale, and installs Qt translators for it. Chinese installs only the toolkit's Traditional
 * Chinese translation; English installs every *_en.qm file in the folder. The choice is kept in an
 * atomic that CurrentInterfaceLanguage reads. Tr and QTr look texts up through
 * QCoreApplication::translate, so they give the chosen language only once LoadInterfaceTexts has
 * run.
 */
#include "platform/Texts.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <atomic>

namespace quorvane {

namespace {

std::atomic<InterfaceLanguage> currentLanguage{InterfaceLanguage::Chinese};

// Takes the translator: it is deleted when loading failed, and otherwise installed; its parent,
// the application object, owns it from then on.
bool Install(QTranslator* translator, bool loaded) {
  if (!loaded) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace

InterfaceLanguage ChooseInterfaceLanguage(const std::string& setting, const QLocale& locale) {
  const QString chosen = QString::fromStdString(setting).trimmed().toLower();
  // "en" and "en_GB" choose English, while "zh" and "zh_TW" choose Chinese; anything else, such as
  // "fr" or "", falls to the locale.
  if (chosen == "en" || chosen.startsWith("en_")) return InterfaceLanguage::English;
  if (chosen.startsWith("zh")) return InterfaceLanguage::Chinese;
  return locale.language() == QLocale::English ? InterfaceLanguage::English
                                               : InterfaceLanguage::Chinese;
}

std::string LanguageSetting(const std::string& settingsFile) {
  if (settingsFile.empty()) return {};
  try {
    return TIniFile(settingsFile).ReadString("IniParas", "Language", "");
  } catch (const std::exception&) {
    return {};  // an unreadable settings file is said where the settings are loaded
  }
}

std::string TranslationsFolder() { return ProgramFolder() + "translations/"; }

bool LoadToolkitChinese() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  return Install(translator,
                 translator->load(QLocale(QLocale::Chinese, QLocale::Taiwan), "qt", "_",
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
}

InterfaceLanguage LoadInterfaceTexts(const std::string& settingsFile, const std::string& folder) {
  const InterfaceLanguage language =
      ChooseInterfaceLanguage(LanguageSetting(settingsFile), QLocale::system());
  currentLanguage = language;
  if (language == InterfaceLanguage::Chinese) {
    LoadToolkitChinese();
    return language;
  }
  // One file per part of the program; the toolkit's own texts are English already.
  const QDir dir(QString::fromStdString(folder));
  // Sorted by name, so the translators are installed in a fixed order; Qt searches the last one
  // installed first.
  for (const QString& name : dir.entryList({"*_en.qm"}, QDir::Files, QDir::Name)) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    Install(translator, translator->load(dir.filePath(name)));
  }
  return language;
}

InterfaceLanguage CurrentInterfaceLanguage() { return currentLanguage; }

QString QTr(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}

std::string Tr(const char* context, const char* text) { return QTr(context, text).toStdString(); }

}  // namespace quorvane
