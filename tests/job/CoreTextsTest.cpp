// The library's messages with the built English texts loaded: what people are shown comes
// out in English, what goes into the project's files stays as written, and without the
// English texts every message is the Chinese it always was.
#include "job/JobEstimate.h"
#include "job/JobProgress.h"
#include "job/StartPlan.h"
#include "project/ProjectOpen.h"
#include "run/RunTally.h"
#include "run/WorkerLines.h"
#include "workers/TransportWatch.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <functional>

namespace quorvane {
namespace {

// One message to check: a label for failure output, a callable that builds the message again on
// every call, and the text expected without and with the English translator installed.
struct Case {
  const char* what;
  // This must build the text afresh on each call, because the same callable is run before, during
  // and after the translator is installed.
  std::function<std::string()> say;
  std::string chinese, english;
};

// missing is a path that is never created, so OpenProject fails and its message ends with that
// path; both expected texts append it unchanged.
std::vector<Case> Cases(const std::string& missing) {
  // The tally has 2 stored and 3 left, and Refused equals Workers (1 of 1); the expected summaries
  // end with the remark that the server refused every thread.
  RunTally refused;
  refused.Counts.Stored = 2;
  refused.Left = 3;
  refused.Refused = 1;
  refused.Workers = 1;
  // The host "h:1" and status "403 Forbidden" in this event reappear in the expected refusal
  // messages.
  const WorkerEvent refusal{0, Tile{13, 1, 2}, "k", event::Refused{"h:1", "403 Forbidden"}};
  // Each "shown" case has a "log" twin whose English column is still Chinese, because only what
  // people see is translated. In "progress measured", 1 of 3 gives 33.3%, and at 0.4 tiles/s the 2
  // tiles left take 5 s, so 0:00:05; the %1 in the file name must come through untouched. A rate
  // of 0 prints "--" instead.
  return {
      {"a project that cannot be opened", [=] { return OpenProject(missing).error().Message; },
       "無法開啟專案檔案:\n" + missing, "Cannot open the project file:\n" + missing},
      {"a question", [] { return ThreadCountQuestion("P.vexa", 2, 4); },
       "專案檔 P.vexa 記錄的執行緒數是 2.\n改用 4 個執行緒繼續嗎? 已下載的圖塊會保留, 只下載缺少或損壞的圖塊.",
       "The project file P.vexa records 2 threads.\nContinue with 4 threads? The tiles downloaded are kept; only "
       "missing or damaged tiles are downloaded."},
      {"progress unmeasured", [] { return ProgressText("P.vexa", 5, 10, 0, 1); },
       "P.vexa: 5/10 (50.0%), -- 張/秒, 剩餘 --:--:--, 空圖像 1",
       "P.vexa: 5/10 (50.0%), -- tiles/s, --:--:-- left, 1 blank"},
      {"progress measured", [] { return ProgressText("P%1.vexa", 1, 3, 0.4, 0); },
       "P%1.vexa: 1/3 (33.3%), 0 張/秒, 剩餘 0:00:05, 空圖像 0",
       "P%1.vexa: 1/3 (33.3%), 0 tiles/s, 0:00:05 left, 0 blank"},
      {"the summary shown", [=] { return ShownRunSummaryLine(refused); },
       "本次: 儲存 2 張, 空圖像 0 張, 等待 0 次, 剩下 3 張 (伺服器拒絕了所有線程)",
       "This run: 2 tiles stored, 0 blank, 0 waits, 3 left (the server refused every thread)"},
      {"the summary in the log", [=] { return RunSummaryLine(refused); },
       "本次: 儲存 2 張, 空圖像 0 張, 等待 0 次, 剩下 3 張 (伺服器拒絕了所有線程)",
       "本次: 儲存 2 張, 空圖像 0 張, 等待 0 次, 剩下 3 張 (伺服器拒絕了所有線程)"},
      {"a refusal shown", [=] { return ShownAlertText(refusal); },
       "錯誤: 伺服器 h:1 拒絕了請求 (403 Forbidden).\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer.",
       "Error: the server h:1 refused the request (403 Forbidden).\nTry again later, or check the tile source's "
       "User-Agent and Referer."},
      {"a refusal in the log", [=] { return WorkerEventLines(refusal).back(); },
       "錯誤: 伺服器 h:1 拒絕了請求 (403 Forbidden).\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer.",
       "錯誤: 伺服器 h:1 拒絕了請求 (403 Forbidden).\n請稍後重試, 或檢查圖源的 User-Agent 與 Referer."},
      {"a source given up, shown", [] { return ShownNoAnswerStopMessage("h:1", NoAnswer::Refused); },
       "錯誤: 無法從 h:1 取得圖像, 下載已停止.\n連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對",
       "Error: cannot get tiles from h:1; the download has stopped.\nConnection refused: the server is not "
       "running, or the address has the wrong port"},
      {"a source given up, in the log", [] { return NoAnswerStopMessage("h:1", NoAnswer::Refused); },
       "錯誤: 無法從 h:1 取得圖像, 下載已停止.\n連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對",
       "錯誤: 無法從 h:1 取得圖像, 下載已停止.\n連線被拒絕: 伺服器沒有在執行, 或地址的連接埠不對"},
  };
}

TEST(CoreTexts, EnglishForPeopleTheFilesAsWrittenChineseWithoutIt) {
  TempDir dir;
  // The file is never written, so the path stays missing for every call.
  const std::vector<Case> cases = Cases(dir.file("nowhere.vexa"));
  for (const Case& c : cases) EXPECT_EQ(c.say(), c.chinese) << c.what;
  QTranslator english;
  // QV_BIN_DIR is defined by the build. If the .qm file cannot load, every English expectation
  // would fail, so the test stops here.
  ASSERT_TRUE(english.load(QString(QV_BIN_DIR) + "/translations/core_en.qm"));
  // Qt's installTranslator returns false when no QCoreApplication object exists, so this assertion
  // also needs one in the test binary.
  ASSERT_TRUE(QCoreApplication::installTranslator(&english));
  for (const Case& c : cases) EXPECT_EQ(c.say(), c.english) << c.what;
  QCoreApplication::removeTranslator(&english);
  // Getting Chinese back after removal shows that no message kept an English text from the earlier
  // calls.
  for (const Case& c : cases) EXPECT_EQ(c.say(), c.chinese) << c.what << " (English removed)";
}

}  // namespace
}  // namespace quorvane
