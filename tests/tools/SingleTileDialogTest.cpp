/*
 * Drives SingleTileDialog as a user would, through a Single harness that starts a WorkerFixture
 * tile server, points settings.SV at it and records through RecordingSeam every box the dialog
 * raises. Most tests type the column, row, zoom and folder, press 下載 and wait for exactly one
 * message or error box. They then check that box's text, how many requests the server saw, the key
 * it was asked for and the bytes left on disk. Other tests cover the captions and zoom arrows, the
 * folder chooser, the request rate, a proxy, URL templates, a slow service, and closing or
 * destroying the dialog mid-fetch.
 */
#include "RecordingSeam.h"
#include "WorkerFixture.h"

#include "EndMidRequest.h"
#include "ProxyProcess.h"
#include "StalledService.h"
#include "ui/UpDownArrows.h"
#include "tools/SingleTileDialog.h"

#include <gtest/gtest.h>

#include <chrono>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <memory>

using namespace quorvane;

namespace {

// The saved-to text is followed by the folder ending in '/', so tests append the folder as it
// would be shown; the other two texts stand alone.
const std::string kSavedTo = "圖像儲存到 ";
const std::string kFailed = "取得圖像失敗.";
const std::string kNoFolder = "請選取儲存圖像的路徑.";

// The dialog over settings of the test's own, as the main window would hold them.
class Single {
public:
  // The server starts first so its address is in settings.SV before the dialog is built over these
  // settings; tests later change the same settings object between presses and expect the next
  // press to use them. The dialog is shown and exposed so that clicks reach it.
  explicit Single(const std::string& rules = "") {
    fx.StartServer(rules);
    settings.SV = fx.BaseUrl();
    dialog = std::make_unique<SingleTileDialog>(seam, settings);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  }

  // Cleared first because keyClicks adds to what is already there, such as the initial "X", "Y"
  // and "12".
  void Type(QLineEdit* e, const std::string& text) {
    e->clear();
    QTest::keyClicks(e, QString::fromStdString(text));
  }
  void Fill(const std::string& x, const std::string& y, const std::string& zoom,
            const std::string& folder) {
    Type(dialog->columnEdit(), x);
    Type(dialog->rowEdit(), y);
    Type(dialog->zoomEdit(), zoom);
    Type(dialog->folderEdit(), folder);
  }
  // Presses 下載 and waits (bounded, generously) for the box that answers it.
  void Press() {
    // Both kinds of box are counted, so either an error or a message ends the wait.
    const size_t boxes = seam.messages.size() + seam.errors.size();
    QTest::mouseClick(dialog->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return seam.messages.size() + seam.errors.size() > boxes; }, 60000));
    // Exactly one more box: a press answered twice would show here.
    EXPECT_EQ(seam.messages.size() + seam.errors.size(), boxes + 1);
    // Once the answer is in, the dialog must be usable again and no fetch may be pending.
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_FALSE(dialog->Fetching());
  }
  void Download(int x, int y, int zoom, const std::string& folder) {
    Fill(std::to_string(x), std::to_string(y), std::to_string(zoom), folder);
    Press();
  }
  // Gives "" when no message has been shown yet.
  std::string LastMessage() const { return seam.messages.empty() ? "" : seam.messages.back(); }
  // Every request the server received, including ones it answered with failures.
  size_t Requests() const { return fx.server->requests().size(); }
  std::string LastKey() const {
    const auto keys = fx.RequestedKeys();
    return keys.empty() ? "" : keys.back();
  }

  // Declared in this order so that the dialog, last, is destroyed first, while the seam and
  // settings it was given and the server it may still be talking to still exist.
  WorkerFixture fx;
  AppSettings settings;
  RecordingSeam seam;
  std::unique_ptr<SingleTileDialog> dialog;
};

