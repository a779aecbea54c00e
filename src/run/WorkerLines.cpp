/*
 * Words each kind of worker event as log lines, which may be none, one or two. The style turns off
 * stored-tile lines and the tile name in errors for a repair. IsAlert marks the events worth
 * showing at once. ShownAlertText gives the translated form of those, and otherwise falls back to
 * the last log line.
 */
#include "run/WorkerLines.h"

#include "platform/Texts.h"

#include "workers/FetchTile.h"
#include "workers/TransportWatch.h"

namespace quorvane {

namespace {

// Gives just the tile's file name with no folder; for example X 3, Y 7 gives "3-7.jpg".
std::string TileFile(const Tile& t) { return std::to_string(t.X) + "-" + std::to_string(t.Y) + ".jpg"; }

// "Thread3 HTTP/1.1 500 ...->KEY (z/x/y=..., file=...)": what came back for a tile.
std::string AnswerLine(const WorkerEvent& e, const std::string& answer) {
  std::string line = "Thread" + std::to_string(e.Worker) + " " + answer + "->" + e.Key;
  // A negative zoom means the event has no place, so the parenthesis is left out.
  if (e.At.Zoom >= 0) line += " (" + TilePlaceText(e.At.X, e.At.Y, e.At.Zoom) + ")";
  return line;
}

}  // namespace

std::vector<std::string> WorkerEventLines(const WorkerEvent& e, const LineStyle& style) {
  const std::string k = "Thread" + std::to_string(e.Worker);
  if (const auto* s = e.As<event::Stored>()) {
    // No line is written when the style hides stored tiles or when the tile is not finished.
    if (!style.StoredLines || !s->Finished) return {};
    // When both flags are set, AlreadyThere's wording wins over FromOtherProject's.
    return {k + ":seq=" + std::to_string(s->Seq) + ", file=" + TileFile(e.At) +
            (s->AlreadyThere ? "  ->已在磁碟上" : s->FromOtherProject ? "  ->從其他專案取得" : "  ->ok!")};
  }
  // A refresh says which tiles the server has changed; one it has as stored needs no line.
  if (const auto* c = e.As<event::Checked>()) {
    if (!c->Changed) return {};
    return {k + ":file=" + TileFile(e.At) + "  ->已變更"};
  }
  if (e.As<event::Blank>())
    return {k + ":" + std::to_string(e.At.X) + "-" + std::to_string(e.At.Y) + " 取得空圖像!"};
  // A kept tile writes no line of its own.
  if (e.As<event::Kept>()) return {};
  if (const auto* w = e.As<event::Waited>())
    return {k + " " + w->Answer + "->" + e.Key + " 等待 " + std::to_string(w->Seconds) + " 秒後重試 (第 " +
            std::to_string(w->Try) + " 次)"};
  if (const auto* f = e.As<event::Failed>()) return {AnswerLine(e, f->Answer)};
  if (const auto* u = e.As<event::Unanswered>()) {
    if (!u->GivenUp) return {AnswerLine(e, u->Answer)};
    // A source given up adds its stop message as the last line, which is the line IsAlert and
    // ShownAlertText care about.
    return {AnswerLine(e, u->Answer), NoAnswerStopMessage(u->Host, u->Why)};
  }
  if (const auto* r = e.As<event::Refused>())
    return {"錯誤: 伺服器 " + r->Host + " 拒絕了請求 (" + r->Answer +
            ").\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer."};
  if (const auto* n = e.As<event::NotFound>())
    return {"錯誤: 伺服器 " + n->Host + " 上找不到圖像 (" + n->Answer + ").\n請輸入較小的縮放層級並重試."};
  if (const auto* x = e.As<event::Error>()) {
    std::string line = k + " 錯誤: " + x->What;
    // The tile name is added only when the error came on a tile and the style asks for it.
    if (x->OnTile && style.TileInErrors) line += " (" + TileFile(e.At) + ")";
    return {line};
  }
  if (e.As<event::Ended>()) return {k + " 完成."};
  // Any other kind of event writes nothing.
  return {};
}

bool IsAlert(const WorkerEvent& e) {
  // An unanswered tile is an alert only once the source is given up, not for each retry.
  if (const auto* u = e.As<event::Unanswered>()) return u->GivenUp;
  return e.As<event::Refused>() || e.As<event::NotFound>() || e.As<event::Error>();
}

std::string ShownAlertText(const WorkerEvent& e, const LineStyle& style) {
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  if (const auto* u = e.As<event::Unanswered>(); u && u->GivenUp) return ShownNoAnswerStopMessage(u->Host, u->Why);
  if (const auto* r = e.As<event::Refused>())
    return QTr("WorkerLines", "錯誤: 伺服器 %1 拒絕了請求 (%2).\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer.")
        .arg(q(r->Host), q(r->Answer))
        .toStdString();
  if (const auto* n = e.As<event::NotFound>())
    return QTr("WorkerLines", "錯誤: 伺服器 %1 上找不到圖像 (%2).\n請輸入較小的縮放層級並重試.")
        .arg(q(n->Host), q(n->Answer))
        .toStdString();
  if (const auto* x = e.As<event::Error>()) {
    // The worker's name as the log has it: the window's log view shows the same line.
    std::string line = "Thread" + std::to_string(e.Worker) + " " +
                       QTr("WorkerLines", "錯誤: %1").arg(q(x->What)).toStdString();
    // Follows the same rule as the log line, so both show the same tile name.
    if (x->OnTile && style.TileInErrors) line += " (" + TileFile(e.At) + ")";
    return line;
  }
  const std::vector<std::string> lines = WorkerEventLines(e, style);
  // Events that are not alerts fall back to their last log line, or "" when they have none; an
  // Ended event gives "ThreadN 完成.".
  return lines.empty() ? "" : lines.back();
}

}  // namespace quorvane
