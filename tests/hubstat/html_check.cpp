// html_check.cpp - strict tokenizer and tree builder for the page tests.
#include "tests/hubstat/html_check.h"

#include <cctype>
#include <set>

namespace html_check {
namespace {

// Reads a page in one left-to-right pass into a tree of nodes and stops at the first thing it
// refuses. parse checks the doctype and sets a Reader behind it; content then builds the tree,
// calling attributes, raw_text and, for nested elements, itself, while all of them move the shared
// position i forward. A step that fails records its reason in error and returns false, which the
// callers hand straight up. The finished tree is searched with Node::all and read with attr and
// inner_text.
const std::set<std::string> VOID_ELEMENTS = {"meta", "br", "hr"};
const std::set<std::string> FORBIDDEN = {"script", "iframe", "object", "embed", "link", "img",
                                         "base", "form", "frame", "audio", "video", "source"};
// Elements whose content is raw text up to their end tag.
const std::set<std::string> RAW_TEXT = {"style"};

struct Reader {
    const std::string& s;
    size_t i = 0;
    std::string error;

    // Always returns false, so a caller can return its result directly. The first message is kept,
    // and i counts from the start of the page, doctype included.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at byte " + std::to_string(i);
        return false;
    }

    // One character reference at s[i] == '&'; appends its character.
    bool reference(std::string& out) {
        const size_t semi = s.find(';', i);
        // At most 10 bytes from & to the semicolon leave at most 9 for the name. A semicolon far
        // off in the text is thus not taken for the end, and a number has at most 8 digits, which
        // stol converts without overflow.
        if (semi == std::string::npos || semi - i > 10) return fail("bare &");
        const std::string name = s.substr(i + 1, semi - i - 1);
        static const std::map<std::string, std::string> NAMED = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"#39", "'"}};
        auto it = NAMED.find(name);
        if (it != NAMED.end()) {
            out += it->second;
        } else if (name.size() > 1 && name[0] == '#') {
            for (size_t k = 1; k < name.size(); ++k)
                if (!std::isdigit(static_cast<unsigned char>(name[k]))) return fail("bad reference &" + name + ";");
            long cp = std::stol(name.substr(1));
            // One char is appended below, so only ASCII codes pass: &#65; gives A, &#228; is
            // refused.
            if (cp >= 0x80) return fail("unexpected reference &" + name + ";");
            out += static_cast<char>(cp);
        } else {
            return fail("unknown reference &" + name + ";");
        }
        i = semi + 1;
        return true;
    }

    // Leaves i on the first character that cannot belong to a name.
    bool name(std::string& out) {
        const size_t from = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '-')) ++i;
        out = s.substr(from, i - from);
        return !out.empty() || fail("missing name");
    }

    void blanks() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }

    // After "<name": attributes, then ">" or "/>".
    bool attributes(Node& node, bool& closed) {
        for (;;) {
            blanks();
            if (i >= s.size()) return fail("unclosed tag");
            if (s[i] == '>') {
                ++i;
                closed = false;
                return true;
            }
            if (s.compare(i, 2, "/>") == 0) {
                i += 2;
                closed = true;
                return true;
            }
            std::string key;
            if (!name(key)) return false;
            if (key.compare(0, 2, "on") == 0 || key == "src" || key == "href" || key == "srcdoc")
                return fail("forbidden attribute " + key);
            // Tested before the assignment at the end of the loop, which would replace the first
            // value.
            if (node.attrs.count(key)) return fail("attribute twice: " + key);
            // No blanks may stand around the equals sign. At the end of the page i equals
            // s.size(), which compare accepts and reports as unequal.
            if (s.compare(i, 2, "=\"") != 0) return fail("attribute " + key + " not in double quotes");
            i += 2;
            std::string value;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '<') return fail("raw < in attribute " + key);
                if (s[i] == '&') {
                    if (!reference(value)) return false;
                } else {
                    value += s[i++];
                }
            }
            if (i >= s.size()) return fail("unclosed attribute " + key);
            ++i;
            node.attrs[key] = value;
        }
    }

    // Expects i just after the start tag and leaves it just after the end tag, so content never
    // sees that end tag. The body becomes one text child, with no references decoded.
    bool raw_text(Node& parent, const std::string& tag) {
        const std::string end = "</" + tag + ">";
        const size_t stop = s.find(end, i);
        if (stop == std::string::npos) return fail("unclosed " + tag);
        const std::string body = s.substr(i, stop - i);
        if (body.find('<') != std::string::npos) return fail("< inside " + tag);
        if (body.find("url(") != std::string::npos || body.find("@import") != std::string::npos)
            return fail("external resource in " + tag);
        Node text;
        text.text = body;
        parent.children.push_back(text);
        i = stop + end.size();
        return true;
    }

    // Children of `parent` up to its end tag (or the end, for the root).
    bool content(Node& parent) {
        // Collects characters and decoded references alike, so a&amp;b becomes one text node
        // holding a&b.
        std::string text;
        auto flush = [&] {
            if (!text.empty()) {
                Node t;
                t.text = text;
                parent.children.push_back(t);
                text.clear();
            }
        };
        while (i < s.size()) {
            const char c = s[i];
            if (c == '>') return fail("raw > in text");
            if (c == '&') {
                if (!reference(text)) return false;
                continue;
            }
            if (c != '<') {
                text += c;
                ++i;
                continue;
            }
            // Pending text must be stored before the next element, or the children would lose
            // document order. It also saves the last text before an end tag.
            flush();
            if (s.compare(i, 2, "</") == 0) {
                i += 2;
                std::string tag;
                if (!name(tag)) return false;
                if (i >= s.size() || s[i] != '>') return fail("bad end tag " + tag);
                ++i;
                // The root's tag is empty and name never accepts an empty one, so a stray end tag
                // at top level fails here too.
                if (tag != parent.tag) return fail("</" + tag + "> closes <" + parent.tag + ">");
                return true;
            }
            if (s.compare(i, 2, "<!") == 0) return fail("comment or declaration inside the page");
            ++i;
            Node node;
            if (!name(node.tag)) return false;
            // Must come before the lookups: the sets hold lower-case names, so SCRIPT would not be
            // found in FORBIDDEN.
            for (char ch : node.tag)
                if (std::isupper(static_cast<unsigned char>(ch))) return fail("upper-case tag " + node.tag);
            if (FORBIDDEN.count(node.tag)) return fail("forbidden element " + node.tag);
            bool closed = false;
            if (!attributes(node, closed)) return false;
            // An element written as <div/> counts as complete, so no end tag is looked for.
            if (!closed && !VOID_ELEMENTS.count(node.tag)) {
                if (RAW_TEXT.count(node.tag)) {
                    if (!raw_text(node, node.tag)) return false;
                } else if (!content(node)) {
                    return false;
                }
            }
            // Added only once complete, so after a failure the tree lacks the element being read
            // and those still open around it.
            parent.children.push_back(std::move(node));
        }
        flush();
        if (!parent.tag.empty()) return fail("<" + parent.tag + "> never closed");
        return true;
    }
};

