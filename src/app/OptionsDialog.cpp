#include "app/OptionsDialog.h"

#include "ui/QtText.h"
#include "ui/FormControls.h"
#include "ui/UiSeam.h"
#include "ui/UpDownArrows.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "settings/TileSource.h"
#include "platform/Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <algorithm>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvane {

namespace {

// An edit with its arrows beside it, as the form pairs them.
UpDownArrows* MakeArrows(QLineEdit* edit, int min, int max) {
  auto* u = new UpDownArrows(edit, min, max, edit->parentWidget());
  u->setGeometry(edit->x() + edit->width(), edit->y(), 16, edit->height());
  return u;
}

}  // namespace

OptionsDialog::OptionsDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QTr("OptionsDialog", "選項"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(497, 563);

  defaultsPanel_ = new QFrame(this);
  defaultsPanel_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  defaultsPanel_->setGeometry(8, 8, 481, 169);
  defaultFolderLabel_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "預設儲存檔案路徑 :"), 8, 16);
  // Four pixels right of the other fields: the Ming font's label would reach under it.
  defaultFolderEdit_ = MakeEdit(defaultsPanel_, "", 126, 11, 301);
  chooseFolderButton_ = MakeButton(defaultsPanel_, "...", 432, 8, 33, 25);
  defaultZoomLabel_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "預設縮放層級:"), 8, 48);
  defaultZoomEdit_ = MakeEdit(defaultsPanel_, "", 122, 48, 94);
  defaultZoomEdit_->setText("13");
  defaultZoomEdit_->setReadOnly(true);
  defaultZoomArrows_ = MakeArrows(defaultZoomEdit_, 1, 25);
  defaultThreadCountLabel_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "預設執行緒數:"), 8, 80);
  defaultThreadCountEdit_ = MakeEdit(defaultsPanel_, "", 122, 82, 94);
  defaultThreadCountEdit_->setText("1");
  defaultThreadCountEdit_->setReadOnly(true);
  defaultThreadCountArrows_ = MakeArrows(defaultThreadCountEdit_, 1, 64);
  sleepLabel_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "休眠:"), 8, 120);
  sleepUnitLabel_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "(秒)"), 240, 120);
  sleepSecondsEdit_ = MakeEdit(defaultsPanel_, "", 122, 120, 94);
  sleepSecondsEdit_->setText("0");
  sleepSecondsArrows_ = MakeArrows(sleepSecondsEdit_, 0, 600);
  // Below the pause, inside the panel, so no other control moves. The programs choose their
  // texts when they start.
  languageLabel_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "介面語言:"), 8, 146);
  languageCombo_ = new QComboBox(defaultsPanel_);
  languageCombo_->setGeometry(122, 143, 110, 22);
  languageCombo_->addItem(QTr("OptionsDialog", "依系統語言"), QString());
  languageCombo_->addItem(QTr("OptionsDialog", "繁體中文"), QStringLiteral("zh_TW"));
  languageCombo_->addItem(QStringLiteral("English"), QStringLiteral("en"));
  languageNote_ = MakeLabel(defaultsPanel_, QTr("OptionsDialog", "(下次啟動時生效)"), 240, 146);

  proxyBox_ = new QGroupBox(QTr("OptionsDialog", "代理設定"), this);
  proxyBox_->setGeometry(8, 192, 481, 177);
  useProxyCheck_ = new QCheckBox(QTr("OptionsDialog", "使用代理伺服器"), proxyBox_);
  useProxyCheck_->move(16, 24);
  useProxyCheck_->adjustSize();
  proxyServerLabel_ = MakeLabel(proxyBox_, QTr("OptionsDialog", "代理伺服器名 (IP)"), 16, 53);
  proxyServerEdit_ = MakeEdit(proxyBox_, "", 138, 53, 159);
  proxyPortLabel_ = MakeLabel(proxyBox_, QTr("OptionsDialog", "代理埠"), 16, 83);
  proxyPortEdit_ = MakeEdit(proxyBox_, "", 138, 82, 159);
  proxyUsernameLabel_ = MakeLabel(proxyBox_, QTr("OptionsDialog", "代理使用者名"), 16, 113);
  proxyUsernameEdit_ = MakeEdit(proxyBox_, "", 138, 111, 159);
  proxyPasswordLabel_ = MakeLabel(proxyBox_, QTr("OptionsDialog", "代理密碼"), 16, 144);
  proxyPasswordEdit_ = MakeEdit(proxyBox_, "", 138, 144, 159);
  // A password is not for the eyes of whoever stands behind the user.
  proxyPasswordEdit_->setEchoMode(QLineEdit::Password);

  // What every source is checked against: HTTPS servers with a private CA need it.
  sourceBox_ = new QGroupBox(QTr("OptionsDialog", "圖源"), this);
  sourceBox_->setGeometry(8, 376, 481, 57);
  MakeLabel(sourceBox_, QTr("OptionsDialog", "CA 檔案:"), 16, 26);
  caFileEdit_ = MakeEdit(sourceBox_, "", 138, 24, 289);
  chooseCaFileButton_ = MakeButton(sourceBox_, "...", 432, 22, 33, 25);

  // A tile another project of the folder already fetched from the same source is taken
  // from there instead of asked for again, unless older than the days given.
  shareBox_ = new QGroupBox(QTr("OptionsDialog", "其他專案的圖塊"), this);
  shareBox_->setGeometry(8, 440, 481, 81);
  shareTilesCheck_ = new QCheckBox(QTr("OptionsDialog", "從同一資料夾的其他專案取得相同的圖塊"), shareBox_);
  shareTilesCheck_->move(16, 24);
  shareTilesCheck_->adjustSize();
  shareAgeLabel_ = MakeLabel(shareBox_, QTr("OptionsDialog", "不取超過"), 36, 54);
  shareAgeEdit_ = MakeEdit(shareBox_, "", 138, 52, 59);
  shareAgeEdit_->setText(QString::number(kShareMaxAgeDays));
  shareAgeArrows_ = MakeArrows(shareAgeEdit_, 0, 3650);
  shareAgeUnitLabel_ = MakeLabel(shareBox_, QTr("OptionsDialog", "天前取得的圖塊 (0: 不限)"), 222, 54);
  connect(shareTilesCheck_, &QCheckBox::toggled, this, [this] { EnableShareAge(); });

  okButton_ = MakeButton(this, QTr("OptionsDialog", "確定"), 312, 528, 75, 25);
  okButton_->setDefault(true);
  cancelButton_ = MakeButton(this, QTr("OptionsDialog", "取消"), 400, 528, 75, 25);

  connect(okButton_, &QPushButton::clicked, this, [this] { Guard([this] { saveAndClose(); }); });
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  connect(chooseFolderButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { chooseFolder(); }); });
  connect(chooseCaFileButton_, &QPushButton::clicked, this,
          [this] { Guard([this] { chooseCaFile(); }); });
}

