#pragma once
#include "platform/Texts.h"

#include <string>

namespace quorvane {

// The user manual of a program folder in the interface's language: the English edition when
// the interface is English and the edition is there, else the Chinese one.
std::string ManualPath(const std::string& programFolder, InterfaceLanguage language);

}  // namespace quorvane
