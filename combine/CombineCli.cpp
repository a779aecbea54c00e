/*
 * Turns the combine command line into a request and runs it without a window. ParseCommandLine
 * walks the arguments once, setting flags, reading each option's value through a lambda that moves
 * past it and keeping the other words as positional names. It then adds a proposed output name
 * when --format is given and checks which options go together for the chosen format.
 * RunCommandLine answers kExitUsage for a bad line and prints UsageText for --help. Otherwise it
 * copies the line into a CombineRequest, narrows it to a part of the project when one was asked,
 * runs CombineRunner with a percent printer on err, and maps its status to an exit code.
 */
#include "combine/CombineCli.h"
#include "platform/Texts.h"

#include "combine/CombineRunner.h"
#include "combine/CombineTexts.h"
#include "combine/TileSelection.h"
#include "project/JobParams.h"  // ReadCoordinate
#include "project/ProjectSet.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace quorvane {

namespace {

// The message for a missing or unknown --format value, marked for translation here and translated
// with Tr where it is used.
const char* const kFormatWords = QT_TRANSLATE_NOOP(
    "CombineCli",
    "--format 需要 gtiff、jpeg、png、mbtiles、gpkg、cog、kmz、kmz-garmin、sqlitedb、rmaps 或 "
    "pmtiles");

// A whole base-ten number that fills the text: "12" gives 12. Any text left after the digits
// ("12a", "12 "), or a value beyond long long (errno ERANGE), gives nullopt. Empty text is refused
// first because strtoll would read nothing there and still answer 0 with end at the terminator.
std::optional<long long> Whole(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

// Precondition: text is not empty, since text[0] is read; the caller checks this. "-3:5" splits at
// the colon into -3 and 5. "3-5" has no colon, and "3:" leaves an empty half, so both give
// nullopt.
std::optional<std::pair<long long, long long>> Pair(const std::string& text) {
  const size_t colon = text.find(':', text[0] == '-' ? 1 : 0);
  if (colon == std::string::npos) return std::nullopt;
  const auto a = Whole(text.substr(0, colon)), b = Whole(text.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

// Splits at each comma and reads every part with ReadCoordinate. An empty part, as in "1,,2,3", is
// refused even if ReadCoordinate would take it. On the last part comma is npos, so substr takes
// the rest of the text. Exactly four values are needed.
std::optional<std::vector<double>> Degrees(const std::string& text) {
  std::vector<double> v;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma - start);
    const auto d = ReadCoordinate(part);
    if (!d || part.empty()) return std::nullopt;
    v.push_back(*d);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (v.size() != 4) return std::nullopt;
  return v;
}

}  // namespace

// "5-12" gives (5, 12). A dash at position 0 refuses a leading minus, so the low level can't be
// negative. "12-5" is refused because low > high, and a high above kHighestWarpLevel is refused as
// well.
std::optional<std::pair<int, int>> ParseLevels(const std::string& text) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  const auto a = Whole(text.substr(0, dash)), b = Whole(text.substr(dash + 1));
  if (!a || !b || *a < 0 || *a > *b || *b > kHighestWarpLevel) return std::nullopt;
  return std::make_pair(int(*a), int(*b));
}

// Degrees always holds four values, so indexing 0..3 of Area is within range.
PartChoice CommandLine::Part() const {
  PartChoice part;
  part.Columns = Columns;
  part.Rows = Rows;
  if (Area) part.Degrees = std::array<double, 4>{(*Area)[0], (*Area)[1], (*Area)[2], (*Area)[3]};
  return part;
}

// The help text, translated at each call through Tr.
std::string UsageText() {
  return Tr(
      "CombineCli",
      "用法: combine [專案.vexa 輸出檔案 [選項]]\n"
      "      combine 專案.vexa --format F [選項]   輸出檔案在專案旁，依格式命名\n"
      "                                   (cog、kmz-garmin、rmaps 加上 _cog、_garmin、_rmaps)\n"
      "      combine 專案_z12.vexa 專案_z14.vexa... 輸出檔案 [選項]\n"
      "      combine 專案.vexaset 輸出檔案 [選項]\n"
      "                                   多個縮放合併成一個圖塊集(mbtiles、gpkg、kmz、\n"
      "                                   sqlitedb、rmaps、pmtiles)，每個縮放用自己專案的圖塊；\n"
      "                                   圖源或圖像格式不同的專案不能合併\n"
      "      combine --open [專案.vexa]   開啟視窗(並載入這個專案)\n"
      "\n"
      "把下載專案的圖塊合併成一個有地理參考的圖像，或一個圖塊集(MBTiles、GeoPackage、KMZ、\n"
      "手機地圖程式的 SQLiteDB、PMTiles)。\n"
      "不帶參數時開啟視窗；帶參數時不開視窗，進度印在 stderr。\n"
      "\n"
      "選項:\n"
      "  --format F                       輸出格式(預設依輸出檔案的副檔名):\n"
      "                                   gtiff|jpeg|png|mbtiles|gpkg|cog|kmz|kmz-garmin|sqlitedb|rmaps|\n"
      "                                   pmtiles\n"
      "  --columns A:B                    只合併第 A 到 B 欄(超出專案的部分不算)\n"
      "  --rows C:D                       只合併第 C 到 D 列(列由南往北數，同圖塊檔名)\n"
      "  --area 左,右,上,下               只合併這個經緯度範圍(十進位度)內的圖塊\n"
      "  --quality Q                      JPEG 品質 1..100(預設 85)\n"
      "  --min-zoom Z                     mbtiles、gpkg、sqlitedb、rmaps、pmtiles: 由專案的圖塊\n"
      "                                   建立縮放 Z 到專案縮放的各層(多個專案時預設為\n"
      "                                   最低專案的縮放；沒有專案的縮放由上一層縮小)\n"
      "  --ozi-map                        gtiff、cog、jpeg、png: 另在圖像旁寫 OziExplorer 的\n"
      "                                   校準檔 NAME.map(WGS 84、Mercator)\n"
      "  --no-dedup                       mbtiles: 相同的圖塊也逐一存入 tiles 表\n"
      "                                   (預設相同的圖像只存一次)\n"
      "  --levels A-B                     其他網格的專案存成 Web 麥卡托圖塊集時: 寫入第 A 到 B\n"
      "                                   層(0..30；預設最高層是格子最接近且不粗於專案格子\n"
      "                                   的層，最低層同 --min-zoom)；不能與 --min-zoom 並用\n"
      "  --resampling R                   其他網格的專案重新取樣的方法: nearest|bilinear|cubic|\n"
      "                                   lanczos|average(預設 bilinear)\n"
      "  --force                          取代已存在的輸出檔案\n"
      "  --help                           顯示這段說明\n"
      "\n"
      "GeoTIFF: 分塊、JPEG 壓縮、內含總覽、EPSG:3857，缺少與空白的圖塊為透明。\n"
      "有區域形狀的專案: 形狀外的圖塊在圖像中為透明，在圖塊集中不寫入。\n"
      "JPEG/PNG: 附世界檔(.jgw/.pgw)與 .prj，每邊最多 65500 像素。\n"
      "MBTiles、PMTiles: 相同的圖像只存一次(MBTiles 用 map 與 images 表及 tiles 檢視)。\n"
      "其他網格(不是 Web 麥卡托)的專案: 圖像用網格自己的座標系統，圖塊原樣放在網格的位置；\n"
      "gpkg 保留網格的圖塊矩陣集；.map 只用於 WGS 84 的經緯度、UTM 與麥卡托；mbtiles、pmtiles、\n"
      "sqlitedb、rmaps 由 GDAL 重新取樣成 Web 麥卡托的 256 像素圖塊(邊緣沒有資料的圖塊是透明的\n"
      "PNG，完整的圖塊用專案的格式)，並印出一行 levels A-B, resampling R；kmz、kmz-garmin\n"
      "則重新取樣到每張圖塊的經緯度框。Web 麥卡托的專案一律原樣複製圖塊，不能指定 --resampling。\n"
      "副檔名 .gpkg、.kmz、.sqlitedb、.pmtiles 分別是 gpkg、kmz、sqlitedb(OsmAnd)、pmtiles；cog(.tif)、\n"
      "kmz-garmin(.kmz)與 rmaps(.sqlitedb)需要 --format。\n"
      "結束碼: 0 完成，1 失敗，2 參數錯誤，3 已取消(Ctrl+C)。\n");
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string* error) {
  CommandLine c;
  std::vector<std::string> positional;
  // Stores the reason and returns nullopt, so each refusal is a single return statement.
  const auto bad = [&](const std::string& why) {
    *error = why;
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, so an option's value is never read again as a
    // positional name. It answers nullptr when the option is the last argument.
    const auto value = [&]() -> const std::string* {
      return i + 1 < args.size() ? &args[++i] : nullptr;
    };
    if (a == "--help" || a == "-h") {
      c.Help = true;
    } else if (a == "--force") {
      c.Force = true;
    } else if (a == "--ozi-map") {
      c.OziMap = true;
    } else if (a == "--no-dedup") {
      c.PlainTiles = true;
    } else if (a == "--format") {
      const std::string* v = value();
      // Format takes ParseFormat's answer, and an empty answer is refused.
      if (!v || !(c.Format = ParseFormat(*v))) return bad(Tr("CombineCli", kFormatWords));
    } else if (a == "--columns" || a == "--rows") {
      const std::string* v = value();
      // An empty value is refused here before Pair reads its first character. A reversed span such
      // as "5:3" is refused below.
      const auto p = v && !v->empty() ? Pair(*v) : std::nullopt;
      if (!p || p->first > p->second)
        return bad(texts::Fill(QTr("CombineCli", "%1 需要 A:B(A 不大於 B 的整數)"), {a}));
      (a == "--columns" ? c.Columns : c.Rows) = p;
    } else if (a == "--area") {
      const std::string* v = value();
      if (!v || !(c.Area = Degrees(*v)))
        return bad(Tr("CombineCli", "--area 需要 左,右,上,下 四個十進位度數"));
    } else if (a == "--quality") {
      const std::string* v = value();
      const auto q = v ? Whole(*v) : std::nullopt;
      if (!q || *q < 1 || *q > 100) return bad(Tr("CombineTexts", texts::kBadQuality));
      c.Quality = int(*q);
    } else if (a == "--min-zoom") {
      const std::string* v = value();
      const auto z = v ? Whole(*v) : std::nullopt;
      if (!z || !ZoomInGrid(*z)) return bad(Tr("CombineCli", "--min-zoom 需要 0 以上的縮放"));
      c.MinZoom = int(*z);
    } else if (a == "--levels") {
      const std::string* v = value();
      if (!v || !(c.Levels = ParseLevels(*v)))
        return bad("--levels " + Tr("CombineTexts", texts::kBadLevels));
    } else if (a == "--resampling") {
      const std::string* v = value();
      if (!v || !(c.Resample = ParseResampling(*v)))
        return bad(Tr("CombineTexts", texts::kBadResampling));
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return bad(texts::Fill(QTr("CombineCli", "不認得的選項: %1"), {a}));
    } else {
      positional.push_back(a);
    }
  }
  // --help returns before the positional checks, so usage is shown whatever names came with it. An
  // option refused earlier in the line still fails first.
  if (c.Help) return c;
  // With --format the output may be left out: it is then named as the window proposes,
  // beside the (first) project or set.
  const auto isProject = [](const std::string& path) {
    return strcasecmp(ExtractFileExt(path).c_str(), ".vexa") == 0 || IsSetFile(path);
  };
  // For "combine a.vexa --format mbtiles" positional is [a.vexa], and the name proposed from "a"
  // and the format is appended as the output. With several names, this happens only when all of
  // them are project or set files.
  if (c.Format && (positional.size() == 1 ||
                   (positional.size() > 1 && std::all_of(positional.begin(), positional.end(), isProject)))) {
    const std::string& project = positional[0];
    const std::string ext = ExtractFileExt(project);
    positional.push_back(
        ProposedOutputName(project.substr(0, project.size() - ext.size()), *c.Format));
  }
  // Several projects: every name before the output's is a project or set file.
  if (positional.size() < 2 ||
      (positional.size() > 2 && !std::all_of(positional.begin(), positional.end() - 1, isProject)))
    return bad(Tr("CombineCli", "需要專案檔案與輸出檔案兩個參數"));
  // An area and a column or row span are two ways of choosing a part, and only one may be given.
  if (c.Area && (c.Columns || c.Rows))
    return bad(Tr("CombineCli", "--area 不能與 --columns、--rows 並用"));
  c.ProjectPath = positional[0];
  c.MoreProjects.assign(positional.begin() + 1, positional.end() - 1);
  c.OutputPath = positional.back();
  // A part can be chosen only from a single plain project, not from several projects or from a
  // set.
  if ((!c.MoreProjects.empty() || IsSetFile(c.ProjectPath)) && (c.Columns || c.Rows || c.Area))
    return bad(Tr("CombineTexts", texts::kPartOfSeveral));
  // x.bmp would otherwise be a TIFF under a name that says otherwise.
  if (!c.Format && !KnownFormatOfPath(c.OutputPath))
    return bad(texts::Fill(QTr("CombineCli",
                               "無法由輸出檔案的副檔名判斷格式: %1(用 .tif、.jpg、.png、.mbtiles、"
                               ".gpkg、.kmz、.sqlitedb 或 .pmtiles, 或加上 --format)"),
                           {c.OutputPath}));
  // Without --format the extension already passed KnownFormatOfPath above, so FormatOfPath gives a
  // real format here.
  if (c.MinZoom && !TakesMinZoom(c.Format.value_or(FormatOfPath(c.OutputPath))))
    return bad(Tr("CombineCli", "--min-zoom 只用於 mbtiles、gpkg、sqlitedb、rmaps 與 pmtiles"));
  const OutputFormat format = c.Format.value_or(FormatOfPath(c.OutputPath));
  if (c.OziMap && !TakesOziMap(format))
    return bad(Tr("CombineCli", "--ozi-map 只用於 gtiff、cog、jpeg 與 png"));
  if (c.PlainTiles && format != OutputFormat::Mbtiles)
    return bad(Tr("CombineCli", "--no-dedup 只用於 mbtiles"));
  if (c.Levels && c.MinZoom) return bad(Tr("CombineTexts", texts::kLevelsAndMinZoom));
  // --levels and --resampling only apply to formats that warp to Web Mercator.
  if ((c.Levels || c.Resample) && !WarpsToWebMercator(format))
    return bad(Tr("CombineTexts", texts::kWarpOptionsTileSetsOnly));
  return c;
}

int RunCommandLine(const std::vector<std::string>& args, const std::string& blankTilePath,
                   std::ostream& out, std::ostream& err, const std::atomic<bool>& cancel) {
  std::string error;
  const auto line = ParseCommandLine(args, &error);
  if (!line) {
    err << "combine: " << error << "\n" << Tr("CombineCli", "combine --help 顯示用法。") << "\n";
    return kExitUsage;
  }
  if (line->Help) {
    out << UsageText();
    return kExitDone;
  }
  CombineRequest q;
  q.ProjectPath = line->ProjectPath;
  q.MoreProjects = line->MoreProjects;
  q.OutputPath = line->OutputPath;
  q.Format = line->Format.value_or(FormatOfPath(line->OutputPath));
  q.Quality = line->Quality;
  q.MinZoom = line->MinZoom;
  q.Replace = line->Force;
  q.OziMap = line->OziMap;
  q.PlainTiles = line->PlainTiles;
  q.Levels = line->Levels;
  q.Resample = line->Resample;
  q.BlankTilePath = blankTilePath;
  const PartChoice part = line->Part();
  // The project is loaded only when a part was asked. SelectPart answers empty when the part
  // misses the project entirely, which fails the run before any work.
  if (part.Columns || part.Rows || part.Degrees) {
    const Result<CombineProject> load = LoadCombineProject(q.ProjectPath);
    if (!load) {
      err << "combine: " << load.error().Message << "\n";
      return kExitFailed;
    }
    q.Range = SelectPart(load->Grid, load->Range(), load->Zoom(), part);
    if (!q.Range) {
      err << "combine: " << Tr("CombineTexts", texts::kOutsideProject) << "\n";
      return kExitFailed;
    }
    // Columns or rows reaching beyond the project: said before the work, with what is left.
    const TileRange& all = load->Range();
    // With project columns 100..120 and --columns 90:110, the span starts below 100, so a Clipped
    // line gives the range that was actually selected. An --area choice never prints this line.
    const auto beyond = [](const auto& span, int low, int high) {
      return span && (span->first < low || span->second > high);
    };
    if (!part.Degrees &&
        (beyond(part.Columns, all.MinX, all.MaxX) || beyond(part.Rows, all.MinY, all.MaxY)))
      err << texts::Clipped(q.Range->MinX, q.Range->MaxX, q.Range->MinY, q.Range->MaxY) << "\n";
  }

  // shown starts at -1 so the first report, even at 0%, is printed. After that a line appears only
  // when the whole percent changes, and int truncation turns 0.999 into 99.
  int shown = -1;
  const auto progress = [&](const RunProgress& p) {
    const int percent = int(p.Fraction * 100);
    if (percent == shown) return;
    shown = percent;
    err << texts::Fill(QTr("CombineCli", "合併中 %1%"), {std::to_string(percent)});
    if (p.SecondsLeft)
      err << texts::Fill(QTr("CombineCli", "  剩餘 %1"), {DurationText(*p.SecondsLeft)});
    err << "\n";
    err.flush();
  };
  CombineRunner runner;
  const CombineResult r = runner.Run(q, cancel, progress);
  // A finished run's message goes to err without the "combine:" prefix that failures carry.
  if (r.Status == CombineStatus::Done) {
    err << r.Message << "\n";
    return kExitDone;
  }
  err << "combine: " << r.Message << "\n";
  // A cancelled run answers kExitCancelled; any other status that is not Done answers kExitFailed.
  return r.Status == CombineStatus::Cancelled ? kExitCancelled : kExitFailed;
}

}  // namespace quorvane