TEST(SingleTileDialog, StartsWithItsCaptionsAndFields) {
  Single s;
  SingleTileDialog& d = *s.dialog;
  EXPECT_EQ(d.windowTitle().toStdString(), "下載單個圖片");
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed dialog border";
  const std::pair<QLabel*, const char*> labels[] = {
      {d.tileLabel(), "圖像:"}, {d.separatorLabel(), "_"}, {d.extensionLabel(), ".JPG"},
      {d.zoomLabel(), "縮放:"}, {d.folderLabel(), "存檔到:"}};
  for (const auto& [label, text] : labels) EXPECT_EQ(label->text().toStdString(), text);
  // The placeholders "X" and "Y" are not numbers, so pressing 下載 before typing is refused, as the
  // failure test shows.
  EXPECT_EQ(d.columnEdit()->text(), "X");
  EXPECT_EQ(d.rowEdit()->text(), "Y");
  EXPECT_EQ(d.zoomEdit()->text(), "12");
  EXPECT_FALSE(d.zoomEdit()->isReadOnly()) << "the zoom can be typed";
  EXPECT_EQ(d.folderEdit()->text(), "");
  EXPECT_EQ(d.downloadButton()->text().toStdString(), "下載");
  EXPECT_EQ(d.chooseFolderButton()->text(), "...");
  EXPECT_EQ(d.chooseFolderButton()->toolTip().toStdString(), "點擊選取路徑");
  // Left and right of the file name, in the order it reads.
  EXPECT_LT(d.columnEdit()->x(), d.separatorLabel()->x());
  EXPECT_LT(d.separatorLabel()->x(), d.rowEdit()->x());
  EXPECT_LT(d.rowEdit()->x(), d.extensionLabel()->x());

  // The arrows step the zoom within 1..25 and do not wrap.
  const struct {
    const char* start;
    int delta;
    const char* shown;
  } steps[] = {{"12", 1, "13"}, {"25", 1, "25"}, {"1", -1, "1"}, {"2", -1, "1"}, {"30", -1, "24"}};
  for (const auto& st : steps) {
    d.zoomEdit()->setText(st.start);
    d.zoomArrows()->Step(st.delta);
    EXPECT_EQ(d.zoomEdit()->text().toStdString(), st.shown) << st.start << " " << st.delta;
  }
}

TEST(SingleTileDialog, TheFolderButtonFillsTheFolderUnlessCancelled) {
  Single s;
  s.dialog->folderEdit()->setText("/typed");
  const struct {
    const char* answer;
    const char* shown;
  } cases[] = {{"/chosen/folder", "/chosen/folder"}, {"", "/chosen/folder"}};
  for (const auto& c : cases) {
    s.seam.folderAnswer = c.answer;
    QTest::mouseClick(s.dialog->chooseFolderButton(), Qt::LeftButton);
    EXPECT_EQ(s.dialog->folderEdit()->text().toStdString(), c.shown);
  }
  // The chooser is opened once per click, with the same caption each time.
  EXPECT_EQ(s.seam.folderCaptions, (std::vector<std::string>{"選取儲存路徑", "選取儲存路徑"}));
  EXPECT_TRUE(s.seam.messages.empty());
}

