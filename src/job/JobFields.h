#pragma once
#include <string>

namespace quorvane {

// The main window's job fields as the user typed them. The resume test compares these texts
// (the folder and project name as the project file's path gives them), and the project
// file stores the four coordinates verbatim.
struct JobFields {
  std::string Left;     // Edit1
  std::string Right;    // Edit3
  std::string Top;      // Edit2
  std::string Bottom;   // Edit4
  std::string Zoom;     // Edit5
  std::string Threads;  // Edit10
  std::string Folder;   // Edit6
  std::string Project;  // Edit11

  bool operator==(const JobFields&) const = default;
};

}  // namespace quorvane
