#pragma once
#include <QString>

namespace quorvane {

// Qt's own texts (the file chooser, the buttons of a message box) in Traditional Chinese, as
// every window of ours is: Qt's translation for zh_TW from its translations folder (Debian's
// qt6-translations-l10n). Call once after the application object exists. False when the
// translation is not installed; the toolkit's texts then stay English.
bool LoadToolkitTexts();

// Where that translation is looked for.
QString ToolkitTranslationsFolder();

}  // namespace quorvane
