#include "tools/SingleDialog.h"

#include "app/FormControls.h"
#include "app/UiSeam.h"
#include "app/UpDown.h"
#include "platform/Convert.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <mutex>
#include <thread>

namespace quorvane {

// What a fetch thread needs of the dialog: a way back to it while it exists.
struct TfrmSingle::Link {
  std::mutex mutex;
  TfrmSingle* dialog;  // null once the dialog is gone
};

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TfrmSingle::TfrmSingle(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings), link_(std::make_shared<Link>()) {
  link_->dialog = this;
  setWindowTitle(QString::fromUtf8("下載單個圖片"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(372, 124);

  // As the file name reads: column "_" row ".JPG", then the zoom.
  Label3 = MakeLabel(this, "圖像:", 16, 20);
  Edit1 = MakeEdit(this, "X", 62, 16, 64);
  Label1 = MakeLabel(this, "_", 130, 20);
  Edit2 = MakeEdit(this, "Y", 140, 16, 64);
  Label2 = MakeLabel(this, ".JPG", 208, 20);
  Label4 = MakeLabel(this, "縮放:", 258, 20);
  Edit3 = MakeEdit(this, "12", 300, 16, 40);
  UpDown1 = new TUpDown(Edit3, 1, 25, this);
  UpDown1->setGeometry(340, 16, 16, 21);

  Label6 = MakeLabel(this, "存檔到:", 16, 54);
  Edit6 = MakeEdit(this, "", 74, 50, 236);
  Button2 = MakeButton(this, "...", 318, 48, 38, 25);
  Button2->setAutoDefault(false);  // Enter in a field downloads nothing
  Button2->setToolTip(QString::fromUtf8("點擊選取路徑"));

  Button1 = MakeButton(this, "下載", 276, 86, 80, 28);
  Button1->setAutoDefault(false);

  connect(Button1, &QPushButton::clicked, this, [this] { Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
}

TfrmSingle::~TfrmSingle() {
  // A fetch still under way is abandoned; its thread ends on its own, finding no dialog.
  if (abort_) abort_->store(true);
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->dialog = nullptr;
}

void TfrmSingle::done(int result) {
  CancelFetch();
  QDialog::done(result);
}

void TfrmSingle::CancelFetch() {
  if (!fetching_) return;
  abort_->store(true);
  abort_.reset();  // its report, should one still come, is for no fetch of ours
  fetching_ = false;
  setEnabled(true);
  unsetCursor();
}

void TfrmSingle::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, QString::fromUtf8(e.what()));
  } catch (...) {
    seam_.ShowError(this, QString());
  }
}

void TfrmSingle::Button2Click() {
  const QString chosen = seam_.ChooseFolder(this, QString::fromUtf8("選取儲存路徑"));
  if (!chosen.isEmpty()) Edit6->setText(chosen);
}

void TfrmSingle::Button1Click() {
  if (fetching_) return;  // the dialog is disabled meanwhile; a direct call changes nothing
  const int x = StrToInt(S(Edit1->text()));
  const int y = StrToInt(S(Edit2->text()));
  const int zoom = StrToInt(S(Edit3->text()));
  if (!ZoomInGrid(zoom)) {
    seam_.ShowMessage(this, U(kZoomRangeMessage));
    return;
  }

  std::string folder = S(Edit6->text());
  if (folder.empty()) {
    seam_.ShowMessage(this, QString::fromUtf8("請選取儲存圖像的路徑."));
    return;
  }
  if (!DirectoryExists(folder) && !CreateDir(folder)) {
    seam_.ShowMessage(this, U("Create directory " + folder + " Failed."));
    return;
  }
  if (folder.back() != '/') folder += '/';

  const std::string url = TileUrl(settings_.SV, TileKey(x, y, zoom));
  const std::string fileName = TileFileName(folder, x, y);
  // Made here, so a proxy port that is not a whole number is reported before any fetch.
  AbortFlag abort = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<THttpClient> client = CreateTileClient(ProxyOf(settings_), abort.get());

  abort_ = abort;
  fetching_ = true;
  setEnabled(false);
  setCursor(Qt::BusyCursor);
  std::thread([link = link_, abort, client = std::move(client), url, fileName, folder]() mutable {
    bool saved = false;
    try {
      std::string body;  // the whole tile before its file is written: a failure writes none
      client->Get(url, body);
      // Closed while the last bytes came in: abandoned all the same.
      if (!abort->load()) saved = StoreFile(fileName, body, true);
    } catch (...) {
      // Any failure of the fetch is the one message below.
    }
    client.reset();  // before the flag it watches can go
    if (abort->load()) return;  // abandoned: nobody waits for the answer
    std::lock_guard<std::mutex> lock(link->mutex);
    if (TfrmSingle* dialog = link->dialog)
      QMetaObject::invokeMethod(
          dialog, [dialog, abort, saved, folder] { dialog->FetchDone(abort, saved, folder); },
          Qt::QueuedConnection);
  }).detach();
}

void TfrmSingle::FetchDone(const AbortFlag& fetch, bool saved, const std::string& folder) {
  if (fetch != abort_) return;  // an abandoned fetch; the dialog has moved on
  abort_.reset();
  fetching_ = false;
  setEnabled(true);
  unsetCursor();
  if (saved)
    seam_.ShowMessage(this, U("圖像儲存到 " + folder));
  else
    seam_.ShowMessage(this, QString::fromUtf8("取得圖像失敗."));
}

}  // namespace quorvane
