/*
 * Builds a tile source from the address of a service description, in three steps. First the
 * address is read in the background. Then the chosen layer's styles, formats, matrix sets and
 * coordinate systems fill the combos. Last, the current choice is turned into a source on every
 * change. The filling_ flag stops the combo signals while combos are being refilled, so each
 * refill ends with one explicit call down the chain ShowService → ShowLayer → ShowChoice. Only the
 * Add button's enabled state, set by ShowChoice, lets accept() build and keep the source. The
 * dialog works on its own copy of the settings.
 */
#include "tools/SourceFromAddressDialog.h"

#include "ui/QtText.h"
#include "capabilities/FetchDescription.h"
#include "settings/TileSource.h"
#include "platform/Texts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvane {

namespace {

// Gives the label shown for a service kind; a value outside the three listed cases falls out of
// the switch and gets an empty text.
const char* KindName(ServiceKind kind) {
  switch (kind) {
    case ServiceKind::Wmts: return "WMTS";
    case ServiceKind::Wms: return "WMS";
    case ServiceKind::TileJson: return "TileJSON";
  }
  return "";
}

}  // namespace

SourceFromAddressDialog::SourceFromAddressDialog(const AppSettings& settings, std::vector<std::string> takenNames,
                                                 QWidget* parent)
    : QDialog(parent), settings_(settings), takenNames_(std::move(takenNames)) {
  setWindowTitle(QTr("SourceFromAddressDialog", "從網址新增圖源"));
  addressEdit_ = new QLineEdit(this);
  addressEdit_->setMinimumWidth(460);
  addressEdit_->setPlaceholderText(QTr("SourceFromAddressDialog", "WMTS 或 WMS 的 GetCapabilities 網址, 或 TileJSON 網址"));
  readButton_ = new QPushButton(QTr("SourceFromAddressDialog", "讀取"), this);
  readButton_->setAutoDefault(false);
  auto* addressRow = new QHBoxLayout;
  addressRow->addWidget(addressEdit_);
  addressRow->addWidget(readButton_);

  auto* fields = new QFormLayout;
  fields->addRow(QTr("SourceFromAddressDialog", "網址:"), addressRow);
  const auto combo = [&](const QString& caption) {
    auto* c = new QComboBox(this);
    c->setMinimumWidth(300);
    fields->addRow(caption, c);
    return c;
  };
  layerCombo_ = combo(QTr("SourceFromAddressDialog", "圖層:"));
  styleCombo_ = combo(QTr("SourceFromAddressDialog", "樣式:"));
  formatCombo_ = combo(QTr("SourceFromAddressDialog", "圖片格式:"));
  matrixSetCombo_ = combo(QTr("SourceFromAddressDialog", "圖塊矩陣集:"));
  crsCombo_ = combo(QTr("SourceFromAddressDialog", "座標系統:"));
  nameEdit_ = new QLineEdit(this);
  fields->addRow(QTr("SourceFromAddressDialog", "名稱:"), nameEdit_);
  statusLabel_ = new QLabel(this);
  statusLabel_->setWordWrap(true);
  // Plain text, so markup in a service's reply or title is shown as it is and not rendered.
  statusLabel_->setTextFormat(Qt::PlainText);  // the service's own words
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusLabel_->setMinimumHeight(60);
  statusLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  addButton_ = box->addButton(QTr("SourceFromAddressDialog", "新增"), QDialogButtonBox::AcceptRole);
  addButton_->setEnabled(false);
  auto* all = new QVBoxLayout(this);
  all->addLayout(fields);
  all->addWidget(statusLabel_);
  all->addWidget(box);

  connect(readButton_, &QPushButton::clicked, this, [this] { readAddress(); });
  connect(addressEdit_, &QLineEdit::returnPressed, this, [this] { readAddress(); });
  connect(box, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(box, &QDialogButtonBox::rejected, this, [this] { reject(); });
  connect(layerCombo_, &QComboBox::currentIndexChanged, this, [this] { ShowLayer(); });
  for (QComboBox* c : {styleCombo_, formatCombo_, matrixSetCombo_, crsCombo_})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { ShowChoice(); });
  connect(nameEdit_, &QLineEdit::textChanged, this, [this] { ShowChoice(); });
  ShowService();
}

