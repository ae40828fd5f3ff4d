// html_check.h - a tiny, strict reader of the pages hubstat writes.
//
// Accepts only well-formed markup: every element closed in order (void
// elements such as meta may stand alone), attribute values in double quotes,
// "&" only as a character reference, no raw "<" or ">" in text, and none of
// the things a self-contained page must not have (scripts, event handlers,
// src/href, external style sheets).  Gives the element tree with decoded
// texts, so that tests can look for each table row and each bar.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace html_check {

struct Node {
    std::string tag;  // empty for a text node
    std::map<std::string, std::string> attrs;
    std::vector<Node> children;
    std::string text;  // decoded, text nodes only

    std::string attr(const std::string& name) const;
    // All text below this node, decoded.
    std::string inner_text() const;
    // Descendant elements with this tag (and this class, when given), in
    // document order.
    std::vector<const Node*> all(const std::string& tag, const std::string& cls = "") const;
};

struct Page {
    bool ok = false;
    std::string error;  // where and why, when not ok
    Node root;          // children: the document's top elements
};

Page parse(const std::string& page);

}  // namespace html_check
