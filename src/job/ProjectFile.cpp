/*
 * Builds, writes, compares and updates a job's INI project file: area text, zoom, tile range,
 * thread count, and 64 worker resume slots under [THREADS]. NewProjectFileText lays out a fresh
 * file with every slot empty, ReadResumePositions reads slots back, SaveProgress writes the moved
 * ones, and ProjectMatches compares a file with what the user typed.
 */
#include "job/ProjectFile.h"

#include "job/JobNames.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <cerrno>

namespace quorvane {

namespace {

// Key(3, 'X') gives "T3X"; writing, reading and saving all spell slots through this one function
// so they agree.
std::string Key(int k, char axis) { return "T" + std::to_string(k) + axis; }

}  // namespace

std::string NewProjectFileText(const JobFields& f, int zoom, const TileRange& r, int threadCount) {
  TStringList l;
  l.Add("[AREA]");
  l.Add("LeftLongitude=" + f.Left);
  l.Add("RightLongitude=" + f.Right);
  l.Add("TopLatitude=" + f.Top);
  l.Add("BottomLatitude=" + f.Bottom);
  l.Add("");
  l.Add("[Zoom]");
  l.Add("Zoom=" + IntToStr(zoom));
  l.Add("");
  l.Add("[XY]");
  l.Add("MinX=" + IntToStr(r.MinX));
  l.Add("MinY=" + IntToStr(r.MinY));
  l.Add("MaxX=" + IntToStr(r.MaxX));
  l.Add("MaxY=" + IntToStr(r.MaxY));
  l.Add("");
  l.Add("[THREADS]");
  l.Add("ThreadCount=" + IntToStr(threadCount));
  // All 64 slots are written with no value, whatever threadCount is.
  for (int k = 1; k <= 64; ++k) {
    l.Add(Key(k, 'X') + "=");
    l.Add(Key(k, 'Y') + "=");
  }
  l.Add("");
  return l.Text();
}

void WriteNewProjectFile(const std::string& path, const JobFields& fields, int zoom,
                         const TileRange& range, int threadCount) {
  // errno is read straight after the failed save, so the error carries that failure's system text.
  if (!SaveFileAtomically(path, NewProjectFileText(fields, zoom, range, threadCount)))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
}

bool ProjectMatches(const std::string& projectPath, const JobFields& fields, int defaultZoom,
                    int defaultThreadCount) {
  // A missing file never matches, though reading it would still yield defaults and a folder and
  // name from the path.
  if (!FileExists(projectPath)) return false;
  // The folder and name as the project file holds them: a folder typed without its "/" and
  // a name typed without ".vexa" are the same job.
  JobFields typed = fields;
  typed.Folder = IncludeTrailingPathDelimiter(fields.Folder);
  typed.Project = DeriveNames(typed.Folder, fields.Project).ProjectFileName;
  // Zoom and Threads compare as text, so a file lacking them matches typed values equal to the
  // given defaults.
  return ReadProjectFields(projectPath, defaultZoom, defaultThreadCount) == typed;
}

ResumeTable ReadResumePositions(const std::string& projectPath, int threadCount) {
  ResumeTable t;
  const TIniFile ini(projectPath);
  // Capped by both threadCount and the 64 slots; entries past threadCount keep ResumeTable's own
  // values.
  for (int k = 1; k <= threadCount && k <= 64; ++k) {
    t.X[size_t(k - 1)] = ini.ReadInteger("THREADS", Key(k, 'X'), 0);
    t.Y[size_t(k - 1)] = ini.ReadInteger("THREADS", Key(k, 'Y'), 0);
  }
  return t;
}

void SaveProgress(const std::string& projectPath,
                  const std::vector<std::pair<int, int>>& progressByWorker) {
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = 0; i < progressByWorker.size(); ++i) {
    const auto [x, y] = progressByWorker[i];
    const int k = int(i) + 1;
    // Worker index 0 is slot 1 (T1X, T1Y); a position of 0 or less is not written, so that key
    // keeps what the file already held.
    if (x > 0) values.emplace_back(Key(k, 'X'), IntToStr(x));
    if (y > 0) values.emplace_back(Key(k, 'Y'), IntToStr(y));
  }
  TIniFile(projectPath).WriteStrings("THREADS", values);
}

JobFields ReadProjectFields(const std::string& projectPath, int defaultZoom,
                            int defaultThreadCount) {
  const TIniFile ini(projectPath);
  JobFields f;
  f.Left = ini.ReadString("AREA", "LeftLongitude", "");
  f.Right = ini.ReadString("AREA", "RightLongitude", "");
  f.Top = ini.ReadString("AREA", "TopLatitude", "");
  f.Bottom = ini.ReadString("AREA", "BottomLatitude", "");
  // Turned into text so the result compares with typed fields; an absent key gives the caller's
  // default.
  f.Zoom = IntToStr(ini.ReadInteger("Zoom", "Zoom", defaultZoom));
  f.Threads = IntToStr(ini.ReadInteger("THREADS", "ThreadCount", defaultThreadCount));
  // Folder and name come from the path, not from the file's contents.
  f.Folder = ExtractFilePath(projectPath);
  f.Project = ExtractFileName(projectPath);
  return f;
}

}  // namespace quorvane
