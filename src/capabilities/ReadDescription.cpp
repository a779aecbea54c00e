/*
 * Turns a fetched service description into a ServiceDescription, whether TileJSON, WMTS
 * capabilities or WMS 1.1.0, 1.1.1 or 1.3 capabilities. ReadServiceDescription refuses HTML and
 * empty bodies, sends a body opening with '{' to ReadTileJson and any other to ParseXml, then
 * picks ReadWmts or ReadWms by the root element's name. One StopCheck on the caller's flag is
 * shared by the layer readers, so a raised flag ends a long read with kDescriptionStopped, passed
 * back unchanged while other problems get the address added. KeepPlain runs last on each
 * description returned, making titles and attributions plain text.
 */
#include "capabilities/ServiceDescription.h"
#include "platform/Texts.h"

#include "capabilities/XmlTree.h"
#include "platform/Convert.h"
#include "platform/PlainText.h"
#include "settings/TileSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <cctype>
#include <sstream>

namespace quorvane {

namespace {

// The first blank-separated numbers of a text ("-20037508.34 20037508.34").
std::vector<double> Numbers(const std::string& text) {
  // Reading stops at the first word that is not wholly a number: "1 2 x 3" gives 1 and 2, so
  // callers wanting a pair check the count.
  std::vector<double> out;
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    size_t used = 0;
    const double v = StrToFloatC(w, &used);
    if (used != w.size()) break;
    out.push_back(v);
  }
  return out;
}

// A whole number written with blanks around it, or fallback.
long long WholeNumber(const std::string& text, long long fallback) {
  // Blanks are trimmed, then from_chars must take every remaining character: " 12 " gives 12,
  // while "1.5", "12a", a blank text or a value beyond long long give fallback.
  const size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return fallback;
  long long v = 0;
  const auto r = std::from_chars(text.data() + a, text.data() + b + 1, v);
  return r.ec == std::errc() && r.ptr == text.data() + b + 1 ? v : fallback;
}

std::string BoundsOf(double west, double south, double east, double north) {
  // The numbers pass through ParseBounds as text so its checks apply; when it refuses them the
  // result is an empty bounds text.
  const Result<LonLatBounds> b = ParseBounds(FloatToStr(west, '.') + "," + FloatToStr(south, '.') + "," +
                                             FloatToStr(east, '.') + "," + FloatToStr(north, '.'));
  return b ? BoundsText(*b) : std::string();
}

// A stop looked at every so many layers: often enough to end within a second, seldom
// enough to cost nothing.
class StopCheck {
 public:
  explicit StopCheck(const std::atomic<bool>* stop) : stop_(stop) {}
  bool Raised() {
    // The flag is loaded only on every 1024th call; once seen raised, every later call answers
    // true without loading it. With no flag, the check is never raised.
    if (!stop_ || ++count_ % 1024 != 0) return stopped_;
    return stopped_ = stopped_ || stop_->load();
  }

