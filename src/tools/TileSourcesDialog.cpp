/*
 * Edits the user's list of tile sources, kept in sources_, whose index matches the list widget's
 * row. Reload reads the file and keeps a copy in saved_, so nothing is written until the two
 * differ. Showing the selected entry fills the fields under the filling_ guard, and every field
 * signal runs TakeFields, which writes the fields back into that entry. Saves happen on close, on
 * remove, after an add from an address, and before choosing. chosen_ and chosenEdited_ track the
 * entry the settings use, so that edits to it reach the settings when the list is saved. A test
 * fetches one tile in the background and shows it as a preview.
 */
#include "tools/TileSourcesDialog.h"

#include "tools/SourceFromAddressDialog.h"
#include "ui/QtText.h"

#include "platform/Errors.h"
#include "settings/TileSource.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"
#include "ui/UiSeam.h"
#include "workers/FetchTile.h"
#include "workers/TransportWatch.h"
#include "platform/Texts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

// The entry as jobs would ask it, with the settings' CA file.
TileSource SourceFor(const NamedTileSource& n, const AppSettings& settings) {
  // Matrix ids that do not parse become an empty map; the problem then shows in TileSourceProblem,
  // not here.
  const Result<MatrixIds> matrices = ParseMatrixIds(n.MatrixIds);
  // Positional initialization, so the order must follow the members of TileSource.
  return {n.Address,     SplitSubdomains(n.Subdomains), n.UserAgent, n.Referer, settings.CaFile,
          n.RequestRate, n.MaxZoom,                     matrices ? *matrices : MatrixIds{},
          n.MinZoom,     n.Grid};
}

// The settings would ask this entry otherwise than they do now.
bool DiffersFromSettings(const NamedTileSource& n, const AppSettings& s) {
  // The entry is applied to a copy, and only the nine fields below are compared; name, format and
  // note are not among them.
  AppSettings as = s;
  UseTileSource(as, n);
  return as.SV != s.SV || as.Subdomains != s.Subdomains || as.UserAgent != s.UserAgent ||
         as.Referer != s.Referer || as.RequestRate != s.RequestRate || as.MaxZoom != s.MaxZoom ||
         as.MatrixIds != s.MatrixIds || as.MinZoom != s.MinZoom || as.Grid != s.Grid;
}

// A name or note as stored, shown in the interface's language (the built-in sources' own).
QString Shown(const std::string& stored) { return QTr("TileSourceList", stored.c_str()); }
// What a field shown so keeps: the stored text while the shown one is not edited.
std::string Kept(const QString& field, const std::string& stored) {
  // Keeps a built-in source's stored text unless the user changed what is shown. If stored "X"
  // shows translated as "Y", an untouched field "Y" keeps "X", while "Y2" is stored as "Y2".
  return field == Shown(stored) ? stored : S(field);
}

// A damaged source is listed marked, and stays so until it is edited.
QString ItemText(const NamedTileSource& s) {
  return s.Problem.empty() ? Shown(s.Name) : QTr("TileSourcesDialog", "[無法使用] %1").arg(Shown(s.Name));
}

}  // namespace

