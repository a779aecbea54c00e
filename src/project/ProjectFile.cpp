/*
 * Reads and writes the INI-style project file. NewProjectFileText lays out the area, zoom, tile
 * range, thread count and 64 empty progress key pairs, and the readers turn those keys back into
 * fields and resume positions. Progress is, for each worker, the column and row of its last
 * finished tile. Without a coverage, tiles are numbered from 1 column by column and dealt to
 * workers by number modulo the thread count, which AllWorkersDone and FinishedPositions both rely
 * on. SaveProgress writes only into the THREADS section.
 */
#include "project/ProjectFile.h"

#include "project/JobNames.h"
#include "project/KeptSource.h"
#include "project/ProjectShape.h"
#include "workers/WalkShare.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <cerrno>

namespace quorvane {

namespace {

// Key(3, 'X') is "T3X"; workers are numbered from 1 in the file but indexed from 0 in the tables.
std::string Key(int k, char axis) { return "T" + std::to_string(k) + axis; }

}  // namespace

std::string NewProjectFileText(const JobFields& f, int zoom, const TileRange& r, int threadCount,
                               const KeptSource* source, const std::string& shapeFile) {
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
  // All 64 key pairs are written empty whatever the thread count, so a later run with more workers
  // finds its keys present and reads them as 0.
  for (int k = 1; k <= 64; ++k) {
    l.Add(Key(k, 'X') + "=");
    l.Add(Key(k, 'Y') + "=");
  }
  l.Add("");
  if (source)
    for (const std::string& line : ProjectSourceLines(*source)) l.Add(line);
  if (!shapeFile.empty())
    for (const std::string& line : ProjectShapeLines(shapeFile)) l.Add(line);
  return l.Text();
}

void WriteNewProjectFile(const std::string& path, const JobFields& fields, int zoom,
                         const TileRange& range, int threadCount, const KeptSource* source,
                         const std::string& shapeFile) {
  // On failure, the system error text for errno is attached to the EFCreateError.
  if (!SaveFileAtomically(path, NewProjectFileText(fields, zoom, range, threadCount, source, shapeFile)))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
}

bool ProjectMatches(const std::string& projectPath, const JobFields& fields, int defaultZoom,
                    int defaultThreadCount) {
  // A missing file never matches, so a job without one starts anew.
  if (!FileExists(projectPath)) return false;
  // The folder and name as the project file holds them: a folder typed without its "/" and
  // a name typed without ".vexa" are the same job.
  JobFields typed = fields;
  typed.Folder = IncludeTrailingPathDelimiter(fields.Folder);
  typed.Project = DeriveNames(typed.Folder, fields.Project).ProjectFileName;
  // Texts are compared exactly: zoom and thread count come back from the file through IntToStr,
  // and folder and name come from projectPath itself, so a file at another path does not match the
  // fields typed for this one.
  return ReadProjectFields(projectPath, defaultZoom, defaultThreadCount) == typed;
}

bool ProjectMatchesButThreads(const std::string& projectPath, const JobFields& fields,
                              int defaultZoom, int defaultThreadCount) {
  if (!FileExists(projectPath)) return false;
  JobFields typed = fields;
  // Copying the stored thread count into the typed fields makes that field equal by construction;
  // ProjectMatches then reads the file again.
  typed.Threads = ReadProjectFields(projectPath, defaultZoom, defaultThreadCount).Threads;
  return ProjectMatches(projectPath, typed, defaultZoom, defaultThreadCount);
}

namespace {

// The number (from 1, column by column) of the last tile of worker index's share; 0: none.
long long LastOfShare(long long total, int index, int threadCount) {
  // Worker 0 takes the multiples of threadCount and worker i the numbers congruent to i: a total
  // of 10 with 3 workers gives last tiles 9, 10 and 8 for workers 0, 1 and 2.
  if (threadCount <= 0 || total <= 0) return 0;
  if (index == 0) return total - total % threadCount;
  // A worker whose first tile number is past the total has no share.
  if (total < index) return 0;
  return index + (total - index) / threadCount * threadCount;
}

}  // namespace

bool AllWorkersDone(const ResumeTable& resume, const TileRange& r, int threadCount, const TileCoverage* coverage) {
  // Rows and total are computed in 64 bits, so a wide range cannot overflow int.
  const long long rows = (long long)r.MaxY - r.MinY + 1;
  const long long total = ((long long)r.MaxX - r.MinX + 1) * rows;
  // Workers past 64 have no keys in the file and are not checked.
  for (int i = 0; i < threadCount && i < 64; ++i) {
    const long long last = coverage ? quorvane::LastOfShare(r, coverage, i, threadCount) : LastOfShare(total, i, threadCount);
    // A worker without any tile to fetch counts as done.
    if (last == 0) continue;
    const int x = resume.X[size_t(i)], y = resume.Y[size_t(i)];
    // A position with x or y equal to 0 counts as no tile reached. Example: columns 10..11 and
    // rows 20..22 give 3 rows; (11, 21) is tile 1*3 + 1 + 1 = 5, the last of worker 1's share when
    // two workers split six tiles.
    const long long reached = (x != 0 && y != 0) ? ((long long)x - r.MinX) * rows + (y - r.MinY) + 1 : 0;
    if (reached < last) return false;
  }
  return true;
}

std::vector<std::pair<int, int>> FinishedPositions(const TileRange& r, int threadCount, const TileCoverage* coverage) {
  const long long rows = (long long)r.MaxY - r.MinY + 1;
  const long long total = ((long long)r.MaxX - r.MinX + 1) * rows;
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < threadCount && i < 64; ++i) {
    const long long last = coverage ? quorvane::LastOfShare(r, coverage, i, threadCount) : LastOfShare(total, i, threadCount);
    // This is the inverse of AllWorkersDone's numbering: tile 5 with 3 rows maps back to column
    // MinX + 1 and row MinY + 1; the (0, 0) of a worker without a share is left unwritten by
    // SaveProgress.
    if (last == 0) out.emplace_back(0, 0);
    else out.emplace_back(int(r.MinX + (last - 1) / rows), int(r.MinY + (last - 1) % rows));
  }
  return out;
}

ResumeTable ReadResumePositions(const std::string& projectPath, int threadCount) {
  ResumeTable t;
  const TIniFile ini(projectPath);
  // Workers beyond threadCount, or beyond 64, stay at 0.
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
    if (x > 0) values.emplace_back(Key(k, 'X'), IntToStr(x));
    if (y > 0) values.emplace_back(Key(k, 'Y'), IntToStr(y));
  }
  // All values go through one WriteStrings call rather than one write per key.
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
  // Zoom and thread count pass through an integer and back to text, so a missing key gives the
  // default's text.
  f.Zoom = IntToStr(ini.ReadInteger("Zoom", "Zoom", defaultZoom));
  f.Threads = IntToStr(ini.ReadInteger("THREADS", "ThreadCount", defaultThreadCount));
  // Folder and name come from the file's own path, not from anything stored in it.
  f.Folder = ExtractFilePath(projectPath);
  f.Project = ExtractFileName(projectPath);
  return f;
}

}  // namespace quorvane
