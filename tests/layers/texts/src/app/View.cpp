#include "job/Texts.h"
#include <string>

void Told(const std::string& text) {
  if (text != kSampleDone) return;
}
