/*
 * Turns the workers' events into a RunTally and turns that tally into text. CountEvent adds one
 * event at a time, either per worker or under a pool's lock, and AddRun merges one run's tally
 * into a running sum across projects. The summary lines and the completion box only read the
 * finished tally. The log line keeps its fixed wording, while the shown line and the box go
 * through translation.
 */
#include "run/RunTally.h"

#include "platform/Texts.h"

namespace quorvane {

void CountEvent(RunTally& t, const WorkerEvent& e) {
  if (const auto* s = e.As<event::Stored>()) {
    // Neither asked nor written this run: counted apart, as finished.
    if (s->AlreadyThere) ++t.Counts.AlreadyThere;
    else ++t.Counts.Stored;
    // A linked tile has already been counted as Stored or AlreadyThere above, so Linked is a
    // subset of those and not an extra count.
    if (s->FromOtherProject) ++t.Counts.Linked;
  } else if (const auto* c = e.As<event::Checked>()) {
    // Each checked tile lands in exactly one of the two counts.
    ++(c->Changed ? t.Counts.Changed : t.Counts.Unchanged);
  }
  else if (const auto* b = e.As<event::Blank>()) {
    ++t.Failed;
    // Every failure counts in Failed, but Blanked grows only when a blank picture was actually
    // written.
    if (b->Stored) ++t.Counts.Blanked;
  } else if (e.As<event::Kept>()) {
    ++t.Failed;
    // A kept tile is both a failure and still missing, so it is counted in both fields.
    ++t.Kept;
  }
  else if (e.As<event::Waited>()) ++t.Counts.Waits;
  else if (e.As<event::Unanswered>()) ++t.Counts.Unreached;
  else if (const auto* end = e.As<event::Ended>()) {
    // Each worker adds the tiles it left when it ended, so Left is the sum over all workers.
    t.Left += end->Left;
    if (end->Why == event::EndReason::Refused) ++t.Refused;
    if (end->Why == event::EndReason::Error) ++t.WorkerErrors;
  }
}

void AddRun(RunTally& sum, const RunTally& run) {
  sum.Counts.Stored += run.Counts.Stored;
  sum.Counts.Blanked += run.Counts.Blanked;
  sum.Counts.Waits += run.Counts.Waits;
  sum.Counts.Unreached += run.Counts.Unreached;
  sum.Counts.Unchanged += run.Counts.Unchanged;
  sum.Counts.Changed += run.Counts.Changed;
  sum.Counts.Linked += run.Counts.Linked;
  sum.Counts.AlreadyThere += run.Counts.AlreadyThere;
  sum.Left += run.Left;
  sum.Failed += run.Failed;
  sum.Kept += run.Kept;
  sum.WorkerErrors += run.WorkerErrors;
  sum.Done += run.Done;
  sum.Found += run.Found;
  // Filling stays set once any merged run was filling.
  sum.Filling = sum.Filling || run.Filling;
  // From here on the last run's values replace the sum's, so AllRefused on the sum reflects only
  // the last project.
  sum.Workers = run.Workers;
  sum.Refused = run.Refused;
  sum.Stopped = run.Stopped;
  sum.NoAnswer = run.NoAnswer;
}

std::string RunSummaryLine(const RunTally& t) {
  // Tiles taken from another project are among the stored ones, not more of them.
  std::string line = "本次: 儲存 " + std::to_string(t.Counts.Stored) + " 張";
  if (t.Counts.Linked > 0) line += " (其中從其他專案取得 " + std::to_string(t.Counts.Linked) + " 張)";
  if (t.Counts.AlreadyThere > 0) line += ", 已在磁碟上 " + std::to_string(t.Counts.AlreadyThere) + " 張";
  line += ", 空圖像 " + std::to_string(t.Counts.Blanked) + " 張, 等待 " + std::to_string(t.Counts.Waits) +
          " 次, 剩下 " + std::to_string(t.Left) + " 張";
  if (t.Counts.Unreached > 0) line += ", 沒有回答 " + std::to_string(t.Counts.Unreached) + " 張";
  // Only Kept is shown as failed; blank-picture failures are already reported through Blanked.
  if (t.Kept > 0) line += ", 失敗 " + std::to_string(t.Kept) + " 張";
  if (t.AllRefused()) line += " (伺服器拒絕了所有線程)";
  return line;
}

std::string ShownRunSummaryLine(const RunTally& t) {
  const auto n = [](long long v) { return QString::number(v); };
  // Uses the same fields and order as RunSummaryLine, with each number filled into a translatable
  // pattern.
  QString line = QTr("RunTally", "本次: 儲存 %1 張").arg(n(t.Counts.Stored));
  if (t.Counts.Linked > 0) line += QTr("RunTally", " (其中從其他專案取得 %1 張)").arg(n(t.Counts.Linked));
  if (t.Counts.AlreadyThere > 0) line += QTr("RunTally", ", 已在磁碟上 %1 張").arg(n(t.Counts.AlreadyThere));
  line += QTr("RunTally", ", 空圖像 %1 張, 等待 %2 次, 剩下 %3 張").arg(n(t.Counts.Blanked), n(t.Counts.Waits), n(t.Left));
  if (t.Counts.Unreached > 0) line += QTr("RunTally", ", 沒有回答 %1 張").arg(n(t.Counts.Unreached));
  if (t.Kept > 0) line += QTr("RunTally", ", 失敗 %1 張").arg(n(t.Kept));
  if (t.AllRefused()) line += QTr("RunTally", " (伺服器拒絕了所有線程)");
  return line.toStdString();
}

Completion CompletionParts(const RunTally& t) {
  // Tiles taken from another project are said too: the user sees why so few were asked for.
  const bool clean = t.Left == 0 && t.Counts.Blanked == 0 && t.Counts.Unreached == 0 && t.Kept == 0 &&
                     t.Counts.Linked == 0;
  // A source that gave no answer wins the head over a stopped run, and a stopped run wins over a
  // done one.
  Completion parts{!t.NoAnswer.empty() ? t.NoAnswer : Tr("RunTally", t.Stopped ? kJobStopped : kJobDone), ""};
  // A clean, finished run gets only the head; for example Left 0, no blanks, no links and not
  // stopped gives Head kJobDone and Counts "".
  if (clean && !t.Stopped && !t.Filling && t.NoAnswer.empty()) return parts;
  const auto n = [](long long v) { return QString::number(v); };
  QString text;
  if (t.Filling)
    text = QTr("RunTally", "找到缺少或損壞的圖塊 %1 張, 補齊 %2 張.\n").arg(n(t.Found), n(t.Counts.Stored));
  text += QTr("RunTally", "本次儲存 %1 張, 空圖像 %2 張, 剩下 %3 張").arg(n(t.Counts.Stored), n(t.Counts.Blanked), n(t.Left));
  if (t.Counts.Linked > 0) text += QTr("RunTally", ", 其中從其他專案取得 %1 張").arg(n(t.Counts.Linked));
  if (t.Counts.AlreadyThere > 0) text += QTr("RunTally", ", 已在磁碟上 %1 張").arg(n(t.Counts.AlreadyThere));
  if (t.Counts.Unreached > 0) text += QTr("RunTally", ", 沒有回答 %1 張").arg(n(t.Counts.Unreached));
  if (t.Kept > 0) text += QTr("RunTally", ", 失敗 %1 張").arg(n(t.Kept));
  text += ".";
  // Only one hint follows, chosen in this order: tiles left, then unanswered tiles, then kept
  // ones.
  if (t.AllRefused()) text += QTr("RunTally", "\n伺服器拒絕了所有線程: 請稍後再試, 或在選項中加大休眠秒數.");
  if (t.Left > 0) text += QTr("RunTally", "\n按「下載」繼續下載剩下的圖塊.");
  else if (t.Counts.Unreached > 0) text += QTr("RunTally", "\n按「下載」再下載沒有回答的圖塊.");
  else if (t.Kept > 0) text += QTr("RunTally", "\n按「下載」再下載失敗的圖塊.");
  if (t.Counts.Blanked > 0) text += QTr("RunTally", "\n空圖像可用「檔案 → 修復專案...」重新下載.");
  parts.Counts = text.toStdString();
  return parts;
}

std::string CompletionMessage(const RunTally& t) {
  const Completion parts = CompletionParts(t);
  // An empty Counts gives the head alone, with no trailing blank line.
  return parts.Counts.empty() ? parts.Head : parts.Head + "\n\n" + parts.Counts;
}

std::string FactsProblemLine(const std::string& problem) {
  return "圖塊資料庫無法寫入, 圖塊照常下載: " + problem;
}

}  // namespace quorvane
