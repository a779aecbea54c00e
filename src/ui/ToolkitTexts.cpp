/*
 * Forwards loading the toolkit's translation to the platform texts and reports Qt's translations
 * folder.
 */
#include "ui/ToolkitTexts.h"

#include "platform/Texts.h"

#include <QLibraryInfo>

namespace quorvane {

QString ToolkitTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool LoadToolkitTexts() { return LoadToolkitChinese(); }

}  // namespace quorvane
