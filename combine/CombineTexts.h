#pragma once
#include <string>

namespace quorvane {

// Combiner.h's: the formats' table says which take several projects.
std::string SeveralProjectFormatNames();

// The combiner's own texts, in one place so the window, the command line and the tests
// use the same bytes.
namespace texts {

inline constexpr const char* kWindowTitle = "合併圖像";
inline constexpr const char* kOpenTitle = "開啟工程檔案:";
// The dialog's filters: projects (as the main window's), then multi-zoom sets.
inline constexpr const char* kOpenFilters = "VEXA 工程(*.vexa);;VEXA 專案組(*.vexaset)";
inline constexpr const char* kCancelled = "已取消合併，沒有留下輸出檔案。";
inline constexpr const char* kNoProjectOpen = "請先開啟專案檔案。";
inline constexpr const char* kNoOutput = "請選取輸出檔案。";
inline constexpr const char* kOutsideProject = "選取的範圍不在專案的圖塊範圍內。";
inline constexpr const char* kBadDegrees = "經緯度輸入錯誤。";
inline constexpr const char* kBadMinZoom = "最低縮放需在 0 到專案的縮放之間。";
inline constexpr const char* kBadQuality = "JPEG 品質需在 1 到 100 之間。";
inline constexpr const char* kLargestSide = "65500";
inline constexpr const char* kOziMapPicturesOnly =
    "OziExplorer .map 只能寫在圖像(GeoTIFF、COG、JPEG、PNG)旁。";
inline constexpr const char* kPmtilesZoom = "PMTiles 只能存到縮放 31。";
inline constexpr const char* kNoImages = "選取的範圍內沒有任何圖塊圖像，沒有寫入檔案。";

inline constexpr const char* kPartOfSeveral =
    "合併多個專案時不能只選取一部分範圍，請合併整個專案。";
inline constexpr const char* kSameZoomTwice = "有兩個專案的縮放相同，每個縮放只能有一個專案。";

inline std::string OneProjectOnly(const char* format) {
  return std::string(format) + " 是單一縮放的圖像，只能合併一個專案。多個縮放請改用 " +
         SeveralProjectFormatNames() + "。";
}
inline std::string OtherSource(const std::string& path, const std::string& address,
                               const std::string& first) {
  return "專案的圖源不同，不能合併成一個圖塊集: " + path + " 的圖源是「" + address +
         "」，其他專案是「" + first + "」。";
}
inline std::string OtherFormat(const std::string& path, const std::string& format,
                               const std::string& first) {
  return "專案的圖像格式不同，不能合併成一個圖塊集: " + path + " 是 " + format + "，其他專案是 " +
         first + "。";
}
inline std::string OtherTileSide(const std::string& path, int side, int first) {
  return "專案的圖塊大小不同，不能合併成一個圖塊集: " + path + " 的圖塊是 " +
         std::to_string(side) + " 像素，其他專案是 " + std::to_string(first) + " 像素。";
}

// A project of another grid whose part runs across the antimeridian.
inline std::string AcrossAntimeridian(const std::string& grid) {
  return "這個專案(網格 " + grid + ")的範圍跨越 180 度經線，還不能重新取樣成 Web 麥卡托的圖塊，" +
         "沒有寫入檔案。請分成經線兩側的兩個範圍(--columns)各自合併。";
}
// A warped tile that GDAL could not encode.
inline std::string TileNotEncoded(const char* format, int zoom, long long x, long long y) {
  return std::string("無法把圖塊 ") + std::to_string(zoom) + "/" + std::to_string(x) + "/" +
         std::to_string(y) + " 編碼成 " + format + "，沒有寫入檔案。";
}
inline std::string OziCannotSay(const std::string& grid) {
  return "OziExplorer .map 無法表示這個專案的網格 " + grid +
         "(只能是 WGS 84 的經緯度、UTM 或麥卡托)，沒有寫入檔案。請不要勾選 .map。";
}
inline std::string GridCrsUnknown(const std::string& grid) {
  return "無法寫入這個專案的網格 " + grid + " 的座標系統，沒有寫入檔案。";
}
inline std::string NonSquareTiles(const std::string& grid) {
  return "網格 " + grid + " 的圖塊不是正方形，無法合併。";
}
inline std::string NoGridLevel(const std::string& path, int zoom, int levels) {
  return "專案的縮放 " + std::to_string(zoom) + " 不是網格的層級(0 到 " +
         std::to_string(levels - 1) + "): " + path;
}
inline std::string OtherGrid(const std::string& path, const std::string& grid,
                             const std::string& first) {
  return "專案的網格不同，不能合併成一個圖塊集: " + path + " 的網格是 " + grid + "，其他專案是 " +
         first + "。";
}
inline std::string LevelsApart(int level) {
  return "網格的第 " + std::to_string(level) + " 級不能與第 " + std::to_string(level + 1) +
         " 級放進同一個 GeoPackage 圖塊矩陣集(左上角不同，或格子不是它的一半)。請把最低縮放設為 " +
         std::to_string(level + 1) + " 以上。";
}

// Warping a project of another grid into Web Mercator tiles.
inline constexpr const char* kBadLevels = "層級需為 A-B(A 不大於 B，都在 0 到 30 之間的整數)。";
inline constexpr const char* kLevelsAndMinZoom =
    "層級(--levels)已含最低縮放，不能與最低縮放(--min-zoom)並用。";
inline constexpr const char* kWarpOptionsTileSetsOnly =
    "層級與重新取樣只用於 mbtiles、pmtiles、sqlitedb、rmaps、kmz 與 kmz-garmin。";
inline constexpr const char* kResamplingWebMercator =
    "這個專案的網格就是 Web 麥卡托，圖塊原樣複製，不重新取樣。請不要指定重新取樣。";
inline constexpr const char* kBadResampling =
    "重新取樣需為 nearest、bilinear、cubic、lanczos 或 average。";
inline std::string LevelsWebMercator(int zoom) {
  return "這個專案的網格就是 Web 麥卡托，圖塊原樣複製，最高層級必須是專案的縮放 " +
         std::to_string(zoom) + "。";
}
inline std::string TopTooCoarse(int top, int lowest) {
  return "最高層級 " + std::to_string(top) + " 比專案的圖塊粗太多，每張圖塊需要太多來源圖塊；" +
         "最高層級至少要 " + std::to_string(lowest) + "。";
}
inline std::string MinZoomAboveTop(int top) {
  return "最低縮放需在 0 到最高層級 " + std::to_string(top) + " 之間。";
}
inline std::string NotInWebMercator(const std::string& grid) {
  return "這個專案(網格 " + grid + ")的範圍無法放進 Web 麥卡托，沒有寫入檔案。";
}
// The one line a warped combine says: which levels, which resampling.
inline std::string WarpLevelsLine(int bottom, int top, const char* resampling) {
  return "levels " + std::to_string(bottom) + "-" + std::to_string(top) + ", resampling " +
         resampling;
}

inline std::string NoTileFolder(const std::string& folder) {
  return "找不到專案的圖塊資料夾: " + folder;
}
inline std::string NoOutputFolder(const std::string& folder) {
  return "輸出資料夾不存在: " + folder;
}
inline std::string OutputFolderReadOnly(const std::string& folder) {
  return "無法寫入輸出資料夾: " + folder;
}
inline std::string OutputReadOnly(const std::string& path) {
  return "輸出檔案是唯讀的，不會取代: " + path;
}
inline std::string OutputExists(const std::string& path) {
  return "輸出檔案已存在: " + path + "(要取代請加上 --force)";
}
inline std::string AskReplace(const std::string& path) {
  return "「" + path + "」已存在。要取代嗎?";
}
inline std::string TooBig(const char* format, long long w, long long h) {
  return std::string("圖像 ") + std::to_string(w) + " × " + std::to_string(h) + " 像素，超過 " +
         format + " 每邊 " + kLargestSide + " 像素的上限。請改用 GeoTIFF。";
}
inline std::string AskGeoTiff(const char* format, long long w, long long h) {
  return std::string("圖像 ") + std::to_string(w) + " × " + std::to_string(h) + " 像素，超過 " +
         format + " 每邊 " + kLargestSide + " 像素的上限。要改存成 GeoTIFF 嗎?";
}
inline std::string TooBigForAny(long long w, long long h) {
  return "圖像 " + std::to_string(w) + " × " + std::to_string(h) +
         " 像素，超過每邊 2147483647 像素的上限。請選取較小的範圍。";
}
inline std::string OddTileSide(int side) {
  return "圖塊大小 " + std::to_string(side) + " 像素不是 16 的倍數，無法合併成圖像。";
}
inline std::string WriteFailed(const std::string& path, const std::string& why) {
  return "寫入 " + path + " 失敗，沒有留下輸出檔案: " + why;
}
inline std::string GarminScaled(int factor, int zoom) {
  return "Garmin 裝置最多顯示 100 張 1024 × 1024 像素的圖，專案超過這個大小: 圖像縮小為 1/" +
         std::to_string(factor) + "(縮放 " + std::to_string(zoom) + ")。";
}
inline std::string Clipped(long long minX, long long maxX, long long minY, long long maxY) {
  return "選取的欄列超出專案，只合併專案內的部分: 欄 " + std::to_string(minX) + " 到 " +
         std::to_string(maxX) + "，列 " + std::to_string(minY) + " 到 " + std::to_string(maxY) +
         "。";
}
inline std::string Stored(long long tiles, long long pictures) {
  return std::to_string(tiles) + " 張圖塊，" + std::to_string(pictures) + " 張不同的圖像。";
}
inline std::string Done(const std::string& path) { return "合併完成: " + path; }
inline std::string Unreadable(long long n) {
  return std::to_string(n) + " 個圖塊無法讀取，留為透明。";
}

}  // namespace texts

}  // namespace quorvane
