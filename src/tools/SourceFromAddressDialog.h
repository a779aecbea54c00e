#pragma once
#include "capabilities/ServiceDescription.h"
#include "settings/AppSettings.h"
#include "settings/TileSourceList.h"
#include "ui/BackgroundTask.h"

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

// 從網址新增: the address of a service's description (WMTS or WMS capabilities, TileJSON)
// read as tiles are fetched, its layer, style, format and tile matrix set picked, and the
// source made from them handed to the list. Sets that cannot draw our grid are listed
// disabled with the reason.
class SourceFromAddressDialog : public QDialog {
public:
  // takenNames: the list's names, which the new source may not have.
  SourceFromAddressDialog(const AppSettings& settings, std::vector<std::string> takenNames,
                          QWidget* parent = nullptr);

  // Handlers.
  void readAddress();
  void accept() override;

  bool Reading() const { return reading_.Active(); }
  // The source made when the dialog was accepted.
  const NamedTileSource& Made() const { return made_; }

  QLineEdit* addressEdit() const { return addressEdit_; }
  QPushButton* readButton() const { return readButton_; }
  QComboBox* layerCombo() const { return layerCombo_; }
  QComboBox* styleCombo() const { return styleCombo_; }
  QComboBox* formatCombo() const { return formatCombo_; }
  QComboBox* matrixSetCombo() const { return matrixSetCombo_; }
  QComboBox* crsCombo() const { return crsCombo_; }
  QLineEdit* nameEdit() const { return nameEdit_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QPushButton* addButton() const { return addButton_; }

private:
  struct ReadOutcome {
    std::optional<ServiceDescription> Service;
    std::string Problem;
  };
  void ShowService();
  void ShowLayer();
  void ShowChoice();
  SourceChoice Choice() const;

  const AppSettings settings_;
  const std::vector<std::string> takenNames_;
  std::optional<ServiceDescription> service_;
  NamedTileSource made_;
  bool filling_ = false;
  BackgroundTask<ReadOutcome> reading_;

  QLineEdit *addressEdit_, *nameEdit_;
  QPushButton *readButton_, *addButton_;
  QComboBox *layerCombo_, *styleCombo_, *formatCombo_, *matrixSetCombo_, *crsCombo_;
  QLabel* statusLabel_;
};

}  // namespace quorvane
