/*
 * Derives a job's file names from the folder and project name. The project file gains the
 * extension unless it already ends in it exactly, and the log name follows from the base.
 */
#include "project/JobNames.h"

#include "platform/Paths.h"

namespace quorvane {

JobNames DeriveNames(const std::string& savePath, const std::string& projectName) {
  JobNames n;
  n.SavePath = savePath;
  n.ProjectFileName = projectName;
  // Case matters: "Taipei.VEXA" becomes "Taipei.VEXA.vexa".
  if (ExtractFileExt(n.ProjectFileName) != kProjectExtension) n.ProjectFileName += kProjectExtension;
  n.BaseName = ChangeFileExt(n.ProjectFileName, "");
  n.LogFileName = n.BaseName + "_log.txt";
  return n;
}

}  // namespace quorvane
