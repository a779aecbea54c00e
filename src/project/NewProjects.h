#pragma once
#include "area/AreaShape.h"
#include "project/JobFields.h"
#include "project/JobNames.h"
#include "project/JobParams.h"
#include "platform/Result.h"
#include "settings/AppSettings.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct KeptSource;

// The one planner of new projects and sets, for the main window's Download, quorvane-cli new
// and the viewer's save: the names of a zoom range, the room their files take, the files
// with their log header, and taking them back when a later write fails. The questions and
// their words stay with the callers; nothing here touches a window.

// A job's area as a value: a rectangle of degrees, or a shape (its bounding box then), and
// the zooms. Callers that hold numbers (an area file read, a rectangle picked on a map) give
// this; what a user typed stays the window's texts (JobFields).
struct JobArea {
  AreaBox Box;
  std::shared_ptr<const AreaShape> Shape;  // null: the rectangle Box
  int FirstZoom = 0, LastZoom = 0;

  static JobArea OfShape(std::shared_ptr<const AreaShape> shape, int firstZoom, int lastZoom);
};

// A degree as a field holds it: the shortest fixed text that reads back as the same number
// (never an exponent: a typed coordinate has none), so a box from a shape holds the shape.
std::string EdgeText(double degrees);
// The fields of the area's first zoom, its box written with EdgeText.
JobFields FieldsOf(const JobArea& area, const std::string& threads, const std::string& folder,
                   const std::string& project);

// The set's name from the project field: without ".vexaset" or ".vexa".
std::string SetBaseName(const std::string& projectField);
// The project of one zoom of the set named base: "NAME_z12.vexa" (with extension "": the
// name as a project field may hold it, the file's extension added by DeriveNames). The only
// place those names are made.
std::string ZoomProjectName(const std::string& base, int zoom, const char* extension = kProjectExtension);

// One project of a zoom range: the fields it is made or run with.
struct PlannedZoom {
  int Zoom = 0;
  JobFields Fields;
};

// The projects of a range: "NAME_z12.vexa" ... in the save folder, listed in order by
// "NAME.vexaset". One zoom is the one project of the fields, with no set path.
struct SetPlan {
  std::string SetPath;  // "" for one zoom
  std::vector<PlannedZoom> Members;

  std::vector<std::string> ProjectFileNames() const;
  std::vector<std::string> ProjectPaths() const;
};

// fields: those of the first zoom; lastZoom above firstZoom: a set (each member's zoom and
// name replaced, the name ending in extension: the window and the viewer name the file,
// the command line gives "" and its projects' fields hold the name without it); otherwise
// the one project of the fields as they are.
SetPlan PlanSet(const JobFields& fields, int firstZoom, int lastZoom, const char* extension = kProjectExtension);

// A planned project with what its files are made of.
struct NewProject {
  JobFields Fields;
  PreparedJob Job;
  JobNames Names;
  std::vector<std::string> Header;  // the log's first lines
};
struct NewProjects {
  std::string SetPath;  // "" for one zoom
  std::vector<NewProject> Projects;
};

// Each member prepared as the job prepares it (its checks and messages, the first that
// fails) with the header of a project made under settings. Throws what PrepareJob throws.
Result<NewProjects> PrepareNewProjects(const SetPlan& plan, const AppSettings& settings,
                                       std::shared_ptr<const AreaShape> shape = nullptr);
// The same from jobs the caller has prepared already (one per member, in order).
NewProjects NewProjectsOf(const SetPlan& plan, const std::vector<PreparedJob>& jobs, const AppSettings& settings);

// The first of the files to be made that is there already: a project file, or the set file.
struct ExistingFile {
  std::string Path;
  bool IsSet = false;
};
std::optional<ExistingFile> FirstExisting(const NewProjects& plan);

// What the files of the plan take on disk, rounded up to whole blocks, less what the list
// files they replace give back, against the room the save folder has; nothing when it fits
// or the folder cannot be asked (the writes will tell). What a killed write of a list left
// goes first: it would only hold room counted here.
struct Room {
  unsigned long long Needed = 0, Free = 0;
};
std::optional<Room> RoomShort(const NewProjects& plan);
// The message of a plan that does not fit.
std::string RoomMessage(const NewProjects& plan, const Room& room);

// Writes each project's files and log header, then the set file (last: it names only
// projects that are all there). keepExisting: a project already on disk is left as it is
// (its Download goes on with it); otherwise the callers have refused one (FirstExisting).
// When a write fails, what this call made is taken back and the error rethrown
// (EFCreateError).
// source: what the projects keep as their source (nullptr: none).
void WriteNewProjects(const NewProjects& plan, const KeptSource* source, bool keepExisting = false);

}  // namespace quorvane
