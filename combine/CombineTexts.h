/*
 * Holds every message the combiner shows, as translatable source texts and as builders that fill
 * values into a translated template. Constants marked with QT_TRANSLATE_NOOP keep the source text
 * and are translated where QTr is applied; the inline builders call QTr themselves and pass the
 * result to Fill, which puts values in by number. Numbers go through N first, so every value Fill
 * receives is a string.
 */
#pragma once
#include "platform/Texts.h"

#include <QString>
#include <initializer_list>
#include <string>

namespace quorvane {

// Combiner.h's: the formats' table says which take several projects.
std::string SeveralProjectFormatNames();

// The combiner's own texts, in one place so the window, the command line and the tests
// use the same bytes.
namespace texts {

// The text with %1, %2... replaced by the values in one pass (a value holding "%2" stays as
// it is), so a translation may put them in its own order.
inline std::string Fill(const QString& text, std::initializer_list<std::string> values) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // n is the value's index for the next character, worked out before the '%' check: '1' gives 0
    // and '9' gives 8, while anything below '1' wraps to a huge size_t and the last character gets
    // values.size(), so neither is replaced.
    const size_t n = i + 1 < text.size() ? size_t(text[i + 1].unicode() - u'1') : values.size();
    // Only a single digit is read, so "%12" becomes the first value followed by a literal 2; a '%'
    // with no matching value is copied as it is.
    if (text[i] == u'%' && n < values.size()) {
      // With "%2 / %1" and values {"a", "b"} the output is "b / a"; the inserted text is never
      // rescanned.
      out += QString::fromStdString(values.begin()[n]);
      // Skips the digit just used.
      ++i;
    } else {
      out += text[i];
    }
  }
  // toStdString encodes the result as UTF-8.
  return out.toStdString();
}
// Turns counts and coordinates into decimal text for Fill.
inline std::string N(long long n) { return std::to_string(n); }

// QT_TRANSLATE_NOOP only registers the text under the context "CombineTexts" for translation; the
// constant is the source text itself, which CombineForm translates through QTr with the same
// context.
inline constexpr const char* kWindowTitle = QT_TRANSLATE_NOOP("CombineTexts", "合併圖像");
inline constexpr const char* kOpenTitle = QT_TRANSLATE_NOOP("CombineTexts", "開啟工程檔案:");
// The dialog's filters: projects (as the main window's), then multi-zoom sets.
inline constexpr const char* kOpenFilters =
    QT_TRANSLATE_NOOP("CombineTexts", "VEXA 工程(*.vexa);;VEXA 專案組(*.vexaset)");
inline constexpr const char* kCancelled =
    QT_TRANSLATE_NOOP("CombineTexts", "已取消合併，沒有留下輸出檔案。");
inline constexpr const char* kNoProjectOpen =
    QT_TRANSLATE_NOOP("CombineTexts", "請先開啟專案檔案。");
inline constexpr const char* kNoOutput = QT_TRANSLATE_NOOP("CombineTexts", "請選取輸出檔案。");
inline constexpr const char* kOutsideProject =
    QT_TRANSLATE_NOOP("CombineTexts", "選取的範圍不在專案的圖塊範圍內。");
inline constexpr const char* kBadDegrees = QT_TRANSLATE_NOOP("CombineTexts", "經緯度輸入錯誤。");
inline constexpr const char* kBadMinZoom =
    QT_TRANSLATE_NOOP("CombineTexts", "最低縮放需在 0 到專案的縮放之間。");
inline constexpr const char* kBadQuality =
    QT_TRANSLATE_NOOP("CombineTexts", "JPEG 品質需在 1 到 100 之間。");
// A plain literal, not marked for translation: TooBig and AskGeoTiff insert it as %4, so the
// number is the same in every language.
inline constexpr const char* kLargestSide = "65500";
inline constexpr const char* kOziMapPicturesOnly =
    QT_TRANSLATE_NOOP("CombineTexts", "OziExplorer .map 只能寫在圖像(GeoTIFF、COG、JPEG、PNG)旁。");
inline constexpr const char* kPmtilesZoom =
    QT_TRANSLATE_NOOP("CombineTexts", "PMTiles 只能存到縮放 31。");
inline constexpr const char* kNoImages =
    QT_TRANSLATE_NOOP("CombineTexts", "選取的範圍內沒有任何圖塊圖像，沒有寫入檔案。");

inline constexpr const char* kPartOfSeveral =
    QT_TRANSLATE_NOOP("CombineTexts", "合併多個專案時不能只選取一部分範圍，請合併整個專案。");
inline constexpr const char* kSameZoomTwice =
    QT_TRANSLATE_NOOP("CombineTexts", "有兩個專案的縮放相同，每個縮放只能有一個專案。");

