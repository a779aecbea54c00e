/*
 * Reads a whole XML document into a tree of XmlNode values and looks nodes up by child name.
 * ParseXml keeps a stack of open elements. A start pushes a node, text goes to the top one, and an
 * end pops it, trims its text and hangs it on its parent, or makes it the root when the stack is
 * empty. Depth and element count are both capped.
 */
#include "capabilities/XmlTree.h"
#include "platform/Texts.h"

#include <QXmlStreamReader>

namespace quorvane {

namespace {

// Deeper nesting than any capabilities document has is an attack on the stack, not a service.
constexpr int kMaxDepth = 200;

}  // namespace

// First match only, in document order.
const XmlNode* XmlNode::Child(const std::string& name) const {
  for (const XmlNode& c : Children)
    if (c.Name == name) return &c;
  return nullptr;
}

std::vector<const XmlNode*> XmlNode::ChildrenNamed(const std::string& name) const {
  std::vector<const XmlNode*> found;
  for (const XmlNode& c : Children)
    if (c.Name == name) found.push_back(&c);
  return found;
}

std::string XmlNode::ChildText(const std::string& name) const {
  const XmlNode* c = Child(name);
  return c ? c->Text : std::string();
}

const XmlNode* XmlNode::Find(const std::string& path) const {
  const XmlNode* at = this;
  size_t from = 0;
  // For "A/B" the loop looks up A, then B, and stops with from at 4, past the size; a missing name
  // gives nullptr at once.
  while (at && from <= path.size()) {
    size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    at = at->Child(path.substr(from, slash - from));
    from = slash + 1;
  }
  return at;
}

std::string XmlNode::Attribute(const std::string& name) const {
  for (const auto& [key, value] : Attributes)
    if (key == name) return value;
  return {};
}

Result<XmlNode> ParseXml(const std::string& bytes, const std::atomic<bool>* stop) {
  QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
  std::vector<XmlNode> open;
  std::optional<XmlNode> root;
  size_t elements = 0, tokens = 0;
  while (!reader.atEnd()) {
    // Looked at every few thousand tokens: a stop is seen within milliseconds.
    if (stop && tokens++ % 4096 == 0 && stop->load()) return Problem{Tr("XmlTree", "已停止")};
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        // raiseError ends the loop, since atEnd is true once the reader has an error, and that
        // error is reported after the loop.
        if (open.size() >= kMaxDepth) {
          reader.raiseError(QStringLiteral("nesting too deep"));
          break;
        }
        if (++elements > kMaxXmlElements) {
          reader.raiseError(QTr("XmlTree", "元素過多 (超過 %1 個)").arg(qulonglong(kMaxXmlElements)));
          break;
        }
        XmlNode node;
        node.Name = reader.name().toString().toStdString();
        for (const QXmlStreamAttribute& a : reader.attributes())
          node.Attributes.emplace_back(a.name().toString().toStdString(), a.value().toString().toStdString());
        open.push_back(std::move(node));
        break;
      }
      case QXmlStreamReader::Characters:
        // Text split by a child is joined: <a>x<b/>y</a> gives a the text "xy".
        if (!open.empty()) open.back().Text += reader.text().toString().toStdString();
        break;
      case QXmlStreamReader::EndElement: {
        XmlNode node = std::move(open.back());
        open.pop_back();
        // Only blanks, tabs and line ends are trimmed, at both ends: " a b\n" becomes "a b".
        const size_t first = node.Text.find_first_not_of(" \t\r\n");
        node.Text = first == std::string::npos
                        ? std::string()
                        : node.Text.substr(first, node.Text.find_last_not_of(" \t\r\n") - first + 1);
        // The first element to close with no open parent becomes the root.
        if (open.empty()) root = std::move(node);
        else open.back().Children.push_back(std::move(node));
        break;
      }
      default:
        break;
    }
  }
  if (reader.hasError())
    return Problem{QTr("XmlTree", "第 %1 行: %2").arg(QString::fromStdString(std::to_string(reader.lineNumber())), QString::fromStdString(reader.errorString().toStdString())).toStdString()};
  if (!root) return Problem{Tr("XmlTree", "沒有任何元素")};
  return std::move(*root);
}

// Depth first, skipping empty pieces: text "a" with children "b" and "" gives "a b".
std::string XmlNode::AllText() const {
  std::string text = Text;
  for (const XmlNode& c : Children) {
    const std::string inner = c.AllText();
    if (!inner.empty()) text += (text.empty() ? "" : " ") + inner;
  }
  return text;
}

}  // namespace quorvane
