#pragma once
#include <string>
#include <vector>

// Whole-file text I/O for the program's own files.

// Splits bytes into lines ended by CR, LF or CR LF; a last line without an end counts.
std::vector<std::string> SplitLines(const std::string& bytes);

// Reads a file whole; throws EInOutError when it cannot be opened.
std::string ReadFileBytes(const std::string& path);

// Replaces path atomically with bytes (temporary file in the same folder, renamed over the
// old one, synced to disk); never creates the folder. Returns false on any failure.
bool SaveFileAtomically(const std::string& path, const std::string& bytes);

// Writes bytes as path without ever leaving a partial file under that name, and without
// the cost of a sync (tiles come by the thousand); with replace false an existing file
// stays as it is, race-free. Returns false on failure.
bool StoreFile(const std::string& path, const std::string& bytes, bool replace);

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
