#pragma once
#include "settings/AppSettings.h"

#include <QDialog>
#include <QLabel>
#include <functional>

class QFrame;
class QPushButton;

namespace quorvane {

class UiSeam;

// A label that acts as a link: a click on it runs onClick.
class LinkLabel : public QLabel {
public:
  explicit LinkLabel(QWidget* parent);
  std::function<void()> onClick;

protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

// Help > About: the program's name and version, the author, the home page and the mail
// link. Shown modally; the same object each time.
class AboutDialog : public QDialog {
public:
  AboutDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

  // Handlers.
  void fillNameAndLinks();  // at every opening
  void openHomePage();
  void openMailLink();

  // Controls.
  QFrame* infoPanel() const { return infoPanel_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* authorLabel() const { return authorLabel_; }
  QLabel* homePageCaption() const { return homePageCaption_; }
  LinkLabel* homePageLink() const { return homePageLink_; }
  QLabel* emailCaption() const { return emailCaption_; }
  LinkLabel* emailLink() const { return emailLink_; }
  QLabel* mapCredit() const { return mapCredit_; }
  QPushButton* okButton() const { return okButton_; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  QFrame* infoPanel_;
  QLabel *nameLabel_, *authorLabel_, *homePageCaption_, *emailCaption_;
  QLabel* mapCredit_;  // the embedded map's data, as its licences ask
  LinkLabel *homePageLink_, *emailLink_;
  QPushButton* okButton_;

  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: HomePageUrl and MailtoUrl
};

}  // namespace quorvane
