#include "app/OptionsDialog.h"

#include "app/FormControls.h"
#include "app/UiSeam.h"
#include "app/UpDown.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvane {

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// An edit with its arrows beside it, as the form pairs them.
TUpDown* MakeUpDown(QLineEdit* edit, int min, int max) {
  auto* u = new TUpDown(edit, min, max, edit->parentWidget());
  u->setGeometry(edit->x() + edit->width(), edit->y(), 16, edit->height());
  return u;
}

}  // namespace

TfrmOptions::TfrmOptions(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QString::fromUtf8("選項"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(497, 411);

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Panel1->setGeometry(8, 8, 481, 169);
  Label1 = MakeLabel(Panel1, "預設儲存檔案路徑 :", 8, 16);
  // Four pixels right of the other fields: the Ming font's label would reach under it.
  Edit12 = MakeEdit(Panel1, "", 126, 11, 301);
  Button3 = MakeButton(Panel1, "...", 432, 8, 33, 25);
  Label2 = MakeLabel(Panel1, "預設縮放層級:", 8, 48);
  Edit10 = MakeEdit(Panel1, "", 122, 48, 94);
  Edit10->setText("13");
  Edit10->setReadOnly(true);
  UpDown2 = MakeUpDown(Edit10, 1, 25);
  Label11 = MakeLabel(Panel1, "預設執行緒數:", 8, 80);
  Edit2 = MakeEdit(Panel1, "", 122, 82, 94);
  Edit2->setText("1");
  Edit2->setReadOnly(true);
  UpDown1 = MakeUpDown(Edit2, 1, 64);
  Label7 = MakeLabel(Panel1, "休眠:", 8, 120);
  Label8 = MakeLabel(Panel1, "(秒)", 240, 120);
  Edit1 = MakeEdit(Panel1, "", 122, 120, 94);
  Edit1->setText("0");
  UpDown3 = MakeUpDown(Edit1, 0, 600);

  GroupBox1 = new QGroupBox(QString::fromUtf8("代理設定"), this);
  GroupBox1->setGeometry(8, 192, 481, 177);
  CheckBoxUseProxy = new QCheckBox(QString::fromUtf8("使用代理伺服器"), GroupBox1);
  CheckBoxUseProxy->move(16, 24);
  CheckBoxUseProxy->adjustSize();
  Label3 = MakeLabel(GroupBox1, "代理伺服器名 (IP)", 16, 53);
  EditProxyServer = MakeEdit(GroupBox1, "", 138, 53, 159);
  Label4 = MakeLabel(GroupBox1, "代理埠", 16, 83);
  EditProxyPort = MakeEdit(GroupBox1, "", 138, 82, 159);
  Label5 = MakeLabel(GroupBox1, "代理使用者名", 16, 113);
  EditProxyUsername = MakeEdit(GroupBox1, "", 138, 111, 159);
  Label6 = MakeLabel(GroupBox1, "代理密碼", 16, 144);
  EditProxyPassword = MakeEdit(GroupBox1, "", 138, 144, 159);
  // A password is not for the eyes of whoever stands behind the user.
  EditProxyPassword->setEchoMode(QLineEdit::Password);

  Button1 = MakeButton(this, "確定", 312, 376, 75, 25);
  Button1->setDefault(true);
  Button2 = MakeButton(this, "取消", 400, 376, 75, 25);

  connect(Button1, &QPushButton::clicked, this, [this] { Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guard([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { Guard([this] { Button3Click(); }); });
}

void TfrmOptions::Guard(const std::function<void()>& handler) {
  // Nothing may escape into the dialog's event loop.
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, U(e.what()));
  } catch (...) {
    seam_.ShowError(this, QString());
  }
}

void TfrmOptions::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) Guard([this] { FormShow(); });
}

void TfrmOptions::keyPressEvent(QKeyEvent* e) {
  // No button answers Esc here: edits are left only through OK, Cancel or the title bar.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) return;
  QDialog::keyPressEvent(e);
}

void TfrmOptions::FormShow() {
  const TIniFile ini(settings_.SettingsPath);
  Edit12->setText(U(ini.ReadString("IniParas", "DefaultPath", DefaultSaveFolder())));
  Edit10->setText(QString::number(ini.ReadInteger("IniParas", "DefaultZoom", 13)));
  Edit2->setText(QString::number(ini.ReadInteger("IniParas", "DefaultThreadCount", 3)));
  Edit1->setText(QString::number(ini.ReadInteger("IniParas", "SleepSeconds", 0)));
  CheckBoxUseProxy->setChecked(ini.ReadInteger("Proxy", "UseProxy", 0) == 1);
  EditProxyServer->setText(U(ini.ReadString("Proxy", "ProxyServer", "")));
  EditProxyPort->setText(U(ini.ReadString("Proxy", "ProxyPort", "")));
  EditProxyUsername->setText(U(ini.ReadString("Proxy", "ProxyUsername", "")));
  EditProxyPassword->setText(U(ini.ReadString("Proxy", "ProxyPassword", "")));
}

void TfrmOptions::Button1Click() {
  // Key by key, in this order: a pause that is no number stops the writes after the first
  // three keys and leaves the dialog open with the user's entries.
  TIniFile ini(settings_.SettingsPath, FileAccess::OwnerOnly);
  ini.WriteString("IniParas", "DefaultPath", S(Edit12->text()));
  ini.WriteInteger("IniParas", "DefaultZoom", StrToInt(S(Edit10->text())));
  ini.WriteInteger("IniParas", "DefaultThreadCount", StrToInt(S(Edit2->text())));
  ini.WriteInteger("IniParas", "SleepSeconds", StrToInt(S(Edit1->text())));
  ini.WriteInteger("Proxy", "UseProxy", CheckBoxUseProxy->isChecked() ? 1 : 0);
  ini.WriteString("Proxy", "ProxyServer", S(EditProxyServer->text()));
  ini.WriteString("Proxy", "ProxyPort", S(EditProxyPort->text()));
  ini.WriteString("Proxy", "ProxyUsername", S(EditProxyUsername->text()));
  ini.WriteString("Proxy", "ProxyPassword", S(EditProxyPassword->text()));
  accept();
}

void TfrmOptions::Button2Click() { reject(); }

void TfrmOptions::Button3Click() {
  const QString folder = seam_.ChooseFolder(this, QString::fromUtf8("選取儲存路徑"));
  if (!folder.isEmpty()) Edit12->setText(folder);
}

}  // namespace quorvane