TEST(SingleTileDialog, SavesTheTileAndSaysWhere) {
  Single s;
  // Column 0 at zoom 13 is stored so that the 8192 row has a tile to receive. The "tiles" folder
  // exists beforehand, while "zoom1" must be created by the dialog.
  s.fx.StoreTile(6860, 4683, 13);
  s.fx.StoreTile(0, 4683, 13);
  s.fx.StoreRange(0, 1, 0, 1, 1);
  s.fx.StoreTile(5, 7, 0);
  std::filesystem::create_directories(s.fx.save.path() + "tiles");
  const struct {
    int x, y, zoom;
    const char* folder;      // under the test's folder, as typed
    bool oldFile;            // a file of that name is there before
    const char* key;         // what the service is asked for
    const char* file;        // under the test's folder
    // The key is 't' followed by one letter per zoom level: "t" at zoom 0, two letters at zoom 1,
    // fourteen at zoom 13.
    int servedX, servedY;    // the service's tile that lands in the file
  } rows[] = {
      {6860, 4683, 13, "tiles/", false, "trstrtsrttrsqq", "tiles/6860_4683.jpg", 6860, 4683},
      // Typed without the trailing "/"; the same tile again is replaced without a question.
      {6860, 4683, 13, "tiles", true, "trstrtsrttrsqq", "tiles/6860_4683.jpg", 6860, 4683},
      // A folder that does not exist yet is made.
      {0, 0, 1, "zoom1", false, "tt", "zoom1/0_0.jpg", 0, 0},
      {0, 1, 1, "zoom1", false, "tq", "zoom1/0_1.jpg", 0, 1},
      {1, 1, 1, "zoom1/", false, "tr", "zoom1/1_1.jpg", 1, 1},
      {1, 0, 1, "zoom1", false, "ts", "zoom1/1_0.jpg", 1, 0},
      // Only the low zoom bits enter the key: column 8192 is column 0's tile, named as typed.
      {8192, 4683, 13, "tiles", false, "tqttqttqttqtqq", "tiles/8192_4683.jpg", 0, 4683},
      {5, 7, 0, "tiles", false, "t", "tiles/5_7.jpg", 5, 7},
  };
  // Rows run in order on one dialog and one server, so the second row finds the file written by
  // the first.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.folder) + " " + r.file);
    const std::string root = s.fx.save.path();
    if (r.oldFile) WriteWholeFile(root + r.file, "an older tile");
    const size_t requests = s.Requests();
    s.Download(r.x, r.y, r.zoom, root + r.folder);
    // The folder is normalised to end in '/' so it matches the saved-to text whether or not the
    // row typed the slash.
    std::string folder = root + r.folder;
    if (folder.back() != '/') folder += '/';
    EXPECT_EQ(s.LastMessage(), kSavedTo + folder);
    EXPECT_EQ(s.Requests(), requests + 1);
    EXPECT_EQ(s.LastKey(), r.key);
    EXPECT_EQ(ReadWholeFile(root + r.file), WorkerFixture::TileBytes(r.servedX, r.servedY, r.zoom));
  }
  EXPECT_TRUE(s.seam.errors.empty());
}

TEST(SingleTileDialog, TheSourcesRateSpacesItsFetches) {
  Single s;
  // A rate of "2" is expected to space fetches half a second apart.
  s.settings.RequestRate = "2";
  s.fx.StoreRange(0, 1, 0, 1, 1);
  // Taken in seconds since the epoch on the system clock, the same scale the server's arrival
  // times are compared on.
  const double start =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The third fetch repeats the first tile and is still a separate request, still held back by the
  // rate.
  for (int x : {0, 1, 0}) s.Download(x, 0, 1, s.fx.save.path());
  const auto requests = s.fx.server->requests();
  // Three presses must give exactly three requests: no retries and no merging of the repeated
  // tile.
  ASSERT_EQ(requests.size(), 3u);
  // Fetch i goes no earlier than i half seconds after the first could.
  for (size_t i = 0; i < requests.size(); ++i)
    EXPECT_GE(requests[i].arrival, start + 0.5 * double(i) - 0.01) << i;
}