inline std::string OneProjectOnly(const char* format) {
  // %2 is filled from SeveralProjectFormatNames, which follows the formats' table, so the message
  // lists those formats without naming them here.
  return Fill(QTr("CombineTexts", "%1 是單一縮放的圖像，只能合併一個專案。多個縮放請改用 %2。"),
              {format, SeveralProjectFormatNames()});
}
inline std::string OtherSource(const std::string& path, const std::string& address,
                               const std::string& first) {
  // The three values fill %1 to %3 in the order path, source address, first project's source.
  return Fill(QTr("CombineTexts",
                  "專案的圖源不同，不能合併成一個圖塊集: %1 的圖源是「%2」，其他專案是「%3」。"),
              {path, address, first});
}
inline std::string OtherFormat(const std::string& path, const std::string& format,
                               const std::string& first) {
  return Fill(
      QTr("CombineTexts", "專案的圖像格式不同，不能合併成一個圖塊集: %1 是 %2，其他專案是 %3。"),
      {path, format, first});
}
inline std::string OtherTileSide(const std::string& path, int side, int first) {
  return Fill(
      QTr("CombineTexts",
          "專案的圖塊大小不同，不能合併成一個圖塊集: %1 的圖塊是 %2 像素，其他專案是 %3 像素。"),
      {path, N(side), N(first)});
}

// A project of another grid whose part runs across the antimeridian.
inline std::string AcrossAntimeridian(const std::string& grid) {
  return Fill(QTr("CombineTexts",
                  "這個專案(網格 %1)的範圍跨越 180 度經線，還不能重新取樣成 Web 麥卡托的圖塊，"
                  "沒有寫入檔案。請分成經線兩側的兩個範圍(--columns)各自合併。"),
              {grid});
}
// A warped tile that GDAL could not encode.
inline std::string TileNotEncoded(const char* format, int zoom, long long x, long long y) {
  // zoom, x and y become %1 to %3 and the format name %4, so the tile is written as zoom/x/y.
  return Fill(QTr("CombineTexts", "無法把圖塊 %1/%2/%3 編碼成 %4，沒有寫入檔案。"),
              {N(zoom), N(x), N(y), format});
}
inline std::string OziCannotSay(const std::string& grid) {
  return Fill(QTr("CombineTexts",
                  "OziExplorer .map 無法表示這個專案的網格 %1"
                  "(只能是 WGS 84 的經緯度、UTM 或麥卡托)，沒有寫入檔案。請不要勾選 .map。"),
              {grid});
}
inline std::string GridCrsUnknown(const std::string& grid) {
  return Fill(QTr("CombineTexts", "無法寫入這個專案的網格 %1 的座標系統，沒有寫入檔案。"), {grid});
}
inline std::string NonSquareTiles(const std::string& grid) {
  return Fill(QTr("CombineTexts", "網格 %1 的圖塊不是正方形，無法合併。"), {grid});
}
inline std::string NoGridLevel(const std::string& path, int zoom, int levels) {
  // levels - 1 is the highest level index; a grid with 20 levels reads "0 to 19".
  return Fill(QTr("CombineTexts", "專案的縮放 %1 不是網格的層級(0 到 %2): %3"),
              {N(zoom), N(levels - 1), path});
}
inline std::string OtherGrid(const std::string& path, const std::string& grid,
                             const std::string& first) {
  return Fill(
      QTr("CombineTexts", "專案的網格不同，不能合併成一個圖塊集: %1 的網格是 %2，其他專案是 %3。"),
      {path, grid, first});
}
inline std::string LevelsApart(int level) {
  // The suggested minimum zoom is level + 1; for level 3 the message names levels 3 and 4 and asks
  // for a minimum of 4 or more.
  return Fill(QTr("CombineTexts",
                  "網格的第 %1 級不能與第 %2 級放進同一個 GeoPackage 圖塊矩陣集(左上角不同，"
                  "或格子不是它的一半)。請把最低縮放設為 %2 以上。"),
              {N(level), N(level + 1)});
}

// Warping a project of another grid into Web Mercator tiles.
inline constexpr const char* kBadLevels =
    QT_TRANSLATE_NOOP("CombineTexts", "層級需為 A-B(A 不大於 B，都在 0 到 30 之間的整數)。");
inline constexpr const char* kLevelsAndMinZoom = QT_TRANSLATE_NOOP(
    "CombineTexts", "層級(--levels)已含最低縮放，不能與最低縮放(--min-zoom)並用。");
inline constexpr const char* kWarpOptionsTileSetsOnly = QT_TRANSLATE_NOOP(
    "CombineTexts", "層級與重新取樣只用於 mbtiles、pmtiles、sqlitedb、rmaps、kmz 與 kmz-garmin。");
inline constexpr const char* kResamplingWebMercator = QT_TRANSLATE_NOOP(
    "CombineTexts",
    "這個專案的網格就是 Web 麥卡托，圖塊原樣複製，不重新取樣。請不要指定重新取樣。");
inline constexpr const char* kBadResampling = QT_TRANSLATE_NOOP(
    "CombineTexts", "重新取樣需為 nearest、bilinear、cubic、lanczos 或 average。");
