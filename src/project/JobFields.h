#pragma once
#include <string>

namespace quorvane {

// The main window's job fields as the user typed them. The resume test compares these texts
// (the folder and project name as the project file's path gives them), and the project
// file stores the four coordinates verbatim.
struct JobFields {
  std::string Left;     // leftLongitudeEdit
  std::string Right;    // rightLongitudeEdit
  std::string Top;      // topLatitudeEdit
  std::string Bottom;   // bottomLatitudeEdit
  std::string Zoom;     // zoomEdit
  std::string Threads;  // threadCountEdit
  std::string Folder;   // saveFolderEdit
  std::string Project;  // projectNameEdit

  bool operator==(const JobFields&) const = default;
};

}  // namespace quorvane
