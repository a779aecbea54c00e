#include "StatusTexts.h"
#include "platform/Texts.h"

#include "ui/QtText.h"
#include "MapScene.h"
#include "project/KeptSource.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"
#include "tiles/TileGrid.h"
#include "platform/Convert.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>

namespace quorvane {

namespace {

QString StateName(TileState s) {
  switch (ProjectState::ShownAs(s)) {
    case TileState::Stored:
      return QTr("StatusTexts", "已存");
    case TileState::Blank:
      return QTr("StatusTexts", "空白");
    case TileState::Missing:
      return QTr("StatusTexts", "缺少");
    default: break;
  }
  return QTr("StatusTexts", "未知");
}

QString ElidedTag(QString tag) {
  constexpr int kLongest = 40;
  for (QChar& c : tag)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'?';
  return tag.size() <= kLongest ? tag : tag.left(kLongest - 1) + QChar(0x2026);
}

// When the server last vouched for the tile (or, without its facts, when its file was
// written), its ETag and its size.
QString AgeText(const KnownAge& a) {
  QString text;
  if (a.Fetched > 0)
    text = (a.FromFile ? QTr("StatusTexts", "  檔案時間 %1") : QTr("StatusTexts", "  下載時間 %1"))
               .arg(QDateTime::fromSecsSinceEpoch(a.Fetched).toString("yyyy-MM-dd HH:mm"));
  // A server may send a tag of any length: the line keeps to its width.
  if (!a.ETag.empty()) text += "  ETag " + ElidedTag(U(a.ETag));
  return text + QTr("StatusTexts", "  大小 %1").arg(U(SizeText(a.Size)));
}

}  // namespace

QString CursorText(const MapScene& scene, QPointF screen) {
  const QString place = PlaceText(scene, screen);
  const QString tile = place.isEmpty() ? QString() : TileText(scene, screen);
  return place + tile;
}

QString PlaceText(const MapScene& scene, QPointF screen) {
  const ViewGeometry& view = scene.View();
  const auto tile = view.TileAt(screen);
  if (!tile) return {};
  return QTr("StatusTexts", "經度: %1  緯度: %2  X: %3  Y: %4  鍵: %5")
      .arg(QString::number(view.LongitudeAt(screen), 'f', 6), QString::number(view.LatitudeAt(screen), 'f', 6),
           QString::number(tile->X), QString::number(tile->Y), U(TileKey(*tile)));
}

QString TileText(const MapScene& scene, QPointF screen) {
  if (!scene.HasProject() || !scene.View().TileAt(screen)) return {};
  // The project's own tile under the cursor, and its state.
  const auto at = scene.ProjectTileAt(screen);
  const int x = at ? at->first : 0, y = at ? at->second : 0;
  const TileRange& r = scene.Project().Range;
  if (!at || x < r.MinX || x > r.MaxX || y < r.MinY || y > r.MaxY) return {};
  const ProjectState& states = *scene.TileStates();
  const bool outside = states.Outside(x, y);
  const TileState state = states.StateOf(x, y);
  QString text = QTr("StatusTexts", "  圖塊: %1 (%2)")
                     .arg(U(TileFileName("", x, y)), outside ? QTr("StatusTexts", "範圍外") : StateName(state));
  // The facts of a tile gone since they were written are no longer its.
  if (const auto age = scene.AgeAt(x, y); age && !outside && state != TileState::Missing) text += AgeText(*age);
  return text;
}

QString CountsText(const MapScene& scene) {
  if (!scene.HasProject()) return {};
  const StateCounts c = scene.TileStates()->Counts();
  // A file that is no picture counts as stored: the message line counts the corrupt ones.
  const long long stored = c.Tally.Stored + c.Tally.Unreadable();
  if (c.Complete)
    return QTr("StatusTexts", "已存: %1  空白: %2  缺少: %3  共: %4")
        .arg(stored)
        .arg(c.Tally.Blank)
        .arg(c.Tally.Missing)
        .arg(c.Places);
  return QTr("StatusTexts", "掃描中...  已存: %1  空白: %2  共: %3")
      .arg(stored)
      .arg(c.Tally.Blank)
      .arg(c.Places);
}

QString SourceName(const std::string& name) {
  // The names the built-in list gives its sources.
  static const char* const kBuiltIn[] = {
      QT_TRANSLATE_NOOP("TileSourceNames", "Quorvane 圖源服務"),
      QT_TRANSLATE_NOOP("TileSourceNames", "Quorvane 圖源服務 (XYZ)")};
  for (const char* builtIn : kBuiltIn)
    if (name == builtIn) return QTr("TileSourceNames", builtIn);
  return U(name);
}

namespace {

QString NamedSourceText(const std::string& name, const std::string& attribution) {
  return QTr("StatusTexts", "圖源: %1").arg(SourceName(name)) +
         (attribution.empty() ? QString() : QString::fromUtf8(" · ") + U(attribution));
}

QString ServerText(const std::string& address) {
  std::string server = address;
  const size_t scheme = server.find("://");
  if (scheme != std::string::npos) server = server.substr(scheme + 3);
  server = server.substr(0, server.find_first_of("/?#"));
  if (const size_t at = server.rfind('@'); at != std::string::npos) server = server.substr(at + 1);
  return QTr("StatusTexts", "圖源: %1").arg(U(server));
}

}  // namespace

QString SourceText(const AppSettings& settings) {
  for (const NamedTileSource& s : ReadTileSources(TileSourcesPath(settings.SettingsPath)).Sources)
    if (s.Address == settings.SV) return NamedSourceText(s.Name, s.Attribution);
  return ServerText(settings.SV);
}

QString ProjectSourceText(const std::string& projectPath, const AppSettings& settings) {
  const std::optional<KeptSource> kept = ReadProjectSource(projectPath);
  if (!kept) return SourceText(settings);
  return kept->Name.empty() ? ServerText(kept->Address)
                            : NamedSourceText(kept->Name, kept->Attribution);
}

QString MessageText(const MapScene& scene) {
  QStringList parts;
  if (!scene.HasProject()) {
    // Beyond the source's highest zoom the map shows only what lower zooms give; a source of
    // another grid counts its levels, not the map's zooms, and shows its nearest at any zoom.
    const auto beyond = scene.SourceGrid().IsWebMercator()
                            ? ZoomProblem(TileSourceOf(scene.Settings()), scene.View().Zoom())
                            : std::nullopt;
    if (beyond)
      parts << U(*beyond);
    else if (!scene.ServiceError().empty())
      parts << QTr("StatusTexts", "無法從圖塊伺服器取得圖塊: %1").arg(U(scene.ServiceError()));
  }
  if (!scene.ProjectNotice().empty()) parts << U(scene.ProjectNotice());
  // The ages are then the files' own times.
  if (scene.AgeLayer() && !scene.AgesProblem().empty())
    parts << QTr("StatusTexts", "%1 (以檔案時間著色)").arg(U(scene.AgesProblem()));
  if (scene.CorruptLoads() > 0)
    parts << QTr("StatusTexts", "損壞的圖塊: %1").arg(scene.CorruptLoads());
  return parts.join(QString::fromUtf8("  "));
}

}  // namespace quorvane
