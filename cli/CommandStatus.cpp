// status: what a project or a set holds on disk, as lines or as JSON.
#include "Commands.h"
#include "platform/Texts.h"

#include "facts/TileFactsStore.h"
#include "project/JobParams.h"
#include "project/ProjectOpen.h"
#include "upkeep/ProjectRepair.h"
#include "project/ProjectSet.h"
#include "project/ProjectShape.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "settings/ProgramFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <optional>

namespace quorvane {

namespace {

// What status says of one project: as JSON and as lines.
struct ProjectStatus {
  // The tally and the byte count are kept as numbers so that a set can add up its projects. Json
  // and Text are the two finished forms of the same facts.
  TileTally Tally;
  unsigned long long Bytes = 0;
  QJsonObject Json;
  std::string Text;
};

QJsonObject TallyJson(const TileTally& t) {
  return {{"total", double(t.Total())},  {"stored", double(t.Stored)},
          {"blank", double(t.Blank)},    {"empty", double(t.Empty)},
          {"damaged", double(t.Damaged)}, {"missing", double(t.Missing)}};
}

std::string TallyText(const TileTally& t) {
  const auto n = [](long long v) { return QString::number(v); };
  return QTr("CliStatus", "圖塊: 共 %1, 已存 %2, 空圖像 %3, 空檔 %4, 損壞 %5, 缺少 %6")
             .arg(n(t.Total()), n(t.Stored), n(t.Blank), n(t.Empty), n(t.Damaged), n(t.Missing))
             .toStdString() +
         "\n";
}

// The size is shown both as an exact number of bytes and in SizeText's shorter form.
std::string BytesText(unsigned long long bytes) {
  return QTr("CliStatus", "磁碟大小: %1 位元組 (%2)")
             .arg(QString::number(bytes), QString::fromStdString(SizeText((long long)bytes)))
             .toStdString() +
         "\n";
}

// The rows of a project's tile database; none when it has none; or why it could not be read
// (another program holding it past the busy timeout is not the same as no database).
struct FactsLook {
  // Rows is set only when the database could be counted, and Problem only when it could not. When
  // both are empty, there is no database file.
  std::optional<long long> Rows;
  std::string Problem;
};

// The busy flag comes from Open when opening fails, or from the store's last failure when counting
// throws. A busy database gets a "try again later" message in front of its own message.
FactsLook LookAtFacts(const std::string& factsPath) {
  if (!FileExists(factsPath)) return {};
  const auto unreadable = [](const std::string& words, bool busy) {
    return FactsLook{std::nullopt, busy ? "資料庫正被其他程式使用, 請稍後再試 (" + words + ")" : words};
  };
  bool busy = false;
  Result<std::unique_ptr<TileFactsStore>> store =
      TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadOnly, nullptr, &busy);
  if (!store) return unreadable(store.error().Message, busy);
  try {
    return {(*store)->Count(), {}};
  } catch (const Exception& e) {
    return unreadable(e.Message(), (*store)->LastFailureBusy());
  }
}

// Rows come first, then a read problem, and only then the "none" text that points to tidy.
std::string FactsText(const FactsLook& facts) {
  if (facts.Rows) return QTr("CliStatus", "圖塊資料: %1 張有記錄").arg(*facts.Rows).toStdString() + "\n";
  if (!facts.Problem.empty())
    return QTr("CliStatus", "圖塊資料: 無法讀取: %1").arg(QString::fromStdString(facts.Problem)).toStdString() + "\n";
  return Tr("CliStatus", "圖塊資料: 沒有 (quorvane-cli tidy 可從圖塊建立)") + "\n";
}

// Nothing when the project cannot be opened (said on err, *code set) or Ctrl+C came.
std::optional<ProjectStatus> LookAtProject(const std::string& path, CliIo& io, int* code) {
  // A project that cannot be opened is said on err with its path, and nothing is printed on out.
  const Result<ProjectInfo> opening = OpenProject(path);
  if (!opening) {
    io.err << path << ": " << opening.error().Message << "\n";
    *code = kExitError;
    return std::nullopt;
  }
  const ProjectInfo& p = *opening;
  std::string blank;
  try {
    // When the blank picture cannot be read, blank stays empty.
    blank = ReadFileBytes(BlankTilePath());
  } catch (const Exception&) {
    // No blank picture: no tile is taken for it.
  }
  // A project on a shape: its tiles are those touching it, the others none of its own.
  const Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(path, p.Zoom);
  if (!coverage) {
    io.err << path << ": " << coverage.error().Message << "\n";
    *code = kExitError;
    return std::nullopt;
  }
  // Walks the project's tile folder over its range and its coverage, counting each tile's state
  // and the bytes on disk. Ctrl+C cuts the walk short.
  const RepairFindings f = FindBadTiles(p.Names.TileFolder(), p.Range, blank, &io.stop, false, *coverage);
  const std::string shape = ProjectShapePath(path);
  // A stopped walk prints nothing, because its counts would be partial.
  if (f.Stopped) {
    *code = kExitInterrupted;
    return std::nullopt;
  }
  const TileTally& t = f.Tally;
  ProjectStatus status{t, (unsigned long long)f.Bytes, {}, {}};
  const FactsLook facts = LookAtFacts(p.Names.FactsPath());
  {
    // A coordinate whose text cannot be read, or that is not finite, becomes null in the JSON.
    const auto coordinate = [](const std::string& text) -> QJsonValue {
      const std::optional<double> v = ReadCoordinate(text);
      return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue();
    };
    QJsonObject area{{"left", coordinate(p.Fields.Left)}, {"right", coordinate(p.Fields.Right)},
                     {"top", coordinate(p.Fields.Top)}, {"bottom", coordinate(p.Fields.Bottom)}};
    QJsonObject range{{"minX", p.Range.MinX}, {"maxX", p.Range.MaxX}, {"minY", p.Range.MinY},
                      {"maxY", p.Range.MaxY}};
    status.Json = {{"project", QString::fromStdString(path)}, {"zoom", p.Zoom},
                   {"area", area}, {"range", range}, {"tiles", TallyJson(t)}, {"bytes", double(f.Bytes)},
                   {"shape", shape.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(shape))},
                   {"facts", facts.Rows ? QJsonValue(double(*facts.Rows)) : QJsonValue()}};
    // factsProblem appears only when the database could not be read.
    if (!facts.Problem.empty()) status.Json["factsProblem"] = QString::fromStdString(facts.Problem);
    // Only another grid is named: a Web Mercator project's status reads as before.
    if (!p.Grid.IsWebMercator()) status.Json["grid"] = QString::fromStdString(GridLabel(p.Grid));
  }
  // The lines show the coordinates exactly as typed, not as read, and include the shape and grid
  // only when the project has them.
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  status.Text = QTr("CliStatus", "專案: %1").arg(q(path)).toStdString() + "\n" +
                QTr("CliStatus", "範圍: 左經度 %1, 右經度 %2, 上緯度 %3, 下緯度 %4")
                    .arg(q(p.Fields.Left), q(p.Fields.Right), q(p.Fields.Top), q(p.Fields.Bottom))
                    .toStdString() +
                "\n" + (shape.empty() ? "" : QTr("CliStatus", "範圍形狀: %1").arg(q(shape)).toStdString() + "\n") +
                QTr("CliStatus", "縮放: %1").arg(p.Zoom).toStdString() + "\n" +
                (p.Grid.IsWebMercator() ? "" : QTr("CliStatus", "格網: %1").arg(q(GridLabel(p.Grid))).toStdString() + "\n") +
                TallyText(t) + BytesText(f.Bytes) + FactsText(facts);
  return status;
}

