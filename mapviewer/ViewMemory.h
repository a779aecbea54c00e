#pragma once
#include <optional>
#include <string>

namespace quorvane {

// The view the viewer was closed on, kept in the settings file so the next start opens
// there: the centre as a fraction of the world (0..1 each way) and the zoom.
struct SavedView {
  double CenterX = 0.5, CenterY = 0.5;
  int Zoom = 1;
};

// Nothing when the file holds no view, or one that is no place on the map (a hand-edited
// file): the viewer then fits the whole world.
std::optional<SavedView> ReadSavedView(const std::string& settingsPath);
// Throws when the settings file cannot be written.
void SaveView(const std::string& settingsPath, const SavedView& view);

}  // namespace quorvane
