#pragma once
#include "job/NewJobFiles.h"

#include <string>

// A project file as the viewer opens it: what ReadProjectInfo finds, after checking that
// the file is a project at all (a file that is none must not move the view anywhere).
struct OpenedProject {
  bool ok = false;
  std::string message;  // why it is no project; empty when ok
  ProjectInfo info;
};

OpenedProject OpenProjectFile(const std::string& path);

inline constexpr int kMaxProjectZoom = 25;