void SourceFromAddressDialog::readAddress() {
  const std::string address = S(addressEdit_->text().trimmed());
  // A second read while one runs is ignored, as is an address that is blank after trimming.
  if (address.empty() || reading_.Active()) return;
  // The old description and all combos are cleared before the read, so a failed read leaves
  // nothing from the previous service selectable.
  service_.reset();
  ShowService();
  statusLabel_->setText(QTr("SourceFromAddressDialog", "讀取中: %1").arg(U(address)));
  readButton_->setEnabled(false);
  // The description is asked for with the settings' source, minus its User-Agent and Referer
  // headers.
  TileSource asking = TileSourceOf(settings_);
  asking.UserAgent.clear();
  asking.Referer.clear();
  const ProxySettings proxy = ProxyOf(settings_);
  const std::atomic<bool>* cancel = &reading_.CancelFlag();
  // The background part captures only copies and the cancel flag held by reading_, nothing else of
  // the dialog; the second handler takes its outcome, and a failed read shows only the problem
  // text.
  reading_.Start(
      [address, asking, proxy, cancel] {
        ReadOutcome r;
        Result<ServiceDescription> read = FetchServiceDescription(address, asking, proxy, cancel);
        if (read) r.Service = std::move(*read);
        else r.Problem = read.error().Message;
        return r;
      },
      [this](const ReadOutcome& r) {
        readButton_->setEnabled(true);
        service_ = r.Service;
        ShowService();
        if (!r.Service) statusLabel_->setText(U(r.Problem));
      });
}

void SourceFromAddressDialog::ShowService() {
  // Set while the layer combo is refilled, so its index signals do not run ShowLayer once per
  // added item; ShowLayer is called once at the end instead.
  filling_ = true;
  layerCombo_->clear();
  if (service_)
    for (const ServiceLayer& l : service_->Layers)
      layerCombo_->addItem(U(l.Title.empty() || l.Title == l.Id ? l.Id : l.Id + " (" + l.Title + ")"));
  filling_ = false;
  // The service's own name is a good first name for the source, unless the list has it.
  if (service_ && nameEdit_->text().isEmpty()) {
    std::string name = service_->Title.empty() ? std::string(KindName(service_->Kind)) : service_->Title;
    // The suffix is rebuilt from the base each pass, not appended again: with "OSM" and "OSM 2"
    // taken, a service titled "OSM" is named "OSM 3".
    for (int n = 2; std::find(takenNames_.begin(), takenNames_.end(), name) != takenNames_.end(); ++n)
      name = (service_->Title.empty() ? std::string(KindName(service_->Kind)) : service_->Title) + " " + std::to_string(n);
    nameEdit_->setText(U(name));
  }
  ShowLayer();
}

void SourceFromAddressDialog::ShowLayer() {
  // Ignored while ShowService is filling the layer combo.
  if (filling_) return;
  // Stops each combo's clear and add from running ShowChoice; ShowChoice runs once at the end.
  filling_ = true;
  styleCombo_->clear();
  formatCombo_->clear();
  matrixSetCombo_->clear();
  crsCombo_->clear();
  const int row = layerCombo_->currentIndex();
  if (service_ && row >= 0 && size_t(row) < service_->Layers.size()) {
    const ServiceLayer& layer = service_->Layers[size_t(row)];
    // The item data holds the real style value, so the "(default)" item still yields an empty
    // style in Choice().
    for (const std::string& s : layer.Styles.Values()) styleCombo_->addItem(s.empty() ? QTr("SourceFromAddressDialog", "(預設)") : U(s), U(s));
    // A layer with no styles still gets one default entry, with empty data.
    if (layer.Styles.Empty()) styleCombo_->addItem(QTr("SourceFromAddressDialog", "(預設)"), QString());
    for (const std::string& f : layer.Formats.Values()) formatCombo_->addItem(U(f), U(f));
    // JPEG first where it is offered, as the tiles are kept as JPEG.
    for (const char* liked : {"image/png", "image/jpeg"})
      if (const int at = formatCombo_->findData(QString::fromUtf8(liked)); at >= 0) formatCombo_->setCurrentIndex(at);
    // Items can be disabled only through the combo's model, so the cast is checked before use.
    auto* model = qobject_cast<QStandardItemModel*>(matrixSetCombo_->model());
    // Every usable set; the first that fits Web Mercator chosen, else the first usable.
    int firstUsable = -1, firstMercator = -1;
    for (const MatrixSetOption& o : MatrixSetOptions(*service_, layer)) {
      const bool usable = o.Problem.empty();
      // The grid is named in the label only when it is not Web Mercator.
      const std::string grid = o.Grid.IsWebMercator() ? "" : ", " + GridLabel(o.Grid);
      matrixSetCombo_->addItem(usable ? QTr("SourceFromAddressDialog", "%1 (縮放 %2 到 %3%4)")
                                          .arg(U(o.Id), QString::number(o.MinZoom), QString::number(o.MaxZoom), U(grid))
                                    : QTr("SourceFromAddressDialog", "%1 無法使用: %2").arg(U(o.Id), U(o.Problem)),
                               U(o.Id));
      if (!usable && model) model->item(matrixSetCombo_->count() - 1)->setEnabled(false);
      if (usable && firstUsable < 0) firstUsable = matrixSetCombo_->count() - 1;
      if (usable && o.Grid.IsWebMercator() && firstMercator < 0) firstMercator = matrixSetCombo_->count() - 1;
    }
    // With no usable set at all, the selection stays where the adding left it, and that item may
    // be a disabled one.
    if (firstMercator >= 0) matrixSetCombo_->setCurrentIndex(firstMercator);
    else if (firstUsable >= 0) matrixSetCombo_->setCurrentIndex(firstUsable);
    // A WMS layer's systems as it names them; Web Mercator chosen where offered. One PROJ
    // does not know is refused when chosen, with why.
    if (service_->Kind == ServiceKind::Wms) {
      for (const std::string& c : layer.Crs.Values()) crsCombo_->addItem(U(c), U(c));
      for (int i = 0; i < crsCombo_->count(); ++i)
        if (IsWebMercator(S(crsCombo_->itemData(i).toString()))) {
          crsCombo_->setCurrentIndex(i);
          break;
        }
    }
  }
  // An empty combo is disabled, and Choice() then reads empty data from it.
  matrixSetCombo_->setEnabled(matrixSetCombo_->count() > 0);
  crsCombo_->setEnabled(crsCombo_->count() > 0);
  filling_ = false;
  ShowChoice();
}

