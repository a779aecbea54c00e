#include "tools/SingleTileDialog.h"

#include "ui/QtText.h"
#include "ui/FormControls.h"
#include "ui/UiSeam.h"
#include "ui/UpDownArrows.h"
#include "platform/Convert.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "platform/RequestPacer.h"
#include "workers/AnswerCheck.h"
#include "workers/FetchTile.h"
#include "workers/WorkerConfig.h"
#include "workers/LaterAnswer.h"
#include "platform/HttpClient.h"
#include "platform/Texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvane {

SingleTileDialog::SingleTileDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QTr("SingleTileDialog", "下載單個圖片"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(372, 124);

  // As the file name reads: column "_" row ".JPG", then the zoom.
  tileLabel_ = MakeLabel(this, QTr("SingleTileDialog", "圖像:"), 16, 20);
  columnEdit_ = MakeEdit(this, "X", 62, 16, 64);
  separatorLabel_ = MakeLabel(this, "_", 130, 20);
  rowEdit_ = MakeEdit(this, "Y", 140, 16, 64);
  extensionLabel_ = MakeLabel(this, ".JPG", 208, 20);
  zoomLabel_ = MakeLabel(this, QTr("SingleTileDialog", "縮放:"), 258, 20);
  zoomEdit_ = MakeEdit(this, "12", 300, 16, 40);
  zoomArrows_ = new UpDownArrows(zoomEdit_, 1, 25, this);
  zoomArrows_->setGeometry(340, 16, 16, 21);

  folderLabel_ = MakeLabel(this, QTr("SingleTileDialog", "存檔到:"), 16, 54);
  folderEdit_ = MakeEdit(this, "", 74, 50, 236);
  chooseFolderButton_ = MakeButton(this, "...", 318, 48, 38, 25);
  chooseFolderButton_->setAutoDefault(false);  // Enter in a field downloads nothing
  chooseFolderButton_->setToolTip(QTr("SingleTileDialog", "點擊選取路徑"));

  downloadButton_ = MakeButton(this, QTr("SingleTileDialog", "下載"), 276, 86, 80, 28);
  downloadButton_->setAutoDefault(false);

  connect(downloadButton_, &QPushButton::clicked, this, [this] { Guard([this] { download(); }); });
  connect(chooseFolderButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { chooseFolder(); }); });
}

SingleTileDialog::~SingleTileDialog() {
  // A fetch still under way is abandoned, not waited for: it ends on its own within about
  // a second.
  fetch_.Abandon();
}

void SingleTileDialog::done(int result) {
  AbandonFetch();
  QDialog::done(result);
}

void SingleTileDialog::AbandonFetch() {
  if (!fetch_.Active()) return;
  // Its result, should one still come, is for no fetch of ours.
  fetch_.Abandon();
  setEnabled(true);
  unsetCursor();
}

void SingleTileDialog::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, QString::fromUtf8(e.what()));
  } catch (...) {
    seam_.ShowError(this, QString());
  }
}

void SingleTileDialog::chooseFolder() {
  const QString chosen = seam_.ChooseFolder(this, QTr("SingleTileDialog", "選取儲存路徑"), folderEdit_->text());
  if (!chosen.isEmpty()) folderEdit_->setText(chosen);
}

void SingleTileDialog::download() {
  if (fetch_.Active()) return;  // the dialog is disabled meanwhile; a direct call changes nothing
  const int x = StrToInt(S(columnEdit_->text()));
  const int y = StrToInt(S(rowEdit_->text()));
  const int zoom = StrToInt(S(zoomEdit_->text()));
  if (!ZoomInGrid(zoom)) {
    seam_.ShowMessage(this, U(kZoomRangeMessage));
    return;
  }
  const TileSource source = TileSourceOf(settings_);
  if (const auto problem = TileSourceProblem(source)) {
    seam_.ShowMessage(this, U(*problem));
    return;
  }
  if (const auto problem = ZoomProblem(source, zoom)) {
    seam_.ShowMessage(this, U(*problem));
    return;
  }

  std::string folder = S(folderEdit_->text());
  if (folder.empty()) {
    seam_.ShowMessage(this, QTr("SingleTileDialog", "請選取儲存圖像的路徑."));
    return;
  }
  if (!DirectoryExists(folder) && !CreateDir(folder)) {
    seam_.ShowMessage(this, U("Create directory " + folder + " Failed."));
    return;
  }
  if (folder.back() != '/') folder += '/';

  const std::string url = source.Url({zoom, x, y});
  const std::string fileName = TileFileName(folder, x, y);
  // Made here, so a proxy port that is not a whole number is reported before any fetch.
  const std::shared_ptr<const std::atomic<bool>> abort = fetch_.SharedCancelFlag();
  std::shared_ptr<THttpClient> client = CreateTileClient(ProxyOf(settings_), source, abort.get());

  pacer_ = PacerFor(source);
  setEnabled(false);
  setCursor(Qt::BusyCursor);
  // The fetch holds its own copies and the shared flag, never this dialog.
  fetch_.Start([abort, client = std::move(client), pacer = pacer_, url, fileName]() mutable {
    bool saved = false;
    try {
      // A dialog closed while it waits for its turn gives the turn up.
      RequestPacer::Clock::time_point sentAt{};
      if (pacer->Wait(abort.get(), &sentAt)) {
        std::string body;  // the whole tile before its file is written: a failure writes none
        try {
          client->Get(url, body);
          pacer->Answered();
        } catch (const EHttpError& e) {
          // What the server said teaches the rate every other request to it keeps.
          if (!e.FromProxy() && e.Status() > 0) IsLaterAnswer(e.Status()) ? pacer->Refused(sentAt) : pacer->Answered();
          throw;
        }
        // Closed while the last bytes came in: abandoned all the same. An answer that is no
        // whole picture (a portal's page, a cut body) never takes a tile's name.
        if (!abort->load() && !NotAPictureProblem(client->ContentType(), body)) saved = StoreFile(fileName, body, true);
      }
    } catch (...) {
      // Any failure of the fetch is the one message shown when it ends.
    }
    client.reset();  // before the flag it watches can go
    return saved;
  }, [this, folder](bool saved) { FetchDone(saved, folder); });
}

void SingleTileDialog::FetchDone(bool saved, const std::string& folder) {
  setEnabled(true);
  unsetCursor();
  if (saved)
    seam_.ShowMessage(this, QTr("SingleTileDialog", "圖像儲存到 %1").arg(U(folder)));
  else
    seam_.ShowMessage(this, QTr("SingleTileDialog", "取得圖像失敗."));
}

}  // namespace quorvane
