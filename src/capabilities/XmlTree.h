#pragma once
#include "platform/Result.h"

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
// the reader's words for what is wrong.
Result<XmlNode> ParseXml(const std::string& bytes);

}  // namespace quorvane
