#include "project/NewJobFiles.h"

#include "area/AreaFile.h"
#include "facts/TileFactsStore.h"
#include "project/KeptSource.h"
#include "project/ListFile.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "project/ProjectFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "tiles/TileAddress.h"

#include <unistd.h>

namespace quorvane {

void WriteNewJobFiles(const JobNames& names, const JobFields& fields, const PreparedJob& job,
                      const KeptSource* source) {
  // What a killed write of this list left would only take the room the new list needs.
  ClearKilledTileList(names.ListPath());
  // A rectangle in a grid of another system has a coverage too: its edges are curved there.
  const TileCoverage* coverage = job.Coverage.get();
  // Refused before anything is touched: an area whose list cannot fit loses nothing.
  CheckRoomForTileList(names.ListPath(), job.Range, coverage, job.Grid, job.Zoom);
  // An old project of the same name must not outlive a start cut short after the new list:
  // it would resume with a list of another area.
  unlink(names.ProjectPath().c_str());
  std::string shapeFile;
  if (job.Shape) {
    // Before the project that names it: no project ever names a shape not yet written.
    if (const Result<void> saved = SaveAreaGeoJson(names.AreaPath(), *job.Shape); !saved)
      throw EFCreateError("Cannot create file " + names.AreaPath(), saved.error().Message);
    shapeFile = ExtractFileName(names.AreaPath());
  }
  WriteTileList(names.ListPath(), job.Range, job.Zoom, coverage, job.Grid);
  WriteNewProjectFile(names.ProjectPath(), fields, job.Zoom, job.Range, job.ThreadCount, source, shapeFile);
}

ProjectInfo ReadProjectInfo(const std::string& projectPath) {
  ProjectInfo p;
  p.Fields = ReadProjectFields(projectPath, 0, 0);
  const TIniFile ini(projectPath);
  p.Zoom = ini.ReadInteger("Zoom", "Zoom", 0);
  p.Range.MinX = ini.ReadInteger("XY", "MinX", 0);
  p.Range.MinY = ini.ReadInteger("XY", "MinY", 0);
  p.Range.MaxX = ini.ReadInteger("XY", "MaxX", 0);
  p.Range.MaxY = ini.ReadInteger("XY", "MaxY", 0);
  p.ThreadCount = ini.ReadInteger("THREADS", "ThreadCount", 0);
  p.Names = DeriveNames(ExtractFilePath(projectPath), ExtractFileName(projectPath));
  if (Result<TileMatrixSet> grid = ReadProjectGrid(projectPath)) p.Grid = std::move(*grid);
  return p;
}

bool LeftTilesFit(const JobNames& names, int zoom, const KeptSource& source, int defaultZoom) {
  const std::string projectPath = names.ProjectPath();
  if (FileExists(projectPath)) {
    if (StrToIntDef(ReadProjectFields(projectPath, defaultZoom, 1).Zoom, -1) != zoom) return false;
    const std::optional<KeptSource> kept = ReadProjectSource(projectPath);
    if (kept && !SameTileSource(*kept, source)) return false;
  }
  // The facts keep the zoom and source of the last run, whatever project file came since.
  if (!FileExists(names.FactsPath())) return true;
  Result<std::unique_ptr<TileFactsStore>> store = TileFactsStore::Open(names.FactsPath(), TileFactsStore::Mode::ReadOnly);
  // One that cannot be read (a kill while it was made, damage) records nothing.
  if (!store) return true;
  try {
    const std::string z = (*store)->Meta(kFactsZoomKey), address = (*store)->Meta(kFactsSourceKey);
    return (z.empty() || z == std::to_string(zoom)) &&
           (address.empty() || address == AddressWithoutCredentials(source.Address));
  } catch (const Exception&) {
    return true;
  }
}

}  // namespace quorvane