TileSourcesDialog::TileSourcesDialog(UiSeam& seam, AppSettings& settings,
                                     std::function<Place()> place, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings), place_(std::move(place)) {
  setWindowTitle(QTr("TileSourcesDialog", "圖源"));
  sourceList_ = new QListWidget(this);
  sourceList_->setMinimumWidth(200);

  auto* fields = new QFormLayout;
  auto line = [&](const QString& caption, QLineEdit*& edit) {
    edit = new QLineEdit(this);
    edit->setMinimumWidth(360);
    fields->addRow(caption, edit);
    // Every keystroke in a field is written into the selected entry at once.
    connect(edit, &QLineEdit::textChanged, this, [this] { TakeFields(); });
  };
  line(QTr("TileSourcesDialog", "名稱:"), nameEdit_);
  line(QTr("TileSourcesDialog", "地址:"), addressEdit_);
  addressEdit_->setToolTip(QTr("TileSourcesDialog", 
      "{z} 縮放, {x} 列, {y} 自北起的行, {-y} 自南起的行, {q} 四叉樹數字鍵, {k} 字母鍵, {s} 子網域,\n"
      "{z+1}/{z-1} 縮放加減, {m} 矩陣識別碼, {bbox} EPSG:3857 四邊, {bbox4326} 經緯度四邊"));
  line(QTr("TileSourcesDialog", "子網域:"), subdomainsEdit_);
  subdomainsEdit_->setPlaceholderText("a,b,c");
  line("User-Agent:", userAgentEdit_);
  line("Referer:", refererEdit_);
  formatCombo_ = new QComboBox(this);
  formatCombo_->addItems({"jpg", "png"});
  fields->addRow(QTr("TileSourcesDialog", "圖片格式:"), formatCombo_);
  connect(formatCombo_, &QComboBox::currentTextChanged, this, [this] { TakeFields(); });
  maxZoomSpin_ = new QSpinBox(this);
  // The spin box cannot hold a zoom outside the grid's range.
  maxZoomSpin_->setRange(kMinGridZoom, kMaxGridZoom);
  fields->addRow(QTr("TileSourcesDialog", "最大縮放:"), maxZoomSpin_);
  connect(maxZoomSpin_, &QSpinBox::valueChanged, this, [this] { TakeFields(); });
  // The grid comes from the service's description (or sources.ini): shown, not edited here.
  gridLabel_ = new QLabel(this);
  gridLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fields->addRow(QTr("TileSourcesDialog", "格網:"), gridLabel_);
  line(QTr("TileSourcesDialog", "每秒請求數:"), requestRateEdit_);
  requestRateEdit_->setPlaceholderText(QTr("TileSourcesDialog", "0 (不限)"));
  requestRateEdit_->setToolTip(QTr("TileSourcesDialog", "一個下載工作的所有線程合計每秒最多發出的請求數"));
  line(QTr("TileSourcesDialog", "備註:"), noteEdit_);
  noteEdit_->setPlaceholderText(QTr("TileSourcesDialog", "例如服務條款: 使用前請先閱讀"));

  auto* buttons = new QHBoxLayout;
  auto button = [&](const QString& caption, void (TileSourcesDialog::*handler)()) {
    auto* b = new QPushButton(caption, this);
    b->setAutoDefault(false);
    buttons->addWidget(b);
    // Each button calls its handler through a member-function pointer bound to this dialog.
    connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  addButton_ = button(QTr("TileSourcesDialog", "新增"), &TileSourcesDialog::addSource);
  fromAddressButton_ = button(QTr("TileSourcesDialog", "從網址新增..."), &TileSourcesDialog::addFromAddress);
  removeButton_ = button(QTr("TileSourcesDialog", "刪除"), &TileSourcesDialog::removeSource);
  testButton_ = button(QTr("TileSourcesDialog", "測試"), &TileSourcesDialog::testSource);
  chooseButton_ = button(QTr("TileSourcesDialog", "選用"), &TileSourcesDialog::chooseSource);

  testResultLabel_ = new QLabel(this);
  testResultLabel_->setWordWrap(true);
  testResultLabel_->setTextFormat(Qt::PlainText);  // a server's words
  testResultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  previewLabel_ = new QLabel(this);
  previewLabel_->setFixedSize(256, 256);
  previewLabel_->setFrameShape(QFrame::StyledPanel);

  auto* right = new QVBoxLayout;
  right->addLayout(fields);
  right->addLayout(buttons);
  right->addWidget(testResultLabel_);
  right->addWidget(previewLabel_);
  auto* all = new QHBoxLayout(this);
  all->addWidget(sourceList_);
  all->addLayout(right);

  connect(sourceList_, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
}

// The test is abandoned, not waited for; its task holds no part of the dialog.
TileSourcesDialog::~TileSourcesDialog() { test_.Abandon(); }

void TileSourcesDialog::Reload() {
  const TileSourceListRead read = ReadTileSources(TileSourcesPath(settings_.SettingsPath));
  // sources_ and saved_ start equal, so closing without an edit writes nothing.
  sources_ = read.Sources;
  saved_ = sources_;
  keepOld_ = read.KeepOld;
  // Stops ShowSelected from running for each row added; the fields are filled once, when the
  // current row is set below.
  filling_ = true;
  sourceList_->clear();
  for (const NamedTileSource& s : sources_) sourceList_->addItem(ItemText(s));
  filling_ = false;
  // The source in use, where the list has it.
  const auto inUse = std::find_if(sources_.begin(), sources_.end(),
                                  [&](const NamedTileSource& s) { return s.Problem.empty() && s.Address == settings_.SV; });
  // Only an undamaged entry whose address equals the settings' SV counts as the one in use; with
  // none, the first row is selected.
  chosen_ = inUse == sources_.end() ? -1 : int(inUse - sources_.begin());
  chosenEdited_ = false;
  sourceList_->setCurrentRow(inUse == sources_.end() ? 0 : int(inUse - sources_.begin()));
  if (!read.Notice.empty()) seam_.ShowMessage(this, U(read.Notice));
}

NamedTileSource* TileSourcesDialog::Selected() {
  const int row = sourceList_->currentRow();
  return row >= 0 && size_t(row) < sources_.size() ? &sources_[size_t(row)] : nullptr;
}

void TileSourcesDialog::ShowSelected() {
  if (filling_) return;
  const NamedTileSource* s = Selected();
  filling_ = true;
  // With nothing selected, the fields show an empty entry's values and the grid label is cleared.
  const NamedTileSource none;
  const NamedTileSource& shown = s ? *s : none;
  nameEdit_->setText(Shown(shown.Name));
  addressEdit_->setText(U(shown.Address));
  subdomainsEdit_->setText(U(shown.Subdomains));
  userAgentEdit_->setText(U(shown.UserAgent));
  refererEdit_->setText(U(shown.Referer));
  formatCombo_->setCurrentText(U(shown.Format));
  maxZoomSpin_->setValue(shown.MaxZoom);
  requestRateEdit_->setText(U(shown.RequestRate));
  noteEdit_->setText(Shown(shown.Note));
  // Web Mercator, the grid of most sources, is named in the interface's language here.
  const QString grid = shown.Grid.IsWebMercator() ? QTr("TileSourcesDialog", "Web 麥卡托") : U(GridLabel(shown.Grid));
  gridLabel_->setText(s ? grid : QString());
  // Cleared only after every field is set; otherwise each setText would run TakeFields and write
  // half-filled values into the entry.
  filling_ = false;
  testResultLabel_->clear();
  previewLabel_->clear();
  if (s && !s->Problem.empty()) testResultLabel_->setText(QTr("TileSourcesDialog", "無法使用: %1").arg(U(s->Problem)));
}

void TileSourcesDialog::TakeFields() {
  NamedTileSource* s = Selected();
  // Signals fired while ShowSelected fills the fields, or with no row selected, change nothing.
  if (filling_ || !s) return;
  // Edited, a damaged source is one like any other: checked and written from its fields.
  s->Problem.clear();
  s->Section.clear();
  s->Name = Kept(nameEdit_->text(), s->Name);
  s->Address = S(addressEdit_->text());
  s->Subdomains = S(subdomainsEdit_->text());
  s->UserAgent = S(userAgentEdit_->text());
  s->Referer = S(refererEdit_->text());
  s->Format = S(formatCombo_->currentText());
  s->MaxZoom = maxZoomSpin_->value();
  s->RequestRate = S(requestRateEdit_->text().trimmed());
  s->Note = Kept(noteEdit_->text(), s->Note);
  // Marks the settings' entry as edited, so the next Save carries its new fields into the
  // settings.
  if (sourceList_->currentRow() == chosen_) chosenEdited_ = true;
  // The row text is refreshed, so a damaged entry loses its mark as soon as it is edited.
  if (QListWidgetItem* item = sourceList_->currentItem()) item->setText(ItemText(*s));
}

void TileSourcesDialog::Save() {
  // A damaged source not edited goes back as it was read.
  for (const NamedTileSource& s : sources_)
    if (s.Problem.empty() && (s.Name.empty() || s.Address.empty()))
      throw Exception(Tr("TileSourcesDialog", "每個圖源都要有名稱和地址."));
  for (const NamedTileSource& s : sources_)
    if (s.Problem.empty() && !ParseRequestRate(s.RequestRate))
      throw Exception(S(QTr("TileSourcesDialog", "%1: 每秒請求數必須是 0, 或 0.001 到 10000 之間的數字.").arg(U(s.Name))));
  WriteTileSources(TileSourcesPath(settings_.SettingsPath), sources_, keepOld_);
  // Only the first save after a read keeps the file as read; later saves write the whole list.
  keepOld_ = false;
  saved_ = sources_;
  // The chosen source edited: the next job and an open viewer ask it as it is now.
  if (!chosenEdited_ || chosen_ < 0 || size_t(chosen_) >= sources_.size()) return;
  const NamedTileSource& chosen = sources_[size_t(chosen_)];
  if (DiffersFromSettings(chosen, settings_)) {
    // The list is already written when this throws, so the settings stay unchanged and
    // chosenEdited_ stays true; the next save tries again.
    if (const auto problem = TileSourceProblem(SourceFor(chosen, settings_)))
      throw Exception(chosen.Name + ": " + *problem);
    ChooseTileSource(settings_, chosen);
  }
  chosenEdited_ = false;
}

bool TileSourcesDialog::SaveReporting() {
  // Nothing changed: the file stays as it is, byte for byte (a damaged one included).
  if (sources_ == saved_) return true;
  try {
    Save();
    return true;
  } catch (const Exception& e) {
    seam_.ShowMessage(this, U(e.Detailed()));
  } catch (const std::exception& e) {
    seam_.ShowMessage(this, U(e.what()));
  }
  return false;
}

void TileSourcesDialog::addSource() {
  NamedTileSource fresh;
  // The number is one past the count: with 3 entries it gives "新圖源 4".
  fresh.Name = "新圖源 " + std::to_string(sources_.size() + 1);  // written to the sources file as is
  fresh.Address = "https://";
  sources_.push_back(fresh);
  sourceList_->addItem(U(fresh.Name));
  // The new entry is not saved here; it is written on a later save, at the latest when the dialog
  // closes.
  sourceList_->setCurrentRow(int(sources_.size()) - 1);
  addressEdit_->setFocus();
}

void TileSourcesDialog::addFromAddress() {
  // At most one such dialog at a time; a second click brings the open one forward.
  if (fromAddressDialog_) {
    fromAddressDialog_->raise();
    return;
  }
  std::vector<std::string> names;
  // The names are taken when the dialog opens; entries added or renamed later are not among them.
  for (const NamedTileSource& s : sources_) names.push_back(s.Name);
  fromAddressDialog_ = new SourceFromAddressDialog(settings_, names, this);
  fromAddressDialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(fromAddressDialog_, &QDialog::finished, this, [this](int result) {
    // The pointer is cleared before the result is checked, so a later click opens a fresh dialog.
    SourceFromAddressDialog* dialog = fromAddressDialog_;
    fromAddressDialog_ = nullptr;
    if (result != QDialog::Accepted) return;
    // Made() is read here in the finished handler, and the list is saved at once.
    sources_.push_back(dialog->Made());
    sourceList_->addItem(ItemText(sources_.back()));
    sourceList_->setCurrentRow(int(sources_.size()) - 1);
    SaveReporting();
  });
  // open() shows the dialog window-modal, without blocking.
  fromAddressDialog_->open();
}

void TileSourcesDialog::removeSource() {
  const int row = sourceList_->currentRow();
  if (row < 0) return;
  // The list always keeps at least one entry.
  if (sources_.size() == 1) {
    seam_.ShowMessage(this, QTr("TileSourcesDialog", "至少要保留一個圖源."));
    return;
  }
  sources_.erase(sources_.begin() + row);
  // chosen_ follows the shifted rows: with chosen_ 3, removing row 1 makes it 2, and removing row
  // 3 itself clears it.
  if (row == chosen_) chosen_ = -1;
  else if (row < chosen_) --chosen_;
  // The list widget still has the removed row, and sources_ no longer does, so row-change signals
  // are muted while the item goes.
  filling_ = true;
  delete sourceList_->takeItem(row);
  filling_ = false;
  sourceList_->setCurrentRow(std::min(row, int(sources_.size()) - 1));
  // Called explicitly because the current row number may not change: removing row 1 of 3 leaves
  // row 1 current, and no signal fires.
  ShowSelected();
  SaveReporting();
}

bool TileSourcesDialog::RefuseDamaged(const NamedTileSource& s) {
  if (s.Problem.empty()) return false;
  seam_.ShowMessage(this, QTr("TileSourcesDialog", "無法使用: %1").arg(U(s.Problem)));
  return true;
}

void TileSourcesDialog::testSource() {
  const NamedTileSource* s = Selected();
  if (!s || test_.Active() || RefuseDamaged(*s)) return;
  const TileSource source = SourceFor(*s, settings_);
  previewLabel_->clear();
  if (const auto problem = TileSourceProblem(source)) {
    testResultLabel_->setText(U(*problem));
    return;
  }
  const Place place = place_ ? place_() : Place();
  // A zoom the source has: within its range, and one it names when it names its zooms.
  int zoom = std::clamp(std::clamp(place.Zoom, s->MinZoom, std::max(s->MinZoom, s->MaxZoom)), kMinGridZoom, kMaxGridZoom);
  // Only a zoom outside the named range is moved: with matrices {5, 6, 8}, zoom 10 becomes 8.
  if (!source.Matrices.empty() && !source.Matrices.count(zoom))
    zoom = std::clamp(zoom, source.Matrices.begin()->first, source.Matrices.rbegin()->first);
  const std::string url = source.Url(TileOfPlace(place.Longitude, place.Latitude, zoom));
  // The lambda holds its own share of the flag, so the flag outlives the client even after the
  // dialog is gone.
  const std::shared_ptr<const std::atomic<bool>> abort = test_.SharedCancelFlag();
  std::shared_ptr<THttpClient> client;
  try {
    // A client that cannot be made is reported before the button is disabled, so the button stays
    // usable.
    client = CreateTileClient(ProxyOf(settings_), source, abort.get());
  } catch (const Exception& e) {
    testResultLabel_->setText(QTr("TileSourcesDialog", "測試失敗: %1").arg(U(e.Message())));
    return;
  }
  testButton_->setEnabled(false);
  testResultLabel_->setText(QTr("TileSourcesDialog", "測試中: %1").arg(U(url)));
  test_.Start([client = std::move(client), abort, url]() mutable {
    TestResult r;
    r.url = url;
    try {
      client->Get(url, r.bytes);
    } catch (const EHttpError& e) {
      // No answer at all: the cause in the user's words, with its fix, as a job says it.
      r.failure = e.WhyNoAnswer() != NoAnswer::None
                      ? AddressHost(url) + " " + ShownNoAnswerText(e.WhyNoAnswer())
                      : e.Message();
    } catch (const std::exception& e) {
      r.failure = e.what();
    }
    client.reset();  // before the flag it watches can go
    return r;
  }, [this](const TestResult& r) { TestDone(r); });
}

void TileSourcesDialog::TestDone(const TestResult& r) {
  testButton_->setEnabled(true);
  if (!r.failure.empty()) {
    testResultLabel_->setText(QTr("TileSourcesDialog", "測試失敗: %1\n%2").arg(U(r.failure), U(r.url)));
    return;
  }
  // The received bytes count as a success only when QImage can decode them; otherwise the byte
  // count is shown.
  QImage picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(r.bytes.data()), qsizetype(r.bytes.size()))) {
    testResultLabel_->setText(QTr("TileSourcesDialog", "測試失敗: 收到的不是圖片 (%1 位元組)\n%2").arg(r.bytes.size()).arg(U(r.url)));
    return;
  }
  // Scaled to fit the 256×256 preview, keeping the aspect ratio.
  previewLabel_->setPixmap(QPixmap::fromImage(picture.scaled(256, 256, Qt::KeepAspectRatio)));
  testResultLabel_->setText(QTr("TileSourcesDialog", "測試成功: %1").arg(U(r.url)));
}