void OptionsDialog::EnableShareAge() {
  const bool on = shareTilesCheck_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(shareAgeLabel_), static_cast<QWidget*>(shareAgeEdit_),
                     static_cast<QWidget*>(shareAgeArrows_), static_cast<QWidget*>(shareAgeUnitLabel_)})
    w->setEnabled(on);
}

void OptionsDialog::Guard(const std::function<void()>& handler) {
  // Nothing may escape into the dialog's event loop.
  try {
    handler();
  } catch (const std::exception& e) {
    seam_.ShowError(this, U(e.what()));
  } catch (...) {
    seam_.ShowError(this, QString());
  }
}

void OptionsDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) Guard([this] { loadSettingsFile(); });
}

void OptionsDialog::keyPressEvent(QKeyEvent* e) {
  // No button answers Esc here: edits are left only through OK, Cancel or the title bar.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) return;
  QDialog::keyPressEvent(e);
}

void OptionsDialog::loadSettingsFile() {
  const TIniFile ini(settings_.SettingsPath);
  defaultFolderEdit_->setText(U(ini.ReadString("IniParas", "DefaultPath", DefaultSaveFolder())));
  defaultZoomEdit_->setText(QString::number(ini.ReadInteger("IniParas", "DefaultZoom", 13)));
  defaultThreadCountEdit_->setText(
      QString::number(ini.ReadInteger("IniParas", "DefaultThreadCount", 3)));
  sleepSecondsEdit_->setText(QString::number(ini.ReadInteger("IniParas", "SleepSeconds", 0)));
  useProxyCheck_->setChecked(ini.ReadInteger("Proxy", "UseProxy", 0) == 1);
  proxyServerEdit_->setText(U(ini.ReadString("Proxy", "ProxyServer", "")));
  proxyPortEdit_->setText(U(ini.ReadString("Proxy", "ProxyPort", "")));
  proxyUsernameEdit_->setText(U(ini.ReadString("Proxy", "ProxyUsername", "")));
  proxyPasswordEdit_->setText(U(ini.ReadString("Proxy", "ProxyPassword", "")));
  loadedCaFile_ = U(ini.ReadString("IniParas", "CaFile", ""));
  caFileEdit_->setText(loadedCaFile_);
  // Read as the programs read it at their start (a value they do not know follows the desktop).
  const QString written = U(ini.ReadString("IniParas", "Language", "")).trimmed().toLower();
  loadedLanguage_ = written == "en" || written.startsWith("en_") ? 2 : written.startsWith("zh") ? 1 : 0;
  languageCombo_->setCurrentIndex(loadedLanguage_);
  loadedShare_ = ini.ReadInteger("IniParas", "ShareTiles", 1) != 0;
  loadedShareAge_ = QString::number(std::max(0, ini.ReadInteger("IniParas", "ShareMaxAgeDays", kShareMaxAgeDays)));
  shareTilesCheck_->setChecked(loadedShare_);
  shareAgeEdit_->setText(loadedShareAge_);
  EnableShareAge();  // setChecked says nothing when the box was already so
}