TEST(SingleTileDialog, FailuresSaySoAndWriteNoTile) {
  // Each rule gives a key pattern and the server's behaviour for it: a 500, a redirect elsewhere,
  // a 403, a dropped connection, and an empty successful answer. The zoom-2 rows below reach them.
  Single s("tts$ status=500\n"
           "ttr$ status=302 location=http://127.0.0.1:1/elsewhere\n"
           "ttq$ status=403\n"
           "tst$ close\n"
           "tss$ empty\n");
  const std::string root = s.fx.save.path();
  // A plain file where a folder is typed, for the create-directory failure.
  WriteWholeFile(root + "afile", "not a folder");
  std::filesystem::create_directories(root + "kept");
  // Older files that a failed fetch must leave untouched.
  WriteWholeFile(root + "kept/2_2.jpg", "an older tile");
  WriteWholeFile(root + "kept/3_0.jpg", "an older tile");
  // A loopback port with no listener, so fetches there fail without ever reaching the fixture's
  // server.
  const std::string dead = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/kh?t=";
  const struct {
    const char* x;
    const char* y;
    const char* zoom;
    std::string folder;   // as typed
    bool deadService;     // SV points at a port nobody listens on
    std::string message;  // or the error box's text, when error is set
    bool error;
    bool asks;            // the service is asked
    const char* file;     // what stays there afterwards ("" none)
  } rows[] = {
      // The initial "X" and "Y", and other texts that are not whole numbers.
      {"X", "Y", "12", root, false, "'X' is not a valid integer value", true, false, ""},
      {"1", "Y", "12", root, false, "'Y' is not a valid integer value", true, false, ""},
      {"1", "1", "", root, false, "'' is not a valid integer value", true, false, ""},
      {"1", "1", "2.5", root, false, "'2.5' is not a valid integer value", true, false, ""},
      {"1", "1", "2", "", false, kNoFolder, false, false, ""},
      // Beyond the grid's zoom levels (a key of two billion letters): refused before anything.
      {"1", "1", "31", root + "zoomed", false, "縮放層級範圍 0 到 30.", false, false, ""},
      {"1", "1", "2000000000", root + "zoomed", false, "縮放層級範圍 0 到 30.", false, false, ""},
      {"1", "1", "-1", root + "zoomed", false, "縮放層級範圍 0 到 30.", false, false, ""},
      // Only the last level is made; a file in the folder's place is no folder.
      {"1", "1", "2", root + "missing/deeper", false,
       "Create directory " + root + "missing/deeper Failed.", false, false, ""},
      {"1", "1", "2", root + "afile", false, "Create directory " + root + "afile Failed.", false,
       false, ""},
      // Not in the service (404), an error, a redirect, a refusal, a closed connection.
      {"0", "0", "2", root + "failed", false, kFailed, false, true, ""},
      {"1", "0", "2", root + "failed", false, kFailed, false, true, ""},
      {"1", "1", "2", root + "failed", false, kFailed, false, true, ""},
      {"0", "1", "2", root + "failed", false, kFailed, false, true, ""},
      {"2", "0", "2", root + "failed", false, kFailed, false, true, ""},
      {"2", "2", "2", root + "kept", false, kFailed, false, true, "an older tile"},
      // A success with no body is no picture: it replaces nothing.
      {"3", "0", "2", root + "kept", false, kFailed, false, true, "an older tile"},
      {"3", "0", "2", root + "failed", false, kFailed, false, true, ""},
      {"2", "2", "2", root + "kept", true, kFailed, false, false, "an older tile"},
      {"1", "1", "2", root + "failed", true, kFailed, false, false, ""},
  };
  // All rows share one dialog and server, so request and box counts are taken as deltas before
  // each press.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.x) + "," + r.y + " z" + r.zoom + " in " + r.folder);
    // Set on every row so a dead-service row does not carry over to the next.
    s.settings.SV = r.deadService ? dead : s.fx.BaseUrl();
    const size_t requests = s.Requests();
    const size_t messages = s.seam.messages.size(), errors = s.seam.errors.size();
    s.Fill(r.x, r.y, r.zoom, r.folder);
    s.Press();
    if (r.error) {
      ASSERT_EQ(s.seam.errors.size(), errors + 1);
      EXPECT_EQ(s.seam.errors.back(), r.message);
    } else {
      ASSERT_EQ(s.seam.messages.size(), messages + 1);
      EXPECT_EQ(s.seam.messages.back(), r.message);
    }
    // Rows refused by validation must ask nothing; the dead-service rows fail without reaching the
    // fixture's server, so they count no request either.
    EXPECT_EQ(s.Requests(), requests + (r.asks ? 1 : 0));
    // Error rows and the empty folder have no folder whose contents can be checked.
    if (r.folder.empty() || r.error) continue;
    std::string folder = r.folder + "/";
    const std::string file = folder + r.x + "_" + r.y + ".jpg";
    // A non-empty file text means the older file must still be there unchanged; an empty one means
    // no file may exist.
    if (*r.file) EXPECT_EQ(ReadWholeFile(file), r.file);
    else EXPECT_FALSE(FileExists(file));
  }
  // The refused zooms and the two-level path made no folder, while the fetch failures had their
  // folder created before asking.
  EXPECT_FALSE(DirectoryExists(root + "missing"));
  EXPECT_FALSE(DirectoryExists(root + "zoomed"));
  EXPECT_TRUE(DirectoryExists(root + "failed")) << "made before the fetch";
}

