/*
 * Turns a no-answer cause into text in two forms: the source strings for the log, and their
 * translations for people. TransportWatch counts the failures of all workers under one mutex, and
 * tripped_ is atomic so Tripped can be read without it.
 */
#include "workers/TransportWatch.h"

#include "platform/Texts.h"

#include <QtGlobal>

namespace quorvane {

std::string NoAnswerText(NoAnswer cause) {
  switch (cause) {
    case NoAnswer::Refused: return QT_TRANSLATE_NOOP("TransportWatch", "連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對");
    case NoAnswer::Reset: return QT_TRANSLATE_NOOP("TransportWatch", "連線被中斷: 伺服器沒有回答就關閉了連線");
    case NoAnswer::NameNotFound: return QT_TRANSLATE_NOOP("TransportWatch", "找不到主機: 請檢查圖源地址與網路");
    case NoAnswer::TlsNotTrusted: return QT_TRANSLATE_NOOP("TransportWatch", "憑證不受信任: 在 選項 > 圖源 設定 CA 檔案");
    case NoAnswer::TlsFailed: return QT_TRANSLATE_NOOP("TransportWatch", "無法建立 HTTPS 連線: 請檢查地址是 https 還是 http");
    case NoAnswer::Scheme: return QT_TRANSLATE_NOOP("TransportWatch", "不支援的協定: 圖源地址必須以 http:// 或 https:// 開頭");
    case NoAnswer::Malformed: return QT_TRANSLATE_NOOP("TransportWatch", "地址格式錯誤: 請檢查圖源地址");
    case NoAnswer::None: break;
  }
  // NoAnswer::None, or any value outside the cases, falls to the plain text.
  return QT_TRANSLATE_NOOP("TransportWatch", "沒有回答");
}

std::string NoAnswerStopMessage(const std::string& host, NoAnswer cause) {
  return "錯誤: 無法從 " + host + " 取得圖像, 下載已停止.\n" + NoAnswerText(cause);
}

std::string ShownNoAnswerText(NoAnswer cause) { return Tr("TransportWatch", NoAnswerText(cause).c_str()); }

std::string ShownNoAnswerStopMessage(const std::string& host, NoAnswer cause) {
  return QTr("TransportWatch", "錯誤: 無法從 %1 取得圖像, 下載已停止.\n%2")
      .arg(QString::fromStdString(host), QString::fromStdString(ShownNoAnswerText(cause)))
      .toStdString();
}

void TransportWatch::SetWorkers(int workers) {
  std::lock_guard<std::mutex> lock(mutex_);
  workers_ = workers;
  // The list only grows, so a smaller count keeps the marks of workers already seen.
  if (workers > 0 && started_.size() < size_t(workers)) started_.resize(size_t(workers), 0);
}

void TransportWatch::Answered(int worker) {
  std::lock_guard<std::mutex> lock(mutex_);
  answered_ = true;
  inARow_ = 0;
  // Marks this worker's first fetch as settled, so a later failure of it is no first failure.
  if (worker >= 0 && size_t(worker) < started_.size()) started_[size_t(worker)] = 1;
}

bool TransportWatch::Failed(int worker, NoAnswer cause, const std::string& host) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once tripped it answers false, so only one failure ever reports the trip.
  if (tripped_.load(std::memory_order_relaxed)) return false;
  host_ = host;
  // Causes Reset, Reset, Refused give 1, 2, 1: only a cause repeated without a break builds the
  // row.
  inARow_ = cause == cause_ ? inARow_ + 1 : 1;
  if (cause != cause_ && firstFailures_ > 0) mixed_ = true;
  cause_ = cause;
  if (worker >= 0 && size_t(worker) < started_.size() && !started_[size_t(worker)]) {
    started_[size_t(worker)] = 1;
    ++firstFailures_;
  }
  // With 3 workers, three first fetches failing alike before any answer trip it well below
  // kInARow.
  const bool everyFirst = !answered_ && !mixed_ && workers_ > 0 && firstFailures_ >= workers_;
  if (everyFirst || inARow_ >= kInARow) {
    tripped_.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

std::string TransportWatch::Message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ShownNoAnswerStopMessage(host_, cause_);
}

NoAnswer TransportWatch::Cause() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cause_;
}

}  // namespace quorvane
