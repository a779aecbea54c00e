#include "app/AboutDialog.h"

#include "app/FormControls.h"
#include "app/AppInfo.h"
#include "app/UiSeam.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

namespace quorvane {

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

TLinkLabel* MakeLink(QWidget* parent, int x, int y) {
  auto* l = new TLinkLabel(parent);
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

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick();
}

TfrmAbout::TfrmAbout(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QString::fromUtf8("關於"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont("MS Sans Serif", 11));
  setFixedSize(315, 181);

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  Panel1->setGeometry(0, 0, 315, 145);
  Panel1->setFont(FormFont("細明體", 13));

  Label3 = new QLabel(Panel1);
  QFont nameFont = FormFont("細明體", 12);
  nameFont.setUnderline(true);
  Label3->setFont(nameFont);
  Label3->setWordWrap(true);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3->setGeometry(17, 16, 208, 16);
  Label8 = MakeLabel(Panel1, QString::fromUtf8("作者:") + QString::fromUtf8(kAuthorName), 17, 36);
  Label8->setFixedWidth(168);
  Image1 = new QLabel(Panel1);
  Image1->setGeometry(272, 13, 32, 32);
  // The program's own picture, as the main window's title bar shows it.
  Image1->setPixmap(windowIcon().pixmap(32, 32));
  Label5 = MakeLabel(Panel1, QString::fromUtf8("首頁:"), 16, 89);
  Label4 = MakeLink(Panel1, 100, 92);
  Label6 = MakeLabel(Panel1, "Email:", 16, 112);
  Label7 = MakeLink(Panel1, 100, 112);

  bLater = new QPushButton(QString::fromUtf8("確定"), this);
  bLater->setGeometry(232, 151, 81, 25);
  bLater->setDefault(true);

  Label4->OnClick = [this] { Label4Click(); };
  Label7->OnClick = [this] { Label7Click(); };
  connect(bLater, &QPushButton::clicked, this, [this] { bLaterClick(); });
}

void TfrmAbout::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  FormShow();
}

void TfrmAbout::FormShow() {
  Label4->setText(U(settings_.HomePageUrl));
  Label4->adjustSize();
  Label7->setText(U(settings_.MailtoUrl));
  Label7->adjustSize();
  // The name and version exactly as the main window's title shows them.
  Label3->setText(parentWidget() ? parentWidget()->window()->windowTitle()
                                 : QString::fromUtf8(kMainCaption));
  // Room below the last line for its underline.
  Label3->setFixedHeight(Label3->heightForWidth(208) + 4);
}

void TfrmAbout::Label4Click() { seam_.Open(U(settings_.HomePageUrl)); }

void TfrmAbout::Label7Click() { seam_.Open(U(settings_.MailtoUrl)); }

void TfrmAbout::bLaterClick() { accept(); }

}  // namespace quorvane