// A project is complete only when every tile is stored. For example, 200 tiles with 199 stored and
// 1 blank give kExitIncomplete.
int Complete(const TileTally& t) { return t.Stored == t.Total() ? kExitComplete : kExitIncomplete; }

// A set: each project as status says it alone, then the whole set.
int SetStatus(const std::string& path, const CliOptions& o, CliIo& io) {
  // A set file that cannot be read ends the command before any project is looked at.
  const Result<ProjectSet> set = ReadProjectSet(path);
  if (!set) {
    io.err << set.error().Message << "\n";
    return kExitError;
  }
  TileTally all;
  unsigned long long bytes = 0;
  QJsonArray projects;
  std::string text;
  for (const std::string& project : set->ProjectPaths) {
    int code = kExitComplete;
    // The first project that fails ends the whole set with that project's code. Since the text and
    // JSON are only printed at the end, nothing is printed on out for the projects before it.
    const std::optional<ProjectStatus> s = LookAtProject(project, io, &code);
    if (!s) return code;
    // The set's tally is summed state by state from each project's tally.
    for (const TileState state : {TileState::Stored, TileState::Blank, TileState::Empty, TileState::Damaged,
                                  TileState::Missing})
      all.Add(state, s->Tally.Of(state));
    bytes += s->Bytes;
    projects.append(s->Json);
    text += s->Text + "\n";
  }
  if (o.Json) {
    const QJsonObject whole{{"set", QString::fromStdString(path)}, {"projects", projects},
                            {"tiles", TallyJson(all)}, {"bytes", double(bytes)}};
    io.out << QJsonDocument(whole).toJson(QJsonDocument::Indented).toStdString();
  } else {
    io.out << text
           << QTr("CliStatus", "專案組: %1 (%2 個專案)")
                  .arg(QString::fromStdString(path), QString::number(set->ProjectPaths.size()))
                  .toStdString()
           << "\n"
           << TallyText(all) << BytesText(bytes);
  }
  // The set is complete only when every tile of every project is stored.
  return Complete(all);
}
}  // namespace


// Only the first file named is looked at, and it is read as a set or as a single project.
int StatusCommand(const CliOptions& o, CliIo& io) {
  const std::string& path = o.Projects.front();
  if (IsSetFile(path)) return SetStatus(path, o, io);
  int code = kExitComplete;
  const std::optional<ProjectStatus> s = LookAtProject(path, io, &code);
  if (!s) return code;
  // With --json only the JSON object is printed, otherwise only the lines. Either way the exit
  // status depends on whether the project is complete.
  if (o.Json) io.out << QJsonDocument(s->Json).toJson(QJsonDocument::Indented).toStdString();
  else io.out << s->Text;
  return Complete(s->Tally);
}

}  // namespace quorvane
