#pragma once
#include <string>

namespace quorvane {

// File-name helpers on "/" paths.
std::string ExtractFilePath(const std::string& path);  // folder part, with its trailing "/"
std::string ExtractFileName(const std::string& path);  // after the last "/"
std::string ExtractFileExt(const std::string& path);   // from the last "." of the name, or ""
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);

// The folder of the running executable, with a trailing "/".
std::string ProgramFolder();
// The user's home folder: $HOME when it names one, else the password database's (no
// trailing "/").
std::string HomeFolder();

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when no file is at path or it may be replaced. A file without any write permission
// is the user's to keep, even from root (who passes every access check).
bool WritableOrAbsent(const std::string& path);
// Creates one level (the parent must exist); true when the folder exists afterwards.
bool CreateDir(const std::string& path);

}  // namespace quorvane
