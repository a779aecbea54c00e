/*
 * Picks the user manual's path under a program folder.
 */
#include "app/ManualPath.h"

#include "platform/Paths.h"

namespace quorvane {

// The folder is joined without a separator, so it must end in '/'.
std::string ManualPath(const std::string& programFolder, InterfaceLanguage language) {
  const std::string english = programFolder + "help/help_en.html";
  if (language == InterfaceLanguage::English && FileExists(english)) return english;
  return programFolder + "help/help.html";
}

}  // namespace quorvane