TEST(SingleTileDialog, FetchesThroughTheProxyOfTheSettings) {
  Single s;
  s.fx.StoreTile(6860, 4683, 13);
  // A proxy that requires this login, so a wrong password fails at the proxy and never reaches the
  // service.
  ProxyProcess proxy("qvuser", "s3cret-pw");
  const std::string port = std::to_string(proxy.port());
  const std::string folder = s.fx.save.path();
  const struct {
    bool useProxy;
    std::string port, user, password;
    std::string message;  // or the error box's text
    bool error;
    bool reachesService, viaProxy;
  } rows[] = {
      {true, port, "qvuser", "s3cret-pw", kSavedTo + folder, false, true, true},
      // tinyproxy refuses a wrong login: a failed fetch.
      {true, port, "qvuser", "wrong", kFailed, false, false, false},
      {true, "81x", "qvuser", "s3cret-pw", "'81x' is not a valid integer value", true, false, false},
      // Off: whatever the proxy fields hold, the connection is direct.
      {false, "81x", "u", "p", kSavedTo + folder, false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.port + " " + r.user + ":" + r.password);
    s.settings.UseProxy = r.useProxy;
    s.settings.ProxyServer = "127.0.0.1";
    s.settings.ProxyPort = r.port;
    s.settings.ProxyUsername = r.user;
    s.settings.ProxyPassword = r.password;
    // Removed before each row so that the file's presence afterwards reflects only this row's
    // fetch.
    std::remove((folder + "6860_4683.jpg").c_str());
    const size_t requests = s.Requests();
    s.Download(6860, 4683, 13, folder);
    // The error box for validation failures, the message box otherwise.
    const std::vector<std::string>& box = r.error ? s.seam.errors : s.seam.messages;
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(box.back(), r.message);
    ASSERT_EQ(s.Requests(), requests + (r.reachesService ? 1 : 0));
    if (r.reachesService) {
      const ReceivedRequest got = s.fx.server->requests().back();
      EXPECT_EQ(got.key, "trstrtsrttrsqq");
      // A Via header on the received request shows it came through the proxy; a direct connection
      // has none.
      EXPECT_EQ(got.hasHeader("Via"), r.viaProxy);
      EXPECT_FALSE(got.hasHeader("Proxy-Authorization")) << "credentials leaked to the service";
      EXPECT_EQ(ReadWholeFile(folder + "6860_4683.jpg"), WorkerFixture::TileBytes(6860, 4683, 13));
    } else {
      EXPECT_FALSE(FileExists(folder + "6860_4683.jpg"));
    }
  }
  // The proxy's log holds the tile key, so it did carry the request.
  EXPECT_NE(s.fx.server->requests().size(), 0u);
  EXPECT_NE(proxy.log().find("trstrtsrttrsqq"), std::string::npos);
}

