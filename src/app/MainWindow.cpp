#include "app/MainWindow.h"

#include "app/AppInfo.h"
#include "app/FormControls.h"
#include "app/AboutDialog.h"
#include "app/OptionsDialog.h"
#include "tools/ConvertDialog.h"
#include "tools/SingleDialog.h"
#include "app/UiSeam.h"
#include "app/UpDown.h"
#include "job/ProjectFile.h"
#include "platform/Convert.h"
#include "platform/Paths.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace quorvane {

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The log window shows the newest lines; the log file keeps them all.
constexpr int kMemoMaxLines = 50000;

}  // namespace

TForm1::TForm1(UiSeam& seam, std::string programFolder)
    : seam_(seam), programFolder_(std::move(programFolder)) {
  setWindowTitle(kMainCaption);
  setWindowIcon(QIcon(U(programFolder_ + "icons/quorvane.png")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(FormFont("細明體", 13));
  BuildControls();
  BuildMenu();
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  controller_ = std::make_unique<JobController>(AppSettings_, *this);
  logTimer_ = new QTimer(this);
  logTimer_->setInterval(100);
  connect(logTimer_, &QTimer::timeout, this, [this] { SyncLog(); });
  logTimer_->start();
  SyncLog();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(496, 256 + 149);
  setCentralWidget(client);

  Panel1 = new QWidget(client);
  Panel1->setGeometry(0, 0, 496, 256);
  Label16 = MakeLabel(Panel1, "專案名稱:", 16, 18);
  Edit11 = MakeEdit(Panel1, "NewProject.vexa", 107, 18, 174, 21);
  Button2 = MakeButton(Panel1, "開啟舊檔專案 ...", 360, 16, 123, 25);

  GroupBox4 = new QGroupBox(Panel1);
  GroupBox4->setGeometry(13, 48, 473, 145);
  Label1 = MakeLabel(GroupBox4, "左經度:", 8, 16);
  Edit1 = MakeEdit(GroupBox4, "", 99, 16, 106, 21);
  Label2 = MakeLabel(GroupBox4, "右經度:", 247, 16);
  Edit3 = MakeEdit(GroupBox4, "", 345, 16, 106, 21);
  Label3 = MakeLabel(GroupBox4, "上緯度:", 8, 45);
  Edit2 = MakeEdit(GroupBox4, "", 99, 45, 106, 21);
  Label4 = MakeLabel(GroupBox4, "下緯度:", 247, 45);
  Edit4 = MakeEdit(GroupBox4, "", 345, 45, 106, 21);
  Label5 = MakeLabel(GroupBox4, "縮放:", 8, 74);
  Edit5 = MakeEdit(GroupBox4, "13", 99, 74, 94, 21);
  Edit5->setReadOnly(true);
  UpDown1 = new TUpDown(Edit5, 1, 19, GroupBox4);
  UpDown1->setGeometry(99 + 94, 74, 16, 21);
  Label11 = MakeLabel(GroupBox4, "執行緒數:", 248, 72);
  Edit10 = MakeEdit(GroupBox4, "1", 345, 72, 94, 21);
  Edit10->setReadOnly(true);
  UpDown2 = new TUpDown(Edit10, 1, 64, GroupBox4);
  UpDown2->setGeometry(345 + 94, 72, 16, 21);
  Label6 = MakeLabel(GroupBox4, "儲存檔案路徑:", 8, 106);
  Edit6 = MakeEdit(GroupBox4, "", 99, 106, 302, 21);
  Button1 = MakeButton(GroupBox4, "...", 411, 106, 38, 25);
  Button1->setToolTip(QString::fromUtf8("點擊選取路徑"));

  QPalette green;
  green.setColor(QPalette::WindowText, Qt::darkGreen);
  Label14 = MakeLabel(Panel1, "MinxyMaxxy", 16, 208);
  Label15 = MakeLabel(Panel1, "totaoimages", 15, 229);
  for (QLabel* l : {Label14, Label15}) {
    l->setFont(FormFont("Tahoma", 11));
    l->setPalette(green);
    l->setMinimumWidth(330);
  }
  BitBtn1 = MakeButton(Panel1, kDownloadCaption, 360, 204, 121, 33);

  Memo1 = new QPlainTextEdit(client);
  Memo1->setGeometry(0, 256, 496, 149);
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setMaximumBlockCount(kMemoMaxLines);
  Memo1->setFont(FormFont("Tahoma", 13));
  QPalette memoText = Memo1->palette();
  memoText.setColor(QPalette::Text, Qt::darkGreen);
  Memo1->setPalette(memoText);

  StatusBar1Text = new QLabel(QString::fromUtf8(kStatusText));
  statusBar()->addWidget(StatusBar1Text, 1);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->setFixedHeight(19);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { Guard([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Guard([this] { LoadParametersfromprojectfilel1Click(); }); });
}

void TForm1::BuildMenu() {
  const auto item = [this](QMenu* menu, const char* caption, void (TForm1::*handler)(),
                           QKeySequence keys = {}) {
    QAction* a = menu->addAction(MenuText(caption));
    a->setShortcut(keys);
    connect(a, &QAction::triggered, this, [this, handler] { Guard([=, this] { (this->*handler)(); }); });
    return a;
  };
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QString::fromUtf8("檔案(&F)"));
  Openproject1 = item(file, "開啟舊檔專案...&", &TForm1::LoadParametersfromprojectfilel1Click,
                      QKeySequence(Qt::CTRL | Qt::Key_O));
  file->addSeparator();
  Exit1 = item(file, "結束&", &TForm1::Exit1Click);
  QMenu* options = bar->addMenu(QString::fromUtf8("選項(&O)"));
  Options2 = item(options, "選項...&", &TForm1::Options2Click);
  QMenu* tools = bar->addMenu(QString::fromUtf8("工具(&T)"));
  Convert1 = item(tools, "轉換 \"度,分,秒\"  為 \"度\"...&",
                  &TForm1::ConvertLongitudeorLatitudetodegreen1Click);
  tools->addSeparator();
  Viewlognow1 = item(tools, "現在檢視日誌&", &TForm1::Viewlognow1Click, QKeySequence(Qt::Key_F12));
  tools->addSeparator();
  Mapviewer1 = item(tools, "衛星圖片檢視器&", &TForm1::Mapviewer1Click);
  tools->addSeparator();
  CombineImages1 = item(tools, "合併圖像...&", &TForm1::CombineImages1Click);
  tools->addSeparator();
  Downloadsingleimage1 = item(tools, "下載單個圖片...&", &TForm1::Downloadsingleimage1Click);
  QMenu* help = bar->addMenu(QString::fromUtf8("說明(&H)"));
  Usermanual1 = item(help, "使用者手冊&", &TForm1::Usermanual1Click);
  Homepage1 = item(help, "首頁&", &TForm1::Homepage1Click);
  help->addSeparator();
  About1 = item(help, "關於...&", &TForm1::About1Click);
}

void TForm1::SetDialogs(TfrmAbout* about, TfrmConvert* convert, TfrmOptions* options,
                        TfrmSingle* single) {
  frmAbout_ = about;
  frmConvert_ = convert;
  frmOptions_ = options;
  frmSingle_ = single;
}

void TForm1::Guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("");
  }
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (shown_) return;  // the show handler runs once, at start-up
  shown_ = true;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  Guard([this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent* e) {
  // Closing asks nothing and saves nothing; running workers end with the process.
  e->accept();
  QApplication::quit();
}

void TForm1::FormShow() {
  ProgramFolder_ = programFolder_;
  AppSettings_.HomePageUrl = kHomePageUrl;
  AppSettings_.SettingsPath = SettingsFilePath(ProgramFolder_);
  AppSettings_.HelpPath = ProgramFolder_ + "help/help.html";
  AppSettings_.MailtoUrl = kMailtoUrl;
  Label14->setText("");
  Label15->setText("");
  LoadStartupSettings(AppSettings_);
  Edit6->setText(U(AppSettings_.DefaultPath));
  Edit5->setText(QString::number(AppSettings_.DefaultZoom));
  Edit10->setText(QString::number(AppSettings_.DefaultThreadCount));
}

void TForm1::BitBtn1Click() {
  controller_->Press();
  SyncLog();
}

void TForm1::Button1Click() {
  const QString folder = seam_.ChooseFolder(this, QString::fromUtf8("選取儲存路徑"));
  if (!folder.isEmpty()) Edit6->setText(folder);
}

void TForm1::LoadParametersfromprojectfilel1Click() {
  const QString path =
      seam_.ChooseOpenFile(this, QString::fromUtf8("開啟工程檔案:"),
                           QString::fromUtf8("VEXA 工程(*.vexa)"), U(AppSettings_.DefaultPath));
  if (path.isEmpty()) return;
  const JobFields f =
      ReadProjectFields(S(path), AppSettings_.DefaultZoom, AppSettings_.DefaultThreadCount);
  Edit1->setText(U(f.Left));
  Edit3->setText(U(f.Right));
  Edit2->setText(U(f.Top));
  Edit4->setText(U(f.Bottom));
  Edit5->setText(U(f.Zoom));
  Edit10->setText(U(f.Threads));
  Edit6->setText(U(f.Folder));
  Edit11->setText(U(f.Project));
}

void TForm1::Exit1Click() { QApplication::quit(); }

void TForm1::Options2Click() { frmOptions_->exec(); }

void TForm1::About1Click() { frmAbout_->exec(); }

void TForm1::ConvertLongitudeorLatitudetodegreen1Click() {
  frmConvert_->show();
  frmConvert_->raise();
}

void TForm1::Downloadsingleimage1Click() {
  frmSingle_->show();
  frmSingle_->raise();
}

void TForm1::Viewlognow1Click() {
  const std::string path = controller_->LogFilePath();
  if (!path.empty() && FileExists(path)) seam_.Open(U(path));
  else ShowMessage("現在沒有日志檔案.    ");
}

void TForm1::Mapviewer1Click() { seam_.StartProgram(U(ProgramFolder_ + "mapviewer")); }

void TForm1::CombineImages1Click() { seam_.StartProgram(U(ProgramFolder_ + "combine")); }

void TForm1::Usermanual1Click() { seam_.Open(U(AppSettings_.HelpPath)); }

void TForm1::Homepage1Click() { seam_.Open(U(AppSettings_.HomePageUrl)); }

JobFields TForm1::Fields() const {
  return {S(Edit1->text()), S(Edit3->text()), S(Edit2->text()),  S(Edit4->text()),
          S(Edit5->text()), S(Edit10->text()), S(Edit6->text()), S(Edit11->text())};
}

void TForm1::ShowMessage(const std::string& text) {
  SyncLog();
  seam_.ShowMessage(this, U(text));
}

void TForm1::ShowError(const std::string& message) { seam_.ShowError(this, U(message)); }

void TForm1::StateChanged() {
  BitBtn1->setText(U(controller_->Caption()));
  if (controller_->state() == JobController::State::Running) {
    Label14->setText(U(controller_->RangeText()));
    Label15->setText(U(controller_->CountText()));
    Label14->adjustSize();
    Label15->adjustSize();
  }
  SyncLog();
}

void TForm1::SyncLog() {
  const JobLog& log = controller_->Log();
  if (log.Generation() != shownGeneration_) {
    Memo1->clear();
    shownGeneration_ = log.Generation();
    shownBytes_ = 0;
  }
  const std::string& text = log.Text();
  if (text.size() <= shownBytes_) return;
  // Lines beyond what the window keeps are not laid out at all: a resumed log of a million
  // lines shows its tail at once.
  size_t from = shownBytes_;
  size_t lines = 0;
  for (size_t end = text.size() - 2; end > from; --end) {
    if (text[end] == '\n' && ++lines == size_t(kMemoMaxLines)) {
      from = end + 1;
      break;
    }
  }
  // The new lines, each ended by CR LF; the widget wants them joined by LF.
  QString chunk = QString::fromUtf8(text.data() + from, qsizetype(text.size() - from - 2));
  chunk.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Memo1->appendPlainText(chunk);
  shownBytes_ = text.size();
}

}  // namespace quorvane