// Stores a match before visiting its children, which gives document order. The whole class
// attribute is compared, so bar does not match an element of class "bar low".
void collect(const Node& node, const std::string& tag, const std::string& cls, std::vector<const Node*>& out) {
    for (const Node& child : node.children) {
        if (child.tag == tag && (cls.empty() || child.attr("class") == cls)) out.push_back(&child);
        collect(child, tag, cls, out);
    }
}

}  // namespace

// A missing attribute and an empty one both give an empty string; attrs tells them apart.
std::string Node::attr(const std::string& name) const {
    auto it = attrs.find(name);
    return it == attrs.end() ? std::string() : it->second;
}

std::string Node::inner_text() const {
    if (tag.empty()) return text;
    std::string out;
    for (const Node& child : children) out += child.inner_text();
    return out;
}

// The pointers lead into this node's own tree, so it must outlive them and stay unchanged. The
// node itself is not among the results.
std::vector<const Node*> Node::all(const std::string& tag, const std::string& cls) const {
    std::vector<const Node*> out;
    collect(*this, tag, cls, out);
    return out;
}

Page parse(const std::string& page) {
    Page out;
    const std::string doctype = "<!DOCTYPE html>\n";
    if (page.compare(0, doctype.size(), doctype) != 0) {
        out.error = "no <!DOCTYPE html> first";
        return out;
    }
    // Starting behind the doctype is necessary, as content refuses whatever begins with <!.
    Reader r{page, doctype.size(), std::string()};
    out.ok = r.content(out.root);
    out.error = r.error;
    return out;
}

}  // namespace html_check