 private:
  const std::atomic<bool>* stop_;
  unsigned count_ = 0;
  bool stopped_ = false;
};

// ---- WMTS ----

std::string GetTileKvpAddress(const XmlNode& root) {
  const XmlNode* operations = root.Child("OperationsMetadata");
  if (!operations) return {};
  // Returns the href of the first Get, in the first GetTile operation offering one, that takes
  // key-value pairs; empty when none does or the document has no OperationsMetadata.
  for (const XmlNode* op : operations->ChildrenNamed("Operation")) {
    if (op->Attribute("name") != "GetTile") continue;
    const XmlNode* http = op->Find("DCP/HTTP");
    if (!http) continue;
    for (const XmlNode* get : http->ChildrenNamed("Get")) {
      bool kvp = true;  // a Get that names no encoding takes key-value pairs
      for (const XmlNode* c : get->ChildrenNamed("Constraint"))
        if (c->Attribute("name") == "GetEncoding") {
          kvp = false;
          // A GetEncoding constraint allows key-value pairs only when one of its values reads kvp
          // in any case, so a Get allowing only RESTful requests is passed over.
          if (const XmlNode* allowed = c->Child("AllowedValues"))
            for (const XmlNode* v : allowed->ChildrenNamed("Value"))
              if (AsciiLower(v->Text) == "kvp") kvp = true;
        }
      if (kvp) return get->Attribute("href");
    }
  }
  return {};
}

Result<ServiceDescription> ReadWmts(const XmlNode& root, StopCheck& stop) {
  ServiceDescription d;
  d.Kind = ServiceKind::Wmts;
  d.Version = root.Attribute("version");
  if (const XmlNode* id = root.Child("ServiceIdentification")) d.Title = id->ChildText("Title");
  if (const XmlNode* provider = root.Child("ServiceProvider")) d.Attribution = provider->ChildText("ProviderName");
  d.RequestUrl = GetTileKvpAddress(root);
  const XmlNode* contents = root.Child("Contents");
  if (!contents) return Problem{Tr("ReadDescription", "WMTS 服務說明沒有 Contents")};
  // Matrix sets are read whole before any layer; only layers are counted against the stop.
  for (const XmlNode* set : contents->ChildrenNamed("TileMatrixSet")) {
    TileMatrixSetInfo info;
    info.Id = set->ChildText("Identifier");
    info.Crs = set->ChildText("SupportedCRS");
    for (const XmlNode* m : set->ChildrenNamed("TileMatrix")) {
      TileMatrixInfo t;
      t.Id = m->ChildText("Identifier");
      t.ScaleDenominator = StrToFloatC(m->ChildText("ScaleDenominator"));
      const std::vector<double> corner = Numbers(m->ChildText("TopLeftCorner"));
      // A corner needs exactly two numbers; otherwise Left and Top stay as TileMatrixInfo starts
      // them.
      if (corner.size() == 2) {
        t.Left = corner[0];
        t.Top = corner[1];
      }
      t.TileWidth = StrToIntDef(m->ChildText("TileWidth"), 0);
      t.TileHeight = StrToIntDef(m->ChildText("TileHeight"), 0);
      // A missing or unreadable size becomes 0, which GridOfMatrixSet refuses.
      t.MatrixWidth = WholeNumber(m->ChildText("MatrixWidth"), 0);
      t.MatrixHeight = WholeNumber(m->ChildText("MatrixHeight"), 0);
      info.Matrices.push_back(std::move(t));
    }
    d.MatrixSets.push_back(std::move(info));
  }
  for (const XmlNode* layer : contents->ChildrenNamed("Layer")) {
    if (stop.Raised()) return Problem{kDescriptionStopped};
    ServiceLayer l;
    l.Id = layer->ChildText("Identifier");
    l.Title = layer->ChildText("Title");
    // The default style first, then the others in the document's order.
    const std::vector<const XmlNode*> styles = layer->ChildrenNamed("Style");
    // Two passes: the first adds styles marked isDefault "true", the second the rest, so a marked
    // default comes first in Styles.
    for (const bool defaults : {true, false})
      for (const XmlNode* style : styles)
        if ((style->Attribute("isDefault") == "true") == defaults) l.Styles.Add(style->ChildText("Identifier"));
    for (const XmlNode* f : layer->ChildrenNamed("Format")) l.Formats.Add(f->Text);
    for (const XmlNode* link : layer->ChildrenNamed("TileMatrixSetLink")) {
      const std::string set = link->ChildText("TileMatrixSet");
      l.MatrixSets.Add(set);
      // Limits are filed by set and then matrix identifier; missing maximums read as -1, so
      // GridOfMatrixSet drops such limits and keeps the whole matrix.
      if (const XmlNode* limits = link->Child("TileMatrixSetLimits"))
        for (const XmlNode* m : limits->ChildrenNamed("TileMatrixLimits"))
          l.Limits[set][m->ChildText("TileMatrix")] =
              MatrixLimits{WholeNumber(m->ChildText("MinTileCol"), 0), WholeNumber(m->ChildText("MaxTileCol"), -1),
                           WholeNumber(m->ChildText("MinTileRow"), 0), WholeNumber(m->ChildText("MaxTileRow"), -1)};
    }
    for (const XmlNode* url : layer->ChildrenNamed("ResourceURL"))
      if (url->Attribute("resourceType") == "tile") {
        // Each tile template also adds its format to Formats, where Add skips a format already
        // listed.
        l.Tiles.emplace(url->Attribute("format"), url->Attribute("template"));
        l.Formats.Add(url->Attribute("format"));
      }
    for (const XmlNode* dim : layer->ChildrenNamed("Dimension"))
      l.Dimensions[dim->ChildText("Identifier")] = dim->ChildText("Default");
    if (const XmlNode* box = layer->Child("WGS84BoundingBox")) {
      const std::vector<double> low = Numbers(box->ChildText("LowerCorner")),
                                high = Numbers(box->ChildText("UpperCorner"));
      if (low.size() == 2 && high.size() == 2) l.Bounds = BoundsOf(low[0], low[1], high[0], high[1]);
    }
    // A layer without an identifier is read but not kept.
    if (l.Id.empty()) continue;
    d.Layers.push_back(std::move(l));
  }
  return d;
}

// ---- WMS ----

// A layer with what it inherits from the layers around it (systems, styles, bounds,
// attribution): shared with them, not copied, so that nested layers inheriting thousands of
// systems cost no more than the document's length.
bool ReadWmsLayer(const XmlNode& node, const ServiceLayer& inherited, bool v130, StopCheck& stop,
                  std::vector<ServiceLayer>& out) {
  // Checked once per layer and once per system below, so even a layer listing many systems ends
  // soon after a stop; false returns up through every level of the recursion to ReadWms.
  if (stop.Raised()) return false;
  // The copy shares the inherited name lists and attribution instead of copying them; names added
  // here go onto a part of the copy's own, leaving the parent's untouched.
  ServiceLayer l = inherited;
  l.Id = node.ChildText("Name");
  l.Title = node.ChildText("Title");
  for (const XmlNode* crs : node.ChildrenNamed(v130 ? "CRS" : "SRS")) {
    // 1.1.1 allows several systems in one element, blank-separated.
    const std::string& text = crs->Text;
    // Each blank-separated word is one system: "EPSG:4326 EPSG:3857" adds two, and Add skips any
    // already inherited.
    for (size_t at = 0; (at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos;) {
      const size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
      l.Crs.Add(std::string_view(text).substr(at, end - at));
      at = end;
      if (stop.Raised()) return false;
    }
  }
  for (const XmlNode* style : node.ChildrenNamed("Style")) l.Styles.Add(style->ChildText("Name"));
  // The geographic box replaces the inherited one only when this layer writes one; 1.3 and 1.1
  // name it differently.
  if (v130) {
    if (const XmlNode* b = node.Child("EX_GeographicBoundingBox"))
      l.Bounds = BoundsOf(StrToFloatC(b->ChildText("westBoundLongitude")), StrToFloatC(b->ChildText("southBoundLatitude")),
                          StrToFloatC(b->ChildText("eastBoundLongitude")), StrToFloatC(b->ChildText("northBoundLatitude")));
  } else if (const XmlNode* b = node.Child("LatLonBoundingBox")) {
    l.Bounds = BoundsOf(StrToFloatC(b->Attribute("minx")), StrToFloatC(b->Attribute("miny")),
                        StrToFloatC(b->Attribute("maxx")), StrToFloatC(b->Attribute("maxy")));
  }
  // Each system's box as written (its own axis order in 1.3.0); a child's replaces its parent's.
  for (const XmlNode* b : node.ChildrenNamed("BoundingBox")) {
    const std::string crs = b->Attribute(v130 ? "CRS" : "SRS");
    // A box naming no system is dropped.
    if (!crs.empty())
      l.CrsBounds[crs] = GridBox{StrToFloatC(b->Attribute("minx")), StrToFloatC(b->Attribute("miny")),
                                 StrToFloatC(b->Attribute("maxx")), StrToFloatC(b->Attribute("maxy"))};
  }
  if (const XmlNode* a = node.Child("Attribution"))
    if (!a->ChildText("Title").empty()) l.Attribution = a->ChildText("Title");
  // Only named layers are listed, parents before children in document order; an unnamed layer
  // still passes what it holds down to its children.
  if (!l.Id.empty()) out.push_back(l);
  // Children take the inherited parts only, not the name and title they replace.
  l.Id.clear();
  l.Title.clear();
  for (const XmlNode* child : node.ChildrenNamed("Layer"))
    if (!ReadWmsLayer(*child, l, v130, stop, out)) return false;
  return true;
}

Result<ServiceDescription> ReadWms(const XmlNode& root, StopCheck& stop) {
  ServiceDescription d;
  d.Kind = ServiceKind::Wms;
  d.Version = root.Attribute("version");
  // A version starting with "1.3" is read with CRS elements and EX_GeographicBoundingBox; 1.1.0
  // and 1.1.1 use SRS and LatLonBoundingBox.
  const bool v130 = d.Version.rfind("1.3", 0) == 0;
  if (!v130 && d.Version != "1.1.1" && d.Version != "1.1.0")
    return Problem{QTr("ReadDescription", "不支援 WMS %1 版 (支援 1.1.1 與 1.3.0)").arg(QString::fromStdString(PlainText(d.Version, 40))).toStdString()};
  if (const XmlNode* service = root.Child("Service")) d.Title = service->ChildText("Title");
  const XmlNode* capability = root.Child("Capability");
  if (!capability) return Problem{Tr("ReadDescription", "WMS 服務說明沒有 Capability")};
  // An unnamed layer holding only GetMap's formats is what each top layer inherits, so every
  // listed layer carries the service's formats.
  ServiceLayer formats;
  if (const XmlNode* getMap = capability->Find("Request/GetMap")) {
    for (const XmlNode* f : getMap->ChildrenNamed("Format")) formats.Formats.Add(f->Text);
    if (const XmlNode* get = getMap->Find("DCPType/HTTP/Get/OnlineResource")) d.RequestUrl = get->Attribute("href");
  }
  for (const XmlNode* top : capability->ChildrenNamed("Layer"))
    if (!ReadWmsLayer(*top, formats, v130, stop, d.Layers)) return Problem{kDescriptionStopped};
  return d;
}

// ---- TileJSON ----

Result<ServiceDescription> ReadTileJson(const std::string& body) {
  QJsonParseError error;
  // fromRawData wraps body without copying it; body outlives the document, which is read entirely
  // within this function.
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), qsizetype(body.size())), &error);
  if (error.error != QJsonParseError::NoError)
    return Problem{QTr("ReadDescription", "JSON 格式錯誤 (第 %1 個字元: %2)").arg(QString::fromStdString(std::to_string(error.offset)), QString::fromStdString(error.errorString().toStdString())).toStdString()};
  if (!doc.isObject()) return Problem{Tr("ReadDescription", "TileJSON 必須是一個物件")};
  const QJsonObject o = doc.object();
  const QJsonArray tiles = o.value("tiles").toArray();
  // Only the first address in tiles is used, and it must be a string.
  if (tiles.isEmpty() || !tiles.at(0).isString()) return Problem{Tr("ReadDescription", "TileJSON 沒有 tiles 圖塊地址")};
  ServiceDescription d;
  d.Kind = ServiceKind::TileJson;
  d.Version = o.value("tilejson").toString().toStdString();
  d.Title = PlainText(o.value("name").toString().toStdString());  // also the layer's name below
  ServiceLayer l;
  // An unnamed TileJSON becomes one layer with identifier "tiles" and an empty title.
  l.Id = d.Title.empty() ? "tiles" : d.Title;
  l.Title = d.Title;
  // Under scheme tms each {y} becomes {-y}; the loop ends because {-y} contains no {y}.
  std::string address = tiles.at(0).toString().toStdString();
  // A TMS scheme counts rows from the south.
  if (o.value("scheme").toString() == "tms")
    for (size_t at; (at = address.find("{y}")) != std::string::npos;) address.replace(at, 3, "{-y}");
  std::string format = o.value("format").toString().toStdString();
  // Without a format, the extension after the address's last dot, up to any query or fragment,
  // names it: ".../{y}.png?key=1" gives "image/png".
  if (format.empty()) {
    const size_t dot = address.find_last_of('.'), end = address.find_first_of("?#", dot == std::string::npos ? 0 : dot);
    if (dot != std::string::npos) format = "image/" + AsciiLower(address.substr(dot + 1, end == std::string::npos ? end : end - dot - 1));
  } else if (format.find('/') == std::string::npos) {
    // A bare format such as "png" gets the image/ prefix; image/jpg is then written image/jpeg.
    format = "image/" + format;
  }
  if (format == "image/jpg") format = "image/jpeg";
  l.Formats.Add(format);
  l.Tiles[format] = address;
  // minzoom falls back to 0 and maxzoom to -1 when missing or not numbers.
  l.MinZoom = o.value("minzoom").toInt(0);
  l.MaxZoom = o.value("maxzoom").toInt(-1);
  const QJsonArray b = o.value("bounds").toArray();
  // Bounds are taken only when the array holds four values, read west, south, east, north.
  if (b.size() == 4) l.Bounds = BoundsOf(b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble());
  // TileJSON's attribution is HTML; its entities are decoded here, once.
  l.Attribution = PlainTextOfHtml(o.value("attribution").toString().toStdString());
  d.Layers.push_back(std::move(l));
  return d;
}