SourceChoice SourceFromAddressDialog::Choice() const {
  SourceChoice c;
  const int row = layerCombo_->currentIndex();
  // The layer is read from the description by row, so it is the Id and not the label with the
  // title.
  if (service_ && row >= 0 && size_t(row) < service_->Layers.size()) c.Layer = service_->Layers[size_t(row)].Id;
  // Each field is read from item data, not from the shown text; an empty combo gives an empty
  // string.
  c.Style = S(styleCombo_->currentData().toString());
  c.Format = S(formatCombo_->currentData().toString());
  c.MatrixSet = S(matrixSetCombo_->currentData().toString());
  c.Crs = S(crsCombo_->currentData().toString());
  return c;
}

void SourceFromAddressDialog::ShowChoice() {
  if (filling_) return;
  // Disabled first, so every early return below leaves Add disabled.
  addButton_->setEnabled(false);
  if (!service_) return;
  const std::string name = S(nameEdit_->text().trimmed());
  // The whole source is rebuilt from the current choice on each edit; its error message becomes
  // the status text.
  const Result<NamedTileSource> made = SourceFromDescription(*service_, Choice(), name);
  if (!made) {
    statusLabel_->setText(U(made.error().Message));
    return;
  }
  std::string text = S(QTr("SourceFromAddressDialog", "%1 %2 · 縮放 %3 到 %4")
                           .arg(QString::fromUtf8(KindName(service_->Kind)), U(service_->Version),
                                QString::number(made->MinZoom), QString::number(made->MaxZoom)));
  if (!made->Grid.IsWebMercator()) text += S(QTr("SourceFromAddressDialog", " · 格網 %1").arg(U(GridLabel(made->Grid))));
  if (!made->Bounds.empty()) text += S(QTr("SourceFromAddressDialog", " · 範圍 %1").arg(U(made->Bounds)));
  if (!made->Attribution.empty()) text += S(QTr("SourceFromAddressDialog", " · 出處: %1").arg(U(made->Attribution)));
  text += "\n" + made->Address;
  // Which of the layer's sets cannot serve, and why.
  const int row = layerCombo_->currentIndex();
  // Unusable sets are listed again in the status text, with their reasons, because the combo shows
  // them only as greyed items.
  if (row >= 0 && size_t(row) < service_->Layers.size())
    for (const MatrixSetOption& o : MatrixSetOptions(*service_, service_->Layers[size_t(row)]))
      if (!o.Problem.empty()) text += "\n" + S(QTr("SourceFromAddressDialog", "無法使用的矩陣集 %1: %2").arg(U(o.Id), U(o.Problem)));
  // Add is enabled only here: the source was built, and the trimmed name is non-empty and not
  // among the list's names.
  if (name.empty()) text += "\n" + S(QTr("SourceFromAddressDialog", "請輸入名稱."));
  else if (std::find(takenNames_.begin(), takenNames_.end(), name) != takenNames_.end())
    text += "\n" + S(QTr("SourceFromAddressDialog", "圖源清單中已有同名的圖源: %1").arg(U(name)));
  else addButton_->setEnabled(true);
  statusLabel_->setText(U(text));
}

void SourceFromAddressDialog::accept() {
  // Checked again because accept() is reachable through the button box whatever the button state
  // was.
  if (!service_ || !addButton_->isEnabled()) return;
  // The source is rebuilt from the current fields; made_ is filled only here, just before the
  // dialog closes as accepted.
  const Result<NamedTileSource> made = SourceFromDescription(*service_, Choice(), S(nameEdit_->text().trimmed()));
  if (!made) return;
  made_ = *made;
  QDialog::accept();
}

}  // namespace quorvane