void TileSourcesDialog::AbandonTest() {
  if (!test_.Active()) return;
  // Abandon does not wait for the fetch, so the button is enabled again here.
  test_.Abandon();
  testButton_->setEnabled(true);
}

void TileSourcesDialog::chooseSource() {
  const NamedTileSource* s = Selected();
  if (!s || RefuseDamaged(*s)) return;
  if (const auto problem = TileSourceProblem(SourceFor(*s, settings_))) {
    seam_.ShowMessage(this, U(*problem));
    return;
  }
  // An empty hook asks nothing; a false answer stops the choice before anything is saved.
  if (BeforeChoose && !BeforeChoose(*s)) return;
  const int row = sourceList_->currentRow();
  // Another one takes its place: the old one's edits stay in the list only.
  if (row != chosen_) chosenEdited_ = false;
  // The list is saved first; if that fails, the settings keep their current source.
  if (!SaveReporting()) return;
  try {
    ChooseTileSource(settings_, *s);
    // chosen_ moves only when the settings took the source.
    chosen_ = row;
  } catch (const Exception& e) {
    seam_.ShowMessage(this, U(e.Detailed()));
    return;
  }
  seam_.ShowMessage(this, QTr("TileSourcesDialog", "下次下載使用圖源: %1").arg(Shown(s->Name)));
}

void TileSourcesDialog::done(int result) {
  AbandonTest();
  // A failed save shows its message, but the dialog still closes.
  SaveReporting();
  QDialog::done(result);
}

}  // namespace quorvane