// What a person reads of the description kept as plain text, wherever it was taken from.
void KeepPlain(ServiceDescription& d) {
  d.Title = PlainText(d.Title);
  d.Attribution = PlainText(d.Attribution);
  // Layers share an inherited attribution: clean each shared text once and keep it shared,
  // so thousands of layers cost one pass, not one each.
  std::unordered_map<const std::string*, SharedText> cleaned;
  for (ServiceLayer& l : d.Layers) {
    l.Title = PlainText(l.Title);
    if (l.Attribution.empty()) continue;
    const std::string* shared = &l.Attribution.Text();
    // Keyed by the address of the shared text: layers holding the same SharedText give the same
    // pointer, so one cleaned copy is made and they go on sharing it.
    auto [at, added] = cleaned.try_emplace(shared);
    if (added) at->second = PlainText(*shared);
    l.Attribution = at->second;
  }
}

}  // namespace

Result<ServiceDescription> ReadServiceDescription(const std::string& body, const std::string& contentType,
                                                  const std::string& address, const std::atomic<bool>* stop) {
  // A flag already raised ends the read before any work.
  if (stop && stop->load()) return Problem{kDescriptionStopped};
  // The first character after blanks and a UTF-8 byte order mark decides the kind; 15 lowercased
  // characters suffice to test for "<!doctype html".
  const size_t first = body.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  const std::string type = AsciiLower(contentType);
  const std::string start = first == std::string::npos ? "" : AsciiLower(body.substr(first, 15));
  // HTML is tested before emptiness, by content type or by how the body opens.
  if (type.find("text/html") != std::string::npos || start.rfind("<!doctype html", 0) == 0 || start.rfind("<html", 0) == 0)
    return Problem{QTr("ReadDescription", "此網址回應的是網頁 (HTML), 不是服務說明文件: %1").arg(QString::fromStdString(address)).toStdString()};
  if (first == std::string::npos) return Problem{QTr("ReadDescription", "此網址回應的內容是空的: %1").arg(QString::fromStdString(address)).toStdString()};
  // A body opening with '{' is read as TileJSON, which never looks at the stop flag; its problems
  // are wrapped with the address.
  if (body[first] == '{') {
    Result<ServiceDescription> d = ReadTileJson(body);
    if (!d) return Problem{QTr("ReadDescription", "服務說明文件格式錯誤: %1 (%2)").arg(QString::fromStdString(address), QString::fromStdString(d.error().Message)).toStdString()};
    KeepPlain(*d);
    return d;
  }
  Result<XmlNode> root = ParseXml(body, stop);
  // ParseXml may end early on the flag; testing it here reports a stop, not the unfinished
  // document it left.
  if (stop && stop->load()) return Problem{kDescriptionStopped};
  if (!root) return Problem{QTr("ReadDescription", "服務說明文件格式錯誤: %1 (%2)").arg(QString::fromStdString(address), QString::fromStdString(root.error().Message)).toStdString()};
  const std::string name = root->Name;
  Result<ServiceDescription> d = Problem{};
  StopCheck check(stop);
  // A page whose parsed root is html is refused as one caught by the test above would be.
  if (name == "html") return Problem{QTr("ReadDescription", "此網址回應的是網頁 (HTML), 不是服務說明文件: %1").arg(QString::fromStdString(address)).toStdString()};
  // A service's own error report is shown as its whole text, made plain.
  if (name == "ExceptionReport" || name == "ServiceExceptionReport")
    return Problem{QTr("ReadDescription", "服務回報錯誤: %1 (%2)").arg(QString::fromStdString(PlainText(root->AllText())), QString::fromStdString(address)).toStdString()};
  // Capabilities goes to the WMTS reader, the two WMS root names to ReadWms, which then checks the
  // version.
  if (name == "Capabilities") d = ReadWmts(*root, check);
  else if (name == "WMS_Capabilities" || name == "WMT_MS_Capabilities") d = ReadWms(*root, check);
  else return Problem{QTr("ReadDescription", "不是 WMTS, WMS 或 TileJSON 的服務說明文件 (根元素 %1): %2").arg(QString::fromStdString(PlainText(name, 100)), QString::fromStdString(address)).toStdString()};
  // A stop is returned unchanged so callers can compare its message with kDescriptionStopped;
  // other problems get the address added.
  if (!d && d.error().Message == kDescriptionStopped) return d;
  if (!d) return Problem{QTr("ReadDescription", "服務說明文件格式錯誤: %1 (%2)").arg(QString::fromStdString(address), QString::fromStdString(d.error().Message)).toStdString()};
  // A description with no kept layer is refused.
  if (d->Layers.empty()) return Problem{QTr("ReadDescription", "服務說明文件中沒有任何圖層: %1").arg(QString::fromStdString(address)).toStdString()};
  KeepPlain(*d);
  return d;
}

}  // namespace quorvane