TEST(SingleTileDialog, ASlowServiceHoldsOnlyTheDialog) {
  // The tile at 0_0 zoom 2 is answered 1.5 s late, leaving time for timer ticks during the fetch.
  Single s("ttt$ delay=1500\n");
  s.fx.StoreTile(0, 0, 2);
  // Counts the main thread's timer ticks that come while the tile is on its way.
  int ticksWhileFetching = 0;
  QTimer timer;
  // A tick is only counted while a fetch is pending, so a non-zero count shows the main event loop
  // kept running during it.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (s.dialog->Fetching()) ++ticksWhileFetching;
  });
  timer.start(10);
  s.Fill("0", "0", "2", s.fx.save.path());
  QTest::mouseClick(s.dialog->downloadButton(), Qt::LeftButton);
  // Right after the click the fetch is pending and the dialog is disabled until the answer comes.
  EXPECT_TRUE(s.dialog->Fetching());
  EXPECT_FALSE(s.dialog->isEnabled());
  // Neither a click nor a direct call starts a second fetch meanwhile.
  QTest::mouseClick(s.dialog->downloadButton(), Qt::LeftButton);
  s.dialog->download();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.seam.messages.empty(); }, 60000));
  EXPECT_EQ(s.seam.messages, (std::vector<std::string>{kSavedTo + s.fx.save.path()}));
  EXPECT_GT(ticksWhileFetching, 0) << "the main thread was held by the fetch";
  EXPECT_TRUE(s.dialog->isEnabled());
  // Only one request reached the server despite the extra click and the direct download() call.
  EXPECT_EQ(s.fx.RequestedKeys(), (std::vector<std::string>{"ttt"}));
}

TEST(SingleTileDialog, ClosingOrDestroyingItMidFetchAbandonsTheFetchWithoutWaiting) {
  // Each way of ending a pending fetch gets a fresh dialog and server, so one case cannot disturb
  // the next.
  for (const MidRequestEnd& r : kMidRequestEnds) {
    SCOPED_TRACE(r.what);
    Single s;
    s.fx.StoreTile(0, 0, 2);
    const std::string file = s.fx.save.path() + "0_0.jpg";
    // A service that accepts the request and never answers, so the fetch is still pending when the
    // dialog is ended.
    StalledService held(Stall::NeverAnswers);
    s.settings.SV = held.BaseUrl();
    s.Fill("0", "0", "2", s.fx.save.path());
    QTest::mouseClick(s.dialog->downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(s.dialog->Fetching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.InFlight(); }, 20000));
    EndMidRequest(s.dialog, r, held);
    // Neither a file nor a box may follow the abandoned fetch.
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(s.seam.messages.empty());
    EXPECT_TRUE(s.seam.errors.empty());
    // A destroyed dialog cannot be reopened; only closed ones go on to the reopen checks.
    if (r.destroy) continue;
    // Closed, not gone: it opens again ready, and a new fetch gets its one answer.
    EXPECT_FALSE(s.dialog->isVisible());
    EXPECT_FALSE(s.dialog->Fetching());
    EXPECT_TRUE(s.dialog->isEnabled());
    s.dialog->show();
    s.settings.SV = s.fx.BaseUrl();
    s.Press();
    EXPECT_EQ(s.seam.messages, (std::vector<std::string>{kSavedTo + s.fx.save.path()}));
    EXPECT_EQ(ReadWholeFile(file), WorkerFixture::TileBytes(0, 0, 2));
  }
}

