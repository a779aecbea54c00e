#pragma once
#include <string>

namespace quorvane {

// The file names of one job, derived from the save folder and the project name.
struct JobNames {
  std::string SavePath;         // ends in "/"
  std::string ProjectFileName;  // the project name, with ".vexa" appended unless it ends so
  std::string BaseName;         // ProjectFileName without its extension
  std::string LogFileName;      // BaseName + "_log.txt"

  std::string ProjectPath() const { return SavePath + ProjectFileName; }
  std::string ListPath() const { return SavePath + BaseName + "_list.txt"; }
  std::string LogPath() const { return SavePath + LogFileName; }
  std::string TileFolder() const { return SavePath + BaseName + "/"; }
  // The copy of the shape of a project whose area is one.
  std::string AreaPath() const { return SavePath + BaseName + "_area.geojson"; }
  // What the servers said about each stored tile (see TileFactsStore).
  std::string FactsPath() const { return SavePath + BaseName + ".tiles.sqlite"; }
};

inline constexpr const char* kProjectExtension = ".vexa";

JobNames DeriveNames(const std::string& savePath, const std::string& projectName);

}  // namespace quorvane
