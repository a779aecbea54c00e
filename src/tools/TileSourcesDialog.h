#pragma once
#include "settings/AppSettings.h"
#include "settings/TileSourceList.h"
#include "ui/BackgroundTask.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace quorvane {

class SourceFromAddressDialog;
class UiSeam;

// The list of tile sources the user keeps (its own file beside the settings file): add,
// edit, remove, test one tile near the area at hand, and choose the source jobs use, which
// writes its address and headers into the settings. Not modal.
class TileSourcesDialog : public QDialog {
public:
  // Where a test looks: a longitude, a latitude and a zoom (cut to the source's highest).
  struct Place {
    double Longitude = 121.5;
    double Latitude = 25.03;
    int Zoom = 13;
  };

  // settings: the main window's, changed when a source is chosen; place: asked at each test.
  TileSourcesDialog(UiSeam& seam, AppSettings& settings, std::function<Place()> place,
                    QWidget* parent = nullptr);
  ~TileSourcesDialog() override;

  // Reads the list file (damage is reported, a damaged source listed marked); done each
  // time the dialog is opened.
  void Reload();

  // Handlers.
  void addSource();
  // 從網址新增...: a source made from a service's description, added when its dialog is accepted.
  void addFromAddress();
  void removeSource();
  void testSource();
  void chooseSource();
  // Every way of closing saves the list when it changed and abandons a test under way.
  void done(int result) override;

  // Asked before a source is chosen; false keeps the one chosen now. Empty: nothing asked.
  std::function<bool(const NamedTileSource&)> BeforeChoose;

  bool Testing() const { return test_.Active(); }
  const std::vector<NamedTileSource>& Sources() const { return sources_; }

  QListWidget* sourceList() const { return sourceList_; }
  QLineEdit* nameEdit() const { return nameEdit_; }
  QLineEdit* addressEdit() const { return addressEdit_; }
  QLineEdit* subdomainsEdit() const { return subdomainsEdit_; }
  QLineEdit* userAgentEdit() const { return userAgentEdit_; }
  QLineEdit* refererEdit() const { return refererEdit_; }
  QComboBox* formatCombo() const { return formatCombo_; }
  QSpinBox* maxZoomSpin() const { return maxZoomSpin_; }
  QLineEdit* noteEdit() const { return noteEdit_; }
  QLineEdit* requestRateEdit() const { return requestRateEdit_; }
  QPushButton* addButton() const { return addButton_; }
  QPushButton* fromAddressButton() const { return fromAddressButton_; }
  // The open 從網址新增 dialog; nullptr when none is open.
  SourceFromAddressDialog* fromAddressDialog() const { return fromAddressDialog_; }
  QPushButton* removeButton() const { return removeButton_; }
  QPushButton* testButton() const { return testButton_; }
  QPushButton* chooseButton() const { return chooseButton_; }
  QLabel* testResultLabel() const { return testResultLabel_; }
  QLabel* gridLabel() const { return gridLabel_; }
  QLabel* previewLabel() const { return previewLabel_; }

private:
  struct TestResult {
    std::string bytes;
    std::string failure;  // empty when the tile came
    std::string url;
  };
  void ShowSelected();
  void TakeFields();
  void Save();
  bool SaveReporting();
  bool RefuseDamaged(const NamedTileSource& s);
  void AbandonTest();
  void TestDone(const TestResult& r);
  NamedTileSource* Selected();

  QListWidget* sourceList_;
  QLineEdit *nameEdit_, *addressEdit_, *subdomainsEdit_, *userAgentEdit_, *refererEdit_, *noteEdit_,
      *requestRateEdit_;
  QComboBox* formatCombo_;
  QSpinBox* maxZoomSpin_;
  QPushButton *addButton_, *fromAddressButton_, *removeButton_, *testButton_, *chooseButton_;
  SourceFromAddressDialog* fromAddressDialog_ = nullptr;
  QLabel *testResultLabel_, *previewLabel_, *gridLabel_;

  UiSeam& seam_;
  AppSettings& settings_;
  std::function<Place()> place_;
  std::vector<NamedTileSource> sources_;
  std::vector<NamedTileSource> saved_;  // as the file holds them: unchanged, nothing is written
  bool keepOld_ = false;                // the next save keeps the file as it was read
  int chosen_ = -1;  // the entry the settings ask, when the list has it
  bool chosenEdited_ = false;  // its fields changed since the settings took it
  bool filling_ = false;  // the fields are being filled from a source, not edited
  // The test's fetch; it holds nothing of this dialog and may end after it (abandoned).
  BackgroundTask<TestResult> test_;
};

}  // namespace quorvane