// A fetch abandoned by closing ends (aborted) while the next one is on its way: its result
// neither answers for the next fetch nor frees the dialog early.
TEST(SingleTileDialog, AnAbandonedFetchNeverAnswersForTheNextOne) {
  // The second fetch, for 1_0 at zoom 2, is slowed by 3 s, so the abandoned fetch's end lands
  // while it is still pending.
  Single s("tts$ delay=3000\n");
  s.fx.StoreTile(1, 0, 2);
  const std::string root = s.fx.save.path();
  StalledService held(Stall::NeverAnswers);
  s.settings.SV = held.BaseUrl();
  s.Fill("0", "0", "2", root);
  QTest::mouseClick(s.dialog->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.InFlight(); }, 20000));
  // Closed through its window, as the window manager would close it.
  s.dialog->windowHandle()->close();

  s.dialog->show();
  s.settings.SV = s.fx.BaseUrl();
  s.Fill("1", "0", "2", root);
  QTest::mouseClick(s.dialog->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(s.dialog->Fetching());
  // The stalled service sees its client disconnect, so closing did abort the first fetch.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.ClientGone(); }, 2000)) << "the fetch went on";
  QTest::qWait(100);  // the abandoned fetch's result would arrive in this time
  // The aborted result must not end the second fetch: the dialog stays busy and shows no box.
  EXPECT_TRUE(s.dialog->Fetching());
  EXPECT_FALSE(s.dialog->isEnabled());
  EXPECT_TRUE(s.seam.messages.empty());

  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.seam.messages.empty(); }, 60000));
  // Waits a little after the answer so that any second, late box would still be caught.
  QTest::qWait(100);
  EXPECT_EQ(s.seam.messages, (std::vector<std::string>{kSavedTo + root}));
  EXPECT_TRUE(s.seam.errors.empty());
  EXPECT_TRUE(s.dialog->isEnabled());
  EXPECT_EQ(ReadWholeFile(root + "1_0.jpg"), WorkerFixture::TileBytes(1, 0, 2));
  // The aborted fetch for 0_0 wrote nothing.
  EXPECT_FALSE(FileExists(root + "0_0.jpg"));
}

}  // namespace

TEST(SingleTileDialog, ATemplateAndItsHeadersServeTheTileAndABadOneIsRefused) {
  Single s;
  s.fx.StoreTile(6860, 4683, 13);
  TempDir folder;
  // The {-y} placeholder puts the row into the target as typed, so 4683 appears unchanged in the
  // path checked below.
  s.settings.SV = "http://127.0.0.1:" + std::to_string(s.fx.server->port()) + "/tms/{z}/{x}/{-y}.jpg";
  s.settings.UserAgent = "Quorvane single tile";
  s.settings.Referer = "https://example.test/single";
  s.Download(6860, 4683, 13, folder.path());
  EXPECT_EQ(s.LastMessage(), "圖像儲存到 " + folder.path());
  EXPECT_EQ(ReadWholeFile(folder.file("6860_4683.jpg")), WorkerFixture::TileBytes(6860, 4683, 13));
  ASSERT_EQ(s.Requests(), 1u);
  const ReceivedRequest r = s.fx.server->requests().back();
  EXPECT_EQ(r.target, "/tms/13/6860/4683.jpg");
  EXPECT_EQ(r.header("User-Agent"), "Quorvane single tile");
  EXPECT_EQ(r.header("Referer"), "https://example.test/single");

  // {t} is not a placeholder the dialog knows; the whole template is refused before anything is
  // asked.
  s.settings.SV = "http://127.0.0.1:" + std::to_string(s.fx.server->port()) + "/{z}/{x}/{y}/{t}.jpg";
  s.Download(6861, 4683, 13, folder.path());
  EXPECT_EQ(s.LastMessage(), "圖源地址中有不認識的佔位符 {t}: " + s.settings.SV);
  // The count stays at the one request from the first download.
  EXPECT_EQ(s.Requests(), 1u) << "nothing asked";
  EXPECT_FALSE(std::filesystem::exists(folder.file("6861_4683.jpg")));
}

namespace {

TEST(SingleTileDialog, AZoomBeyondTheSourcesHighestIsRefusedWithoutARequest) {
  Single s;
  // The source's highest zoom, so 15 is refused and 14 is allowed.
  s.settings.MaxZoom = 14;
  s.fx.StoreTile(0, 0, 14);
  s.Download(0, 0, 15, s.fx.save.path());
  EXPECT_EQ(s.LastMessage(), "此圖源的最大縮放層級是 14, 沒有縮放 15 的圖像.");
  // The refusal comes before any request; the next download at 14 makes the first one.
  EXPECT_EQ(s.Requests(), 0u);
  s.Download(0, 0, 14, s.fx.save.path());
  EXPECT_EQ(s.Requests(), 1u);
}

}  // namespace
