/*
 * Builds the About box as fixed-position children of one sunken frame, with two link labels whose
 * clicks pass the settings' home-page and mailto addresses to UiSeam::Open. The name text and both
 * link texts are not set by the constructor but by fillNameAndLinks, which showEvent calls each
 * time the program shows the dialog. The dialog therefore picks up the parent window's current
 * title and whatever addresses the settings hold at that moment. At the same point the dialog
 * centres itself on its screen.
 */
#include "app/AboutDialog.h"

#include "ui/QtText.h"
#include "ui/FormControls.h"
#include "ui/AppInfo.h"
#include "ui/UiSeam.h"
#include "platform/Texts.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace quorvane {

namespace {

// Sets only the link's position and look (green, underlined, pointing-hand cursor); its text and
// size come later from fillNameAndLinks through adjustSize.
LinkLabel* MakeLink(QWidget* parent, int x, int y) {
  auto* l = new LinkLabel(parent);
  l->move(x, y);
  QFont f = FormFont("MS Sans Serif", 11);
  f.setUnderline(true);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor(0, 128, 0));
  l->setPalette(p);
  l->setCursor(Qt::PointingHandCursor);
  return l;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {}

// onClick runs only when the left button is released inside the label, so a press dragged off the
// label does nothing; an empty onClick is skipped.
void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
    onClick();
}

AboutDialog::AboutDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QTr("AboutDialog", "關於"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont("MS Sans Serif", 11));
  // The panel is 145 high and the OK button sits at y 151 with height 25, ending at 176 within the
  // 181-pixel height.
  setFixedSize(315, 181);

  infoPanel_ = new QFrame(this);
  infoPanel_->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  infoPanel_->setGeometry(0, 0, 315, 145);
  infoPanel_->setFont(FormFont("細明體", 13));

  nameLabel_ = new QLabel(infoPanel_);
  QFont nameFont = FormFont("細明體", 12);
  nameFont.setUnderline(true);
  nameLabel_->setFont(nameFont);
  nameLabel_->setWordWrap(true);
  nameLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // 208 is the width fillNameAndLinks passes to heightForWidth; the height of 16 fits one line and
  // is replaced there once the text is known.
  nameLabel_->setGeometry(17, 16, 208, 16);
  authorLabel_ =
      MakeLabel(infoPanel_, QTr("AboutDialog", "作者:%1").arg(QTr("AppInfo", kAuthorName)), 17, 36);
  authorLabel_->setFixedWidth(168);
  auto* icon = new QLabel(infoPanel_);
  icon->setGeometry(272, 13, 32, 32);
  // The program's own picture, as the main window's title bar shows it.
  icon->setPixmap(windowIcon().pixmap(32, 32));
  mapCredit_ = MakeLabel(infoPanel_, QTr("AboutDialog", "內建地圖 © OpenStreetMap 貢獻者、GeoNames"), 17, 62);
  mapCredit_->setFont(FormFont("MS Sans Serif", 11));
  mapCredit_->adjustSize();
  homePageCaption_ = MakeLabel(infoPanel_, QTr("AboutDialog", "首頁:"), 16, 89);
  homePageLink_ = MakeLink(infoPanel_, 100, 92);
  emailCaption_ = MakeLabel(infoPanel_, "Email:", 16, 112);
  emailLink_ = MakeLink(infoPanel_, 100, 112);

  okButton_ = new QPushButton(QTr("AboutDialog", "確定"), this);
  okButton_->setGeometry(232, 151, 81, 25);
  okButton_->setDefault(true);

  // Both lambdas capture this, which holds because the link labels are children of the dialog and
  // are destroyed with it.
  homePageLink_->onClick = [this] { openHomePage(); };
  emailLink_->onClick = [this] { openMailLink(); };
  connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show comes from the window system, as when a minimized window is restored, so
  // only the program's own show call recentres the dialog and refills it.
  if (e->spontaneous()) return;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  fillNameAndLinks();
}

void AboutDialog::fillNameAndLinks() {
  homePageLink_->setText(U(settings_.HomePageUrl));
  homePageLink_->adjustSize();
  emailLink_->setText(U(settings_.MailtoUrl));
  emailLink_->adjustSize();
  // The name and version exactly as the main window's title shows them.
  nameLabel_->setText(parentWidget() ? parentWidget()->window()->windowTitle()
                                     : QString::fromUtf8(kMainCaption));
  // Room below the last line for its underline.
  nameLabel_->setFixedHeight(nameLabel_->heightForWidth(208) + 4);
}

void AboutDialog::openHomePage() { seam_.Open(U(settings_.HomePageUrl)); }

void AboutDialog::openMailLink() { seam_.Open(U(settings_.MailtoUrl)); }

}  // namespace quorvane