void OptionsDialog::saveAndClose() {
  // A CA file that cannot serve is refused before any key is written.
  const std::string caFile = S(caFileEdit_->text().trimmed());
  if (!caFile.empty())
    if (const auto problem = CaFileProblem(caFile)) {
      seam_.ShowMessage(this, U(*problem));
      caFileEdit_->setFocus();
      return;
    }
  // Days that are no number are refused before any key is written.
  const bool ageChanged = shareAgeEdit_->text().trimmed() != loadedShareAge_;
  const int shareAge = ageChanged ? std::max(0, StrToInt(S(shareAgeEdit_->text().trimmed()))) : 0;
  // Key by key, in this order: a pause that is no number stops the writes after the first
  // three keys and leaves the dialog open with the user's entries.
  TIniFile ini(settings_.SettingsPath, FileAccess::OwnerOnly, LinkRule::Follow);
  ini.WriteString("IniParas", "DefaultPath", S(defaultFolderEdit_->text()));
  ini.WriteInteger("IniParas", "DefaultZoom", StrToInt(S(defaultZoomEdit_->text())));
  ini.WriteInteger("IniParas", "DefaultThreadCount",
                   StrToInt(S(defaultThreadCountEdit_->text())));
  ini.WriteInteger("IniParas", "SleepSeconds", StrToInt(S(sleepSecondsEdit_->text())));
  ini.WriteInteger("Proxy", "UseProxy", useProxyCheck_->isChecked() ? 1 : 0);
  ini.WriteString("Proxy", "ProxyServer", S(proxyServerEdit_->text()));
  ini.WriteString("Proxy", "ProxyPort", S(proxyPortEdit_->text()));
  ini.WriteString("Proxy", "ProxyUsername", S(proxyUsernameEdit_->text()));
  ini.WriteString("Proxy", "ProxyPassword", S(proxyPasswordEdit_->text()));
  // Written only when changed: a file without the key keeps going without it.
  if (U(caFile) != loadedCaFile_) ini.WriteString("IniParas", "CaFile", caFile);
  if (shareTilesCheck_->isChecked() != loadedShare_)
    ini.WriteInteger("IniParas", "ShareTiles", shareTilesCheck_->isChecked() ? 1 : 0);
  if (ageChanged) ini.WriteInteger("IniParas", "ShareMaxAgeDays", shareAge);
  // Written only when another language is chosen: a file never set keeps going without it.
  if (languageCombo_->currentIndex() != loadedLanguage_)
    ini.WriteString("IniParas", "Language", S(languageCombo_->currentData().toString()));
  accept();
}

void OptionsDialog::chooseCaFile() {
  const QString file = seam_.ChooseOpenFile(this, QTr("OptionsDialog", "選取 CA 憑證檔案"),
                                            QTr("OptionsDialog", "PEM 憑證(*.pem *.crt);;所有檔案(*)"),
                                            caFileEdit_->text());
  if (!file.isEmpty()) caFileEdit_->setText(file);
}

void OptionsDialog::chooseFolder() {
  const QString folder = seam_.ChooseFolder(this, QTr("OptionsDialog", "選取儲存路徑"), defaultFolderEdit_->text());
  if (!folder.isEmpty()) defaultFolderEdit_->setText(folder);
}

}  // namespace quorvane
