#pragma once
#include <QDialog>

class UiSeam;

// Degrees, minutes and seconds to decimal degrees. Shown without blocking the main window.
class TfrmConvert : public QDialog {
public:
  TfrmConvert(UiSeam& seam, QWidget* parent = nullptr);

private:
  UiSeam& seam_;
};
