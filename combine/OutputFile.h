#pragma once
#include <string>
#include <vector>

namespace quorvane {

// Where a combined file may go: "" when it may be written, else the message for the user.
// An existing file is refused unless replace is set; a file without any write permission
// is refused even then (even to root), as the program does with every file it replaces.
std::string CheckOutputPlace(const std::string& path, bool replace);

// A file written under a temporary name in the folder of its final name and renamed at the
// end, so that neither a cancel nor a failed write (a full disk) leaves a partial file under
// the chosen name, and an existing file stays as it was until the new one is complete.
class PendingOutput {
public:
  explicit PendingOutput(std::string finalPath);
  ~PendingOutput();  // removes what was written unless committed
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& TempPath() const { return temp_; }
  const std::string& FinalPath() const { return final_; }

  // A file written beside the temporary one (a world file) that Commit moves to its own
  // final name, and that is removed with the rest otherwise.
  void AddCompanion(const std::string& temp, const std::string& finalPath);

  // Renames the file into place. GDAL's side file of the new file (.aux.xml) moves with it;
  // the side files of a replaced picture (.aux.xml, .ovr, .msk) are removed, since GDAL
  // would apply them to the new one. On failure returns false with the reason in *error.
  bool Commit(std::string* error);

private:
  std::string final_, temp_;
  std::vector<std::pair<std::string, std::string>> companions_;
  bool committed_ = false;
};

// What a combine that was killed (SIGKILL, a power cut) left in folder: its temporary file
// ".NAME.PID-N.part" and the files made beside it under the same name (GDAL's side files,
// the world file, the .prj). Removes those, and only those, whose process no longer runs;
// a file of a running process, of another user, or of any other name is left alone.
// Returns how many files it removed.
int RemoveStaleTemporaries(const std::string& folder);

// PID of the process that made a file named as PendingOutput names its temporary files,
// or 0 when name is none of those (exactly: "." NAME "." PID "-" N and one of the endings
// ".part", ".part.aux.xml", ".part.ovr", ".part.msk", ".part-journal", ".jgw", ".pgw",
// ".prj", ".part.ovr.tmp", ".part.msk.ovr.tmp", ".part.scratch", ".part.scratch-journal",
// ".map").
long TemporaryOwner(const std::string& name);

// NAME as PendingOutput puts it into its temporary names: the whole file name, or its
// first bytes (whole UTF-8 characters) when the temporary names would pass 255 bytes.
std::string TemporaryStem(const std::string& name);

// The sibling files GDAL may keep beside a picture.
std::vector<std::string> GdalSideFiles(const std::string& path);

}  // namespace quorvane
