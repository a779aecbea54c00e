/*
 * Keeps the list of named tile sources in sources.ini beside the settings file, and applies a
 * chosen source to the settings. ReadTileSources turns each "SourceN" section into a
 * NamedTileSource and checks it with NamedTileSourceProblem. An unusable section keeps its raw
 * body, so WriteTileSources writes it back unchanged. When the file is damaged or has no usable
 * source, the built-in sources are used. WriteTileSources numbers the sections by position, backs
 * up the old file when told to, and replaces it atomically. ChooseTileSource writes the source's
 * keys into the settings file and then updates the settings in memory through UseTileSource.
 */
#include "settings/TileSourceList.h"

#include "grid/GridKeys.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FileRead.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/PlainText.h"
#include "platform/TextFile.h"
#include "settings/TileSource.h"

#include <QtGlobal>
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <strings.h>

namespace quorvane {

namespace {

// The read limit passed to ReadRegularFile, both for the list and for the copy made before a save.
constexpr size_t kMaxListBytes = 4 * 1024 * 1024;

// Index 0 is "Source1".
std::string SectionOf(size_t index) { return "Source" + std::to_string(index + 1); }

// A value stays on its line: line breaks become blanks.
std::string OneLine(std::string value) {
  // Line breaks are replaced so a value cannot begin a new key or section when written as a
  // key=value line.
  std::replace(value.begin(), value.end(), '\r', ' ');
  std::replace(value.begin(), value.end(), '\n', ' ');
  return value;
}

TileSourceListRead Damaged(const std::string& path, const std::string& why) {
  // KeepOld is set, so the next save backs up the damaged file before replacing it.
  return {BuiltInTileSources(), "圖源檔案已損壞, 只列出內建圖源: " + path + " (" + why + ")", true};
}

// "Source" and a number, in any case: the sections a save writes.
bool IsSourceSection(const std::string& name) {
  constexpr size_t prefix = 6;
  // "Source" alone is refused. "SOURCE3" and "source12" pass, while "Source1a" fails.
  if (name.size() <= prefix || strncasecmp(name.c_str(), "Source", prefix) != 0) return false;
  return std::all_of(name.begin() + prefix, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The file as it stands goes to path.bak before a save replaces it: a copy when it can be
// read (the file stays in place until the new one is complete), else it is moved aside.
void KeepAsBackup(const std::string& path) {
  const std::string backup = path + ".bak";
  std::string bytes;
  // Missing means there is nothing to keep. Ok means a copy. Any other result moves the file aside
  // instead. If the copy or the move fails, the throw below ends the save before anything is
  // written.
  switch (ReadRegularFile(path, bytes, kMaxListBytes)) {
    case ReadResult::Missing: return;
    case ReadResult::Ok:
      if (SaveFileAtomically(backup, bytes, FileAccess::OwnerOnly, LinkRule::Follow)) return;
      break;
    default:
      if (rename(path.c_str(), backup.c_str()) == 0) return;
      break;
  }
  throw EFCreateError("Cannot create file " + backup, SystemErrorText(errno));
}

}  // namespace

std::string TileSourcesPath(const std::string& settingsPath) {
  // The list lives in the settings file's folder; a settings path ending in "config.ini" gives
  // "sources.ini" beside it.
  return ExtractFilePath(settingsPath) + "sources.ini";
}

// The names and notes are kept in the sources file as written here; the sources dialog shows
// them in the interface's language.
std::vector<NamedTileSource> BuiltInTileSources() {
  NamedTileSource letters;
  // QT_TRANSLATE_NOOP only marks the text for translation and leaves it as written. The second
  // source copies the first and so shares its MaxZoom of 25.
  letters.Name = QT_TRANSLATE_NOOP("TileSourceList", "Quorvane 圖源服務");
  letters.Address = kDefaultServerUrl;
  letters.MaxZoom = 25;
  letters.Note = QT_TRANSLATE_NOOP("TileSourceList", "本機的 tileserver, 以字母鍵定址.");
  NamedTileSource xyz = letters;
  xyz.Name = QT_TRANSLATE_NOOP("TileSourceList", "Quorvane 圖源服務 (XYZ)");
  xyz.Address = "http://127.0.0.1:8950/{z}/{x}/{y}.jpg";
  xyz.Note = QT_TRANSLATE_NOOP("TileSourceList", "同一服務的 XYZ 路徑, 其他程式 (QGIS, GDAL) 也用得到.");
  return {letters, xyz};
}

// The first failure wins, and its message names the section. MaxZoom is checked before MinZoom >
// MaxZoom, so MinZoom is compared against a valid highest. A grid of 10 levels allows MaxZoom up
// to 9.
std::optional<std::string> NamedTileSourceProblem(const NamedTileSource& s,
                                                  const std::string& section) {
  if (s.Name.empty()) return section + " 沒有名稱";
  if (s.Address.empty()) return section + " 沒有地址";
  if (!ZoomInGrid(s.MaxZoom)) return section + " 的最大縮放層級 " + std::to_string(s.MaxZoom);
  if (!ParseRequestRate(s.RequestRate)) return section + " 的每秒請求數 " + s.RequestRate;
  if (!ZoomInGrid(s.MinZoom) || s.MinZoom > s.MaxZoom)
    return section + " 的最小縮放層級 " + std::to_string(s.MinZoom);
  if (!ParseMatrixIds(s.MatrixIds)) return section + " 的矩陣識別碼 " + s.MatrixIds;
  if (!s.Bounds.empty() && !ParseBounds(s.Bounds)) return section + " 的範圍 " + s.Bounds;
  if (!s.Grid.IsWebMercator() && s.MaxZoom >= s.Grid.LevelCount())
    return section + " 的最大縮放層級 " + std::to_string(s.MaxZoom) + " (格網只有 " +
           std::to_string(s.Grid.LevelCount()) + " 層)";
  return std::nullopt;
}

TileSourceListRead ReadTileSources(const std::string& path) {
  std::string bytes;
  const ReadResult read = ReadRegularFile(path, bytes, kMaxListBytes);
  // A missing file is not damage: the built-ins are listed with no notice, and a save needs no
  // backup.
  if (read == ReadResult::Missing) return {BuiltInTileSources(), "", false};
  if (read != ReadResult::Ok) return Damaged(path, ReadResultName(read));
  TileSourceListRead out;
  std::vector<std::string> problems;
  size_t usable = 0;
  for (IniSection& section : ParseIniSections(std::move(bytes))) {
    if (!IsSourceSection(section.Name)) {
      // Such a section is left out of the list, so a save would lose it; KeepOld makes the save
      // back up the file first.
      out.KeepOld = true;  // not ours to write back
      continue;
    }
    NamedTileSource s;
    s.Name = section.Value("Name").value_or("");
    s.Address = section.Value("Address").value_or("");
    s.Subdomains = section.Value("Subdomains").value_or("");
    s.UserAgent = section.Value("UserAgent").value_or("");
    s.Referer = section.Value("Referer").value_or("");
    // Absent keys take these defaults: Format "jpg", MaxZoom "19", MinZoom "0".
    s.Format = section.Value("Format").value_or("jpg");
    s.RequestRate = section.Value("RequestRate").value_or("");
    s.Note = section.Value("Note").value_or("");
    const std::string zoom = section.Value("MaxZoom").value_or("19");
    // -1 marks text that is no number, so that below the message can quote the text as written.
    s.MaxZoom = StrToIntDef(zoom, -1);
    const std::string minZoom = section.Value("MinZoom").value_or("0");
    s.MinZoom = StrToIntDef(minZoom, -1);
    s.MatrixIds = section.Value("MatrixIds").value_or("");
    // Plain text also when an older version or a hand stored markup there.
    s.Attribution = PlainText(section.Value("Attribution").value_or(""));
    s.Bounds = section.Value("Bounds").value_or("");
    // When the grid keys fail, that becomes the problem and NamedTileSourceProblem is not run.
    const Result<TileMatrixSet> grid = GridFromKeys([&](const std::string& key) { return section.Value(key); });
    if (grid) s.Grid = *grid;
    std::optional<std::string> problem = grid ? NamedTileSourceProblem(s, section.Name)
                                              : section.Name + " 的格網 (" + grid.error().Message + ")";
    // A bad MaxZoom with a name and an address present must be the reported problem, since it is
    // the third check; "abc" is then quoted instead of -1. A MinZoom message showing -1 gets its
    // written text back in the same way.
    if (problem && grid) {
      // The zoom as written, which a number cannot always hold.
      if (!ZoomInGrid(s.MaxZoom) && !s.Name.empty() && !s.Address.empty())
        problem = section.Name + " 的最大縮放層級 " + zoom;
      else if (*problem == section.Name + " 的最小縮放層級 -1") problem = section.Name + " 的最小縮放層級 " + minZoom;
    }
    if (problem) {
      s.Problem = *problem;
      // The raw body is kept for the write-back; the source is still listed, marked by its
      // Problem.
      s.Section = std::move(section.Body);
      problems.push_back(s.Problem);
    } else {
      ++usable;
    }
    out.Sources.push_back(std::move(s));
  }
  // A file without any Source section, even one with other sections, counts as damaged.
  if (out.Sources.empty()) return Damaged(path, "沒有任何圖源");
  if (!problems.empty()) {
    out.KeepOld = true;
    out.Notice = "圖源檔案中有無法使用的圖源, 已在清單中標出: " + path + " (" + problems.front();
    // With three problems, the notice names the first and adds "等 3 個".
    if (problems.size() > 1) out.Notice += " 等 " + std::to_string(problems.size()) + " 個";
    out.Notice += ")";
  }
  if (usable == 0) {
    std::vector<NamedTileSource> all = BuiltInTileSources();
    // The built-ins come first, and the unusable sources still follow, so the next save writes
    // them back.
    all.insert(all.end(), out.Sources.begin(), out.Sources.end());
    out.Sources = std::move(all);
  }
  return out;
}

void WriteTileSources(const std::string& path, const std::vector<NamedTileSource>& sources,
                      bool keepOld) {
  std::string text;
  for (size_t i = 0; i < sources.size(); ++i) {
    const NamedTileSource& s = sources[i];
    // Sections are numbered by position, so removed entries leave no gaps. Lines end in "\r\n".
    text += "[" + SectionOf(i) + "]\r\n";
    if (!s.Problem.empty()) {
      text += s.Section;
      // The raw body follows the new header, and a line break is added when it lacks one so the
      // next header starts on its own line.
      if (!s.Section.empty() && s.Section.back() != '\n' && s.Section.back() != '\r') text += "\r\n";
      continue;
    }
    // These keys are always written, even when empty.
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
             {"Name", s.Name}, {"Address", s.Address}, {"Subdomains", s.Subdomains},
             {"UserAgent", s.UserAgent}, {"Referer", s.Referer}, {"Format", s.Format},
             {"MaxZoom", std::to_string(s.MaxZoom)}, {"RequestRate", s.RequestRate},
             {"Note", s.Note}})
      text += std::string(key) + "=" + OneLine(value) + "\r\n";
    // These keys are written only when not empty; a MinZoom of 0 is left out because a read takes
    // 0 when the key is absent.
    for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
             {"MinZoom", s.MinZoom ? std::to_string(s.MinZoom) : ""}, {"MatrixIds", s.MatrixIds},
             {"Attribution", s.Attribution}, {"Bounds", s.Bounds}})
      if (!value.empty()) text += std::string(key) + "=" + OneLine(value) + "\r\n";
    for (const auto& [key, value] : GridKeys(s.Grid)) text += key + "=" + OneLine(value) + "\r\n";
    text += "\r\n";
  }
  // The backup comes first: if it throws, the list is left as it was.
  if (keepOld) KeepAsBackup(path);
  if (!SaveFileAtomically(path, text, FileAccess::OwnerOnly, LinkRule::Follow))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
}