inline std::string LevelsWebMercator(int zoom) {
  return Fill(QTr("CombineTexts",
                  "這個專案的網格就是 Web 麥卡托，圖塊原樣複製，最高層級必須是專案的縮放 %1。"),
              {N(zoom)});
}
inline std::string TopTooCoarse(int top, int lowest) {
  return Fill(QTr("CombineTexts",
                  "最高層級 %1 比專案的圖塊粗太多，每張圖塊需要太多來源圖塊；最高層級至少要 %2。"),
              {N(top), N(lowest)});
}
inline std::string MinZoomAboveTop(int top) {
  return Fill(QTr("CombineTexts", "最低縮放需在 0 到最高層級 %1 之間。"), {N(top)});
}
inline std::string NotInWebMercator(const std::string& grid) {
  return Fill(QTr("CombineTexts", "這個專案(網格 %1)的範圍無法放進 Web 麥卡托，沒有寫入檔案。"),
              {grid});
}
// The one line a warped combine says: which levels, which resampling.
inline std::string WarpLevelsLine(int bottom, int top, const char* resampling) {
  // Left untranslated, in English: with 10, 14 and "bilinear" it gives "levels 10-14, resampling
  // bilinear".
  return "levels " + std::to_string(bottom) + "-" + std::to_string(top) + ", resampling " +
         resampling;
}

inline std::string NoTileFolder(const std::string& folder) {
  return Fill(QTr("CombineTexts", "找不到專案的圖塊資料夾: %1"), {folder});
}
inline std::string NoOutputFolder(const std::string& folder) {
  return Fill(QTr("CombineTexts", "輸出資料夾不存在: %1"), {folder});
}
inline std::string OutputFolderReadOnly(const std::string& folder) {
  return Fill(QTr("CombineTexts", "無法寫入輸出資料夾: %1"), {folder});
}
inline std::string OutputReadOnly(const std::string& path) {
  return Fill(QTr("CombineTexts", "輸出檔案是唯讀的，不會取代: %1"), {path});
}
inline std::string OutputExists(const std::string& path) {
  return Fill(QTr("CombineTexts", "輸出檔案已存在: %1(要取代請加上 --force)"), {path});
}
inline std::string AskReplace(const std::string& path) {
  return Fill(QTr("CombineTexts", "「%1」已存在。要取代嗎?"), {path});
}
inline std::string TooBig(const char* format, long long w, long long h) {
  // w and h fill %1 and %2, the format %3 and kLargestSide %4.
  return Fill(
      QTr("CombineTexts", "圖像 %1 × %2 像素，超過 %3 每邊 %4 像素的上限。請改用 GeoTIFF。"),
      {N(w), N(h), format, kLargestSide});
}
inline std::string AskGeoTiff(const char* format, long long w, long long h) {
  return Fill(
      QTr("CombineTexts", "圖像 %1 × %2 像素，超過 %3 每邊 %4 像素的上限。要改存成 GeoTIFF 嗎?"),
      {N(w), N(h), format, kLargestSide});
}
inline std::string TooBigForAny(long long w, long long h) {
  // The limit here is written into the template itself, not filled in.
  return Fill(
      QTr("CombineTexts", "圖像 %1 × %2 像素，超過每邊 2147483647 像素的上限。請選取較小的範圍。"),
      {N(w), N(h)});
}
inline std::string OddTileSide(int side) {
  return Fill(QTr("CombineTexts", "圖塊大小 %1 像素不是 16 的倍數，無法合併成圖像。"), {N(side)});
}
inline std::string WriteFailed(const std::string& path, const std::string& why) {
  return Fill(QTr("CombineTexts", "寫入 %1 失敗，沒有留下輸出檔案: %2"), {path, why});
}
inline std::string GarminScaled(int factor, int zoom) {
  return Fill(QTr("CombineTexts",
                  "Garmin 裝置最多顯示 100 張 1024 × 1024 像素的圖，專案超過這個大小: "
                  "圖像縮小為 1/%1(縮放 %2)。"),
              {N(factor), N(zoom)});
}
inline std::string Clipped(long long minX, long long maxX, long long minY, long long maxY) {
  // The values arrive as minX, maxX, minY, maxY, the column range then the row range.
  return Fill(
      QTr("CombineTexts", "選取的欄列超出專案，只合併專案內的部分: 欄 %1 到 %2，列 %3 到 %4。"),
      {N(minX), N(maxX), N(minY), N(maxY)});
}
inline std::string Stored(long long tiles, long long pictures) {
  return Fill(QTr("CombineTexts", "%1 張圖塊，%2 張不同的圖像。"), {N(tiles), N(pictures)});
}
inline std::string Done(const std::string& path) {
  return Fill(QTr("CombineTexts", "合併完成: %1"), {path});
}
inline std::string Unreadable(long long n) {
  // Like every builder, returns text already translated and filled, ready to show.
  return Fill(QTr("CombineTexts", "%1 個圖塊無法讀取，留為透明。"), {N(n)});
}

}  // namespace texts

}  // namespace quorvane
