#pragma once
#include <string>
#include <vector>

namespace quorvane {

// Whole-file text I/O for the program's own files.

// Splits bytes into lines ended by CR, LF or CR LF; a last line without an end counts.
std::vector<std::string> SplitLines(const std::string& bytes);

// Reads a file whole; throws EInOutError when it cannot be opened.
std::string ReadFileBytes(const std::string& path);

// Who may read a file the program writes. Default: a new file as the umask allows, a
// replaced one keeps its mode. OwnerOnly: mode 0600 always, from the first byte on (the
// settings file holds the proxy password).
enum class FileAccess { Default, OwnerOnly };

// What a save does with a path that is a symbolic link. Refuse (errno ELOOP): the files
// a program writes beside a project, where a link may lead into someone else's file.
// Follow: the user's own settings and sources list, kept as a link to a copy elsewhere.
enum class LinkRule { Refuse, Follow };

// Replaces path atomically with bytes (temporary file in the same folder, renamed over the
// old one, synced to disk); never creates the folder. Every byte is written unbuffered, so
// a full disk fails the save and the old file stays as it was. Returns false on any failure,
// errno telling why.
bool SaveFileAtomically(const std::string& path, const std::string& bytes,
                        FileAccess access = FileAccess::Default, LinkRule links = LinkRule::Refuse);

// An extended attribute of a file: name ("user.…") and value.
struct FileAttribute {
  std::string Name, Value;
};

// Writes bytes as path without ever leaving a partial file under that name, and without
// the cost of a sync (tiles come by the thousand). A new file is written without a name
// and named when complete where the file system allows; otherwise the bytes go to a
// temporary file in the folder's hidden ".part" subfolder (made when missing; the folder
// itself never is) and are renamed into place. With replace false an existing file stays
// as it is, race-free; with replace true an existing file is replaced only when it may be written (one without
// any write permission is refused even to root), and the new file keeps its mode.
// attribute (when its name is not empty) is set on the file before it is named, so the name
// never shows the bytes without it (best effort: a file system without extended attributes
// stores the file without it). Returns false on failure.
bool StoreFile(const std::string& path, const std::string& bytes, bool replace, const FileAttribute& attribute = {});

// Gives the file at from a second name, path, replacing what path named: a hard link made
// in path's folder's ".part" subfolder and renamed over path, so path never names a partial
// file. Both names then share one file, so whoever changes a tile must replace it by rename
// (as StoreFile does) and never write into it. Refused: the file system will not link the
// two (another file system, no hard links, too many links) and the caller copies instead.
enum class LinkOutcome { Linked, Refused, Failed };
LinkOutcome LinkFile(const std::string& from, const std::string& path);

// Removes the files in folder's ".part" subfolder: what StoreFile calls of a run that was
// killed mid-write. Only for a moment when nothing stores into folder; never fails loudly.
void ClearPartFolder(const std::string& folder);

// Removes what a save of path left when its process was killed in the instant between
// naming the new file and renaming it over path ("path.PID-N.saving"), for processes that
// no longer run. Never fails loudly.
void ClearStaleSaves(const std::string& path);

// A list of text lines, saved with CR LF after every line.
class TStringList {
public:
  std::vector<std::string> Lines;

  void Add(const std::string& line) { Lines.push_back(line); }
  void Clear() { Lines.clear(); }
  int Count() const { return int(Lines.size()); }
  std::string Text() const;  // every line followed by CR LF

  // Throws EFCreateError "Cannot create file <path>".
  void SaveToFile(const std::string& path) const;
  // Throws EInOutError when the file cannot be read.
  void LoadFromFile(const std::string& path);
};

}  // namespace quorvane
