/*
 * Reads and writes the viewer's last centre and zoom in the settings file's Viewer section.
 * Reading gives nothing unless both fractions lie in 0..1 and the zoom is in the view's range, so
 * a damaged or hand-edited file only loses the saved view.
 */
#include "ViewMemory.h"

#include "ViewGeometry.h"
#include "platform/IniFile.h"

#include <cmath>
#include <cstdio>

namespace quorvane {

namespace {

constexpr const char* kSection = "Viewer";

std::optional<double> Fraction(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Trailing text ("0.5x"), non-finite values and anything outside 0..1 are rejected.
  if (*end != '\0' || !std::isfinite(v) || v < 0 || v > 1) return std::nullopt;
  return v;
}

std::string Text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12f", v);
  return text;
}

}  // namespace

std::optional<SavedView> ReadSavedView(const std::string& settingsPath) {
  const TIniFile ini(settingsPath);
  const std::optional<double> x = Fraction(ini.ReadString(kSection, "CenterX", ""));
  const std::optional<double> y = Fraction(ini.ReadString(kSection, "CenterY", ""));
  // A missing key reads as 0, below kMinViewZoom, so it also gives no view.
  const int zoom = ini.ReadInteger(kSection, "Zoom", 0);
  if (!x || !y || zoom < ViewGeometry::kMinViewZoom || zoom > ViewGeometry::kMaxViewZoom) return std::nullopt;
  return SavedView{*x, *y, zoom};
}

void SaveView(const std::string& settingsPath, const SavedView& view) {
  TIniFile ini(settingsPath, FileAccess::Default, LinkRule::Follow);  // the user's settings
  ini.WriteStrings(kSection, {{"CenterX", Text(view.CenterX)},
                              {"CenterY", Text(view.CenterY)},
                              {"Zoom", std::to_string(view.Zoom)}});
}

}  // namespace quorvane
