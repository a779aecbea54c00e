#pragma once
#include "platform/Result.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// A whole XML document in memory, names without their namespace prefix: capabilities
// documents are small, and a tree reads far more plainly than a stream.
struct XmlNode {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;  // the element's own text, blanks around it dropped
  std::vector<XmlNode> Children;

  // The first child of that name; nullptr when it has none.
  const XmlNode* Child(const std::string& name) const;
  std::vector<const XmlNode*> ChildrenNamed(const std::string& name) const;
  // The first child's text ("" when there is no such child).
  std::string ChildText(const std::string& name) const;
  // A path of child names ("DCPType/HTTP/Get"): the first element along it, or nullptr.
  const XmlNode* Find(const std::string& path) const;
  std::string Attribute(const std::string& name) const;  // "" when it has none
  // Its own text and every descendant's, joined with blanks (an exception report's words).
  std::string AllText() const;
};

// The document's root element; a document that is no well-formed XML gives the line and
// the reader's words for what is wrong, one of more than kMaxXmlElements elements says so.
// stop, when given and raised, ends the reading within a few thousand elements (a
// Problem; the caller knows why).
Result<XmlNode> ParseXml(const std::string& bytes, const std::atomic<bool>* stop = nullptr);

// Far more elements than any service describes itself with (100,000 layers of ten
// elements each); the smallest elements of a 16 MB download would otherwise take half a
// gigabyte as nodes.
inline constexpr size_t kMaxXmlElements = 2000000;

}  // namespace quorvane
