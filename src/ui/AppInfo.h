#pragma once
#include <QtGlobal>

namespace quorvane {

// The program's fixed addresses and texts, kept in one place.
inline constexpr const char* kApplicationTitle = "Quorvane";
inline constexpr const char* kMainCaption = "Quorvane " QV_VERSION;
inline constexpr const char* kHomePageUrl = "https://quorvane.org/";
inline constexpr const char* kMailtoUrl = "mailto:support@quorvane.org";
// Shown after "作者:" in the About box.
inline constexpr const char* kAuthorName = QT_TRANSLATE_NOOP("AppInfo", "Quorvane 開發團隊");
inline constexpr const char* kStatusText =
    QT_TRANSLATE_NOOP("AppInfo", "Quorvane 衛星地圖圖塊下載工具 — 輸入範圍、縮放與路徑後按「下載」");

}  // namespace quorvane
