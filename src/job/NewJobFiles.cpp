/*
 * Writes a new job's tile list and project file from one prepared job, and reads a project file
 * back into the fields, zoom, range, thread count and names a job works from, any missing integer
 * key reading as 0.
 */
#include "job/NewJobFiles.h"

#include "job/ListFile.h"
#include "job/ProjectFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

void WriteNewJobFiles(const JobNames& names, const JobFields& fields, const PreparedJob& job) {
  WriteTileList(names.ListPath(), job.Range, job.Zoom);
  WriteNewProjectFile(names.ProjectPath(), fields, job.Zoom, job.Range, job.ThreadCount);
}

ProjectInfo ReadProjectInfo(const std::string& projectPath) {
  ProjectInfo p;
  // The defaults of 0 reach only the text Zoom and Threads of Fields; the integer members are read
  // again below.
  p.Fields = ReadProjectFields(projectPath, 0, 0);
  const TIniFile ini(projectPath);
  p.Zoom = ini.ReadInteger("Zoom", "Zoom", 0);
  p.Range.MinX = ini.ReadInteger("XY", "MinX", 0);
  p.Range.MinY = ini.ReadInteger("XY", "MinY", 0);
  p.Range.MaxX = ini.ReadInteger("XY", "MaxX", 0);
  p.Range.MaxY = ini.ReadInteger("XY", "MaxY", 0);
  p.ThreadCount = ini.ReadInteger("THREADS", "ThreadCount", 0);
  // Names come from the file's present folder and name, so a moved project file still finds its
  // own list and log.
  p.Names = DeriveNames(ExtractFilePath(projectPath), ExtractFileName(projectPath));
  return p;
}