void ChooseTileSource(AppSettings& s, const NamedTileSource& source) {
  const std::string address = OneLine(source.Address), subdomains = OneLine(source.Subdomains),
                    userAgent = OneLine(source.UserAgent), referer = OneLine(source.Referer),
                    rate = OneLine(source.RequestRate);
  TIniFile ini(s.SettingsPath, FileAccess::Default, LinkRule::Follow);
  std::vector<std::pair<std::string, std::string>> keys{
      {"SV", address}, {"Subdomains", subdomains}, {"UserAgent", userAgent}, {"Referer", referer},
      {"RequestRate", rate}, {"MaxZoom", std::to_string(source.MaxZoom)}, {"MatrixIds", OneLine(source.MatrixIds)},
      {"MinZoom", source.MinZoom ? std::to_string(source.MinZoom) : ""}};
  const KeyValues gridKeys = GridKeys(source.Grid);
  // Each grid key name is checked: one the source gives is written, and one a former source left
  // is emptied. LoadSource reads an empty value as absent.
  for (const std::string& name : GridKeyNames()) {
    const auto given = std::find_if(gridKeys.begin(), gridKeys.end(), [&](const auto& kv) { return kv.first == name; });
    if (given != gridKeys.end()) keys.emplace_back(name, OneLine(given->second));
    // A key a former source left is emptied (no key is removed); an absent one stays absent.
    else if (ini.ReadString("IniParas", name, "\x01") != "\x01") keys.emplace_back(name, "");
  }
  // All keys go in one write, then the same single-line values go into memory, so memory matches
  // the file.
  ini.WriteStrings("IniParas", keys);
  UseTileSource(s, source);
}

void UseTileSource(AppSettings& s, const NamedTileSource& source) {
  // Only the source's keys change here, not the file. CaFile is left as it is, and GridProblem is
  // cleared because the grid comes from a source that already parsed.
  s.SV = OneLine(source.Address);
  s.Subdomains = OneLine(source.Subdomains);
  s.UserAgent = OneLine(source.UserAgent);
  s.Referer = OneLine(source.Referer);
  s.RequestRate = OneLine(source.RequestRate);
  s.MaxZoom = source.MaxZoom;
  s.MinZoom = source.MinZoom;
  s.MatrixIds = OneLine(source.MatrixIds);
  s.Grid = source.Grid;
  s.GridProblem.clear();
}

}  // namespace quorvane
