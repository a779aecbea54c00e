#pragma once
#include "settings/AppSettings.h"
#include "ui/BackgroundTask.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

class RequestPacer;
class UiSeam;
class UpDownArrows;

// One tile by its column, row and zoom into a chosen folder, through the same tile client
// as the workers. Shown without blocking the main window.
//
// The fetch runs in the background while this dialog is disabled, so a slow or dead tile
// service holds only this dialog (up to the client's limits), never the main window or a
// running job, whose workers report through the main thread. Closing or destroying the
// dialog abandons a fetch under way without waiting for it: within about a second the fetch
// lets go of the service, and nothing is stored or shown.
class SingleTileDialog : public QDialog {
public:
  SingleTileDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);
  ~SingleTileDialog() override;

  // Handlers.
  void download();
  void chooseFolder();
  // A fetch has started and its message has not been shown yet.
  bool Fetching() const { return fetch_.Active(); }
  // Every way of closing the dialog ends here; it abandons a fetch under way first.
  void done(int result) override;

  // Controls.
  QLabel* tileLabel() const { return tileLabel_; }
  QLineEdit* columnEdit() const { return columnEdit_; }
  QLabel* separatorLabel() const { return separatorLabel_; }
  QLineEdit* rowEdit() const { return rowEdit_; }
  QLabel* extensionLabel() const { return extensionLabel_; }
  QLabel* zoomLabel() const { return zoomLabel_; }
  QLineEdit* zoomEdit() const { return zoomEdit_; }
  UpDownArrows* zoomArrows() const { return zoomArrows_; }
  QLabel* folderLabel() const { return folderLabel_; }
  QLineEdit* folderEdit() const { return folderEdit_; }
  QPushButton* chooseFolderButton() const { return chooseFolderButton_; }
  QPushButton* downloadButton() const { return downloadButton_; }

private:
  void Guard(const std::function<void()>& handler);
  void AbandonFetch();
  void FetchDone(bool saved, const std::string& folder);

  QLabel *tileLabel_, *separatorLabel_, *extensionLabel_, *zoomLabel_, *folderLabel_;
  QLineEdit *columnEdit_, *rowEdit_, *zoomEdit_, *folderEdit_;
  UpDownArrows* zoomArrows_;
  QPushButton *chooseFolderButton_, *downloadButton_;

  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SV and the proxy of the last load
  // The fetch: true when the tile was stored. It holds nothing of this dialog and may end
  // after it (abandoned).
  BackgroundTask<bool> fetch_;
  // The source's request rate across this dialog's fetches (made again when the rate changes).
  std::shared_ptr<RequestPacer> pacer_;
};

}  // namespace quorvane
