#pragma once
#include "settings/AppSettings.h"

#include <QDialog>
#include <QLabel>
#include <functional>

class QFrame;
class QPushButton;

namespace quorvane {

class UiSeam;

// A label that acts as a link: a click on it runs OnClick.
class TLinkLabel : public QLabel {
public:
  explicit TLinkLabel(QWidget* parent);
  std::function<void()> OnClick;

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// Help > About: the program's name and version, the author, the home page and the mail
// link. Shown modally; the same object each time.
class TfrmAbout : public QDialog {
public:
  TfrmAbout(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

  // Handlers.
  void FormShow();  // refills the name line and the two links, at every opening
  void Label4Click();
  void Label7Click();
  void bLaterClick();

  // Controls, named as the form names them.
  QFrame* Panel1;
  QLabel *Label3, *Label8, *Image1, *Label5, *Label6;
  TLinkLabel *Label4, *Label7;
  QPushButton* bLater;

protected:
  void showEvent(QShowEvent* e) override;

private:
  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: HomePageUrl and MailtoUrl
};

}  // namespace quorvane
