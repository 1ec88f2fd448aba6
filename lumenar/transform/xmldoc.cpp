/*
 * Turns documentation-comment XML into blocks and inlines along two parallel routes: free
 * functions that consume an element tree, and a class that pulls nodes from a reader. Both use the
 * same tag lookup, attribute helpers, note titles and image rule, but each has its own walk, so a
 * change to how an element is read belongs in both. At block level, loose text and inline elements
 * gather in a run that becomes a paragraph when a block element or the end arrives; notes and
 * table cells recurse into that same step. The tree route reports a failed transform through
 * Result, while the reader route keeps it apart from bad XML with a separate flag.
 */
#include "lumenar/transform/xmldoc.h"

#include <fmt/format.h>

namespace lumenar::transform {

using model::Block;
using model::Inline;
using model::MarkSet;
using model::TextMark;
using support::Error;
using support::Result;
using tansy::Element;
using tansy::Node;

namespace {

// These overloads give the tree's name and value pairs and the reader's attributes one face, so
// the templates below can loop over either. They hand out views, so a caller that keeps a name or
// value copies it into a string first.
std::string_view attr_name(const std::pair<wisp::WispText, std::string>& a) { return a.first.view(); }
std::string_view attr_value(const std::pair<wisp::WispText, std::string>& a) { return a.second; }
std::string_view attr_name(const tansy::NodeAttribute& a) { return a.name; }
std::string_view attr_value(const tansy::NodeAttribute& a) { return a.value; }

// The helpers below take the attributes of a tree element or of the node
// reader's current start tag alike.
template <class Attributes>
model::Attrs attrs_except(const Attributes& attributes, std::initializer_list<std::string_view> skip) {
  // The skip list holds the names a caller has already turned into fields of its own; what remains
  // is carried along unchanged. An empty list copies every attribute.
  model::Attrs out;
  for (const auto& a : attributes) {
    bool skipped = false;
    for (std::string_view s : skip) skipped = skipped || attr_name(a) == s;
    if (!skipped) out.emplace(std::string(attr_name(a)), std::string(attr_value(a)));
  }
  return out;
}

// The first attribute with the name wins. A missing attribute gives nullopt, while one that is
// present but empty gives an empty view, and callers such as the language lookup depend on that
// difference.
template <class Attributes>
std::optional<std::string_view> find_attr(const Attributes& attributes, std::string_view name) {
  for (const auto& a : attributes)
    if (attr_name(a) == name) return attr_value(a);
  return std::nullopt;
}

// An owning copy of what find_attr sees, for values that go into the model and must outlive the
// element or the reader's current tag.
template <class Attributes>
std::optional<std::string> attr_text(const Attributes& attributes, std::string_view name) {
  if (auto v = find_attr(attributes, name)) return std::string(*v);
  return std::nullopt;
}

// For an Element this plain overload is preferred to the template, so tree code passes the element
// itself and the template receives its attribute list.
model::Attrs attrs_except(const Element& e, std::initializer_list<std::string_view> skip) {
  return attrs_except(e.attributes, skip);
}

std::optional<std::string> attr_text(const Element& e, std::string_view name) { return attr_text(e.attributes, name); }

// Picks one target by fixed rank: cref, then href, xref and langword. With cref="A.B" and
// data-cref="T" the result is a Cref with text T and uid A.B; with cref="A.B" alone the text is
// A.B and there is no uid. A data-cref without a cref is ignored, and an element with none of the
// names has no target.
template <class Attributes>
std::optional<model::LinkTarget> link_target_of(const Attributes& attributes) {
  if (auto cref = find_attr(attributes, "cref")) {
    if (auto data = find_attr(attributes, "data-cref"))
      return model::link_target::Cref{std::string(*data), model::Uid{std::string(*cref)}};
    return model::link_target::Cref{std::string(*cref), std::nullopt};
  }
  if (auto href = find_attr(attributes, "href")) return model::link_target::Href{std::string(*href)};
  if (auto xref = find_attr(attributes, "xref")) return model::link_target::Xref{model::Uid{std::string(*xref)}};
  if (auto word = find_attr(attributes, "langword")) return model::link_target::Langword{std::string(*word)};
  return std::nullopt;
}

// Direct text and CDATA children, in order; child elements are skipped.
std::string direct_text(const Element& e) {
  std::string out;
  for (const Node& n : e.children) {
    // Skipping a child drops its text as well: a code element holding "a", a b element with "x",
    // and "c" gives "ac".
    if (const auto* t = std::get_if<tansy::Text>(&n)) out += t->text;
    else if (const auto* c = std::get_if<tansy::CData>(&n)) out += c->text;
  }
  return out;
}

// The element names the transforms know; the marks come first, in the
// order of TextMark.
enum class Tag : std::uint8_t {
  Bold, Italic, Underline, Strike, Mark, Sup, Sub,
  C, Br, ParamRef, TypeParamRef, A, See, Img, P, Code, List, Note, Other,
};

// A name of up to eight bytes as one number (XML names hold no zero byte,
// so different names give different numbers).
constexpr std::uint64_t packed(std::string_view n) {
  std::uint64_t v = 0;
  // Each byte shifts the earlier ones up, so "em" becomes 0x656D, that is 0x65 times 256 plus
  // 0x6D. The cast keeps a byte of 0x80 or more from being sign-extended, which would set all the
  // higher bits.
  for (char c : n) v = v << 8 | static_cast<unsigned char>(c);
  return v;
}

// Every element of a comment is looked up here: one switch, no string
// comparisons.
Tag tag_of(std::string_view n) {
  // The length test has to come before packing. In a ninth step the first byte would be shifted
  // out, and a name such as "xparamref" would pack to the same number as "paramref".
  if (n.size() > 8) return n == "typeparamref" ? Tag::TypeParamRef : Tag::Other;
  // The labels are computed at compile time, so two listed names with the same number would be a
  // duplicate case and fail to build. Letter case counts: "B" is not "b" and ends up as Other.
  switch (packed(n)) {
    case packed("b"):
    case packed("strong"): return Tag::Bold;
    case packed("i"):
    case packed("em"): return Tag::Italic;
    case packed("u"): return Tag::Underline;
    case packed("s"):
    case packed("strike"):
    case packed("del"): return Tag::Strike;
    case packed("mark"): return Tag::Mark;
    case packed("sup"): return Tag::Sup;
    case packed("sub"): return Tag::Sub;
    case packed("c"): return Tag::C;
    case packed("br"): return Tag::Br;
    case packed("paramref"): return Tag::ParamRef;
    case packed("a"): return Tag::A;
    case packed("see"): return Tag::See;
    case packed("img"): return Tag::Img;
    case packed("p"):
    case packed("para"): return Tag::P;
    case packed("code"): return Tag::Code;
    case packed("list"): return Tag::List;
    case packed("note"): return Tag::Note;
    default: return Tag::Other;
  }
}

// formatting_mark casts a Tag straight to a TextMark, so the two enumerations must agree position
// by position. These checks pin the number of marks and the one pair whose names differ; the order
// of the others has to be kept in step by hand.
static_assert(static_cast<int>(Tag::Sub) + 1 == model::kTextMarkCount);
static_assert(static_cast<int>(Tag::Mark) == static_cast<int>(TextMark::Highlight));

std::optional<MarkSet> formatting_mark(Tag tag) {
  // Works because the marks fill the front of Tag and Sub is the last of them: a tag beyond it has
  // no TextMark to be cast to.
  if (tag > Tag::Sub) return std::nullopt;
  return MarkSet::of(static_cast<TextMark>(tag));
}

// The elements that end a running paragraph in the block walks. block_element must handle each tag
// accepted here, since it treats whatever is not p, code or list as a note.
bool is_block_element(Tag tag) {
  return tag == Tag::P || tag == Tag::Code || tag == Tag::List || tag == Tag::Note;
}

// Declared ahead because inline_element and inline_children call each other for nested elements.
void inline_children(Element& e, MarkSet m, std::vector<Inline>& out);

// An image without a source (the comment check drops one it refuses) is
// its alternative text: an empty source would load the page itself.
void push_image(model::Image image, MarkSet m, std::vector<Inline>& out) {
  // With neither a source nor alternative text nothing is pushed, so an element can leave `out`
  // unchanged. When the text stands in for the image, the image's remaining attributes go with it.
  if (!image.src.empty()) {
    out.push_back(Inline{std::move(image), m});
  } else if (image.alt && !image.alt->empty()) {
    out.push_back(Inline{model::inlines::Text{std::move(*image.alt)}, m});
  }
}

// One element at inline level, appended to `out`.
void inline_element(Element& e, MarkSet m, std::vector<Inline>& out) {
  const Tag tag = tag_of(e.name.view());
  if (auto mark = formatting_mark(tag)) {
    // Marks add up on the way down: text in an i element inside b carries both. The element itself
    // leaves no inline of its own, only its marked children.
    inline_children(e, m | *mark, out);
  } else if (tag == Tag::C) {
    // Inline code is flat text, so elements nested in it are dropped, while the marks around it
    // still apply.
    out.push_back(Inline{model::inlines::Code{direct_text(e)}, m});
  } else if (tag == Tag::Br) {
    out.push_back(Inline{model::inlines::HardBreak{}, m});
  } else if (tag == Tag::ParamRef) {
    out.push_back(Inline{model::inlines::ParamRef{attr_text(e, "name").value_or("")}, m});
  } else if (tag == Tag::TypeParamRef) {
    out.push_back(Inline{model::inlines::TypeParamRef{attr_text(e, "name").value_or("")}, m});
  } else if (tag == Tag::A) {
    // The enclosing marks go on the link and on its content alike. Without an href the target
    // stays unset, but the link is still pushed so that its content is kept.
    model::Link link;
    if (auto href = attr_text(e, "href")) link.target = model::link_target::Href{std::move(*href)};
    link.attrs = attrs_except(e, {"href"});
    inline_children(e, m, link.content);
    out.push_back(Inline{std::move(link), m});
  } else if (tag == Tag::See) {
    model::Link link;
    link.target = parse_link_target(e);
    // All four target names are left out, even one that lost to a higher rank: with both cref and
    // href only the cref is used and neither is copied. A data-cref is not on the list and stays
    // among the attributes.
    link.attrs = attrs_except(e, {"cref", "href", "xref", "langword"});
    inline_children(e, m, link.content);
    out.push_back(Inline{std::move(link), m});
  } else if (tag == Tag::Img) {
    model::Image image;
    image.src = attr_text(e, "src").value_or("");
    image.alt = attr_text(e, "alt");
    image.attrs = attrs_except(e, {"src", "alt"});
    push_image(std::move(image), m, out);
  } else {
    // Unknown elements land here, and so do block elements met inside inline content: a p within b
    // makes no paragraph, its text simply joins the surrounding inlines with the bold mark.
    inline_children(e, m, out);  // transparent
  }
}

// Moves the text out of the tree, so an element can be walked only once; that is why it is taken
// by non-const reference. A node that is neither Text nor CData must be an Element, as std::get
// throws otherwise.
void inline_children(Element& e, MarkSet m, std::vector<Inline>& out) {
  for (Node& n : e.children) {
    if (auto* t = std::get_if<tansy::Text>(&n)) out.push_back(Inline{model::inlines::Text{std::move(t->text)}, m});
    else if (auto* c = std::get_if<tansy::CData>(&n)) out.push_back(Inline{model::inlines::Text{std::move(c->text)}, m});
    else inline_element(std::get<Element>(n), m, out);
  }
}

struct AlertKind {
  std::string title;
  model::AlertType type;
};

// Maps a note's type to its title and alert kind. Keys match byte for byte, and an unlisted type
// becomes its own title on a plain Note: "hint" gives the title "hint", and "Tip" gives the title
// "Tip" but the kind Note, not Tip. The title is a copy, so the argument need not outlive the
// call.
AlertKind note_kind(std::string_view type) {
  using model::AlertType;
  static constexpr std::pair<std::string_view, std::pair<std::string_view, AlertType>> table[] = {
      {"note", {"Note", AlertType::Note}},
      {"tip", {"Tip", AlertType::Tip}},
      {"important", {"Important Note", AlertType::Important}},
      {"security", {"Security Note", AlertType::Important}},
      {"warning", {"Warning", AlertType::Warning}},
      {"caution", {"Caution", AlertType::Caution}},
      {"delphi", {"Delphi Note", AlertType::Note}},
      {"bcb", {"C++ Builder Note", AlertType::Note}},
      {"caller", {"Notes to Callers", AlertType::Note}},
      {"inherit", {"Notes to Inheritors", AlertType::Note}},
      {"implement", {"Notes to Implementers", AlertType::Note}},
  };
  for (const auto& [key, v] : table)
    if (key == type) return {std::string(v.first), v.second};
  return {std::string(type), AlertType::Note};
}

// Declared ahead because table cells and notes contain blocks, which may again be tables or notes.
Result<std::vector<Block>> blocks_of(std::vector<Node> nodes);

// Cells of a table row: each term or description child, in order.
Result<model::TableRow> table_row(Element& e) {
  model::TableRow row;
  for (Node& n : e.children) {
    auto* child = std::get_if<Element>(&n);
    // Text between the cells and children of other names are passed over, so indentation in the
    // source adds no cells.
    if (!child || (child->name.view() != "term" && child->name.view() != "description")) continue;
    Result<std::vector<Block>> cell = blocks_of(std::move(child->children));
    // One failing cell fails the row, then the table, and so on up to the outermost call; no
    // partial table is returned.
    if (!cell) return std::move(cell).error();
    row.cells.push_back(model::TableCell{std::move(*cell)});
  }
  return row;
}

// The type decides how the children are read: items of bullet and number lists hold inlines, while
// the rows of a table have cells that hold blocks. Type names are compared as written, so "Bullet"
// is an unknown type.
Result<Block> list_block(Element& e) {
  const auto type = e.attr("type");
  if (!type) return Error("Expect attribute 'type' for list node");
  Block block;
  block.attrs = attrs_except(e, {"type"});
  if (*type == "bullet" || *type == "number") {
    std::vector<model::ListItem> items;
    for (Node& n : e.children) {
      auto* child = std::get_if<Element>(&n);
      if (!child || child->name.view() != "item") continue;
      model::ListItem item;
      // An item is read at inline level, so term and description inside it are transparent: a term
      // "A" and a description "B" become two text inlines of one list item. A listheader in such a
      // list has already been passed over.
      inline_children(*child, MarkSet{}, item.content);
      items.push_back(std::move(item));
    }
    if (*type == "bullet") block.kind = model::blocks::UnorderedList{std::move(items)};
    else block.kind = model::blocks::OrderedList{std::move(items)};
    return block;
  }
  if (*type == "table") {
    model::blocks::Table table;
    for (Node& n : e.children) {
      auto* child = std::get_if<Element>(&n);
      if (!child) continue;
      const std::string_view name = child->name.view();
      if (name != "listheader" && name != "item") continue;
      Result<model::TableRow> row = table_row(*child);
      if (!row) return std::move(row).error();
      // Body rows keep their order wherever the header stands among them. If there are several
      // listheader children, the last one replaces the others.
      if (name == "listheader") table.header = std::move(*row);
      else table.rows.push_back(std::move(*row));
    }
    block.kind = std::move(table);
    return block;
  }
  return Error(fmt::format("Unknown list type '{}'", *type));
}

// The block of a block element (p, para, code, list, note).
Result<Block> block_element(Element& e) {
  const Tag tag = tag_of(e.name.view());
  Block block;
  if (tag == Tag::P) {
    block.attrs = attrs_except(e, {});
    model::blocks::Paragraph p;
    inline_children(e, MarkSet{}, p.content);
    block.kind = std::move(p);
    return block;
  }
  if (tag == Tag::Code) {
    model::blocks::Code code;
    code.language = attr_text(e, "language");
    // lang is consulted only when language is absent; an empty language still counts as given.
    // Both names are left out of the block's attributes, whichever was used.
    if (!code.language) code.language = attr_text(e, "lang");
    code.code = direct_text(e);
    block.attrs = attrs_except(e, {"language", "lang"});
    block.kind = std::move(code);
    return block;
  }
  if (tag == Tag::List) return list_block(e);
  // note
  const AlertKind kind = note_kind(e.attr("type").value_or("note"));
  model::blocks::Alert alert;
  alert.alert_type = kind.type;
  alert.title.push_back(Inline{model::inlines::Text{kind.title}, MarkSet{}});
  block.attrs = attrs_except(e, {"type"});
  Result<std::vector<Block>> content = blocks_of(std::move(e.children));
  if (!content) return std::move(content).error();
  alert.content = std::move(*content);
  block.kind = std::move(alert);
  return block;
}

// Groups a mixed node list into blocks. For text "a", a b element, a p element and text "c" the
// result is three paragraphs: the first holds "a" and the bold inlines, the second is the p
// itself, the third holds "c". Text is taken as it comes, neither trimmed nor joined.
Result<std::vector<Block>> blocks_of(std::vector<Node> nodes) {
  std::vector<Block> blocks;
  std::vector<Inline> run;
  auto flush = [&] {
    if (run.empty()) return;
    blocks.push_back(Block{model::blocks::Paragraph{std::move(run)}, {}});
    // A moved-from vector has no guaranteed content, so it is cleared before the next run tests
    // whether it is empty.
    run.clear();
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    // A paragraph usually takes every node left: room for them when it
    // starts rather than moving the inlines at each growth.
    auto start_run = [&] {
      if (run.empty()) run.reserve(nodes.size() - i);
    };
    if (auto* t = std::get_if<tansy::Text>(&n)) {
      start_run();
      run.push_back(Inline{model::inlines::Text{std::move(t->text)}, MarkSet{}});
    } else if (auto* c = std::get_if<tansy::CData>(&n)) {
      start_run();
      run.push_back(Inline{model::inlines::Text{std::move(c->text)}, MarkSet{}});
    } else {
      Element& e = std::get<Element>(n);
      if (is_block_element(tag_of(e.name.view()))) {
        Result<Block> b = block_element(e);
        // Leaving without a flush is fine, because an error discards the blocks gathered so far as
        // well.
        if (!b) return std::move(b).error();
        // The pending run stood before this element in the source, so it must become a paragraph
        // before the block is pushed, or the two would change places.
        flush();
        blocks.push_back(std::move(*b));
      } else {
        start_run();
        // The run may still be empty afterwards, for instance after an image with neither source
        // nor alternative text; flush then adds no paragraph.
        inline_element(e, MarkSet{}, run);
      }
    }
  }
  // Content after the last block element has nothing behind it to trigger a flush.
  flush();
  return blocks;
}

// The same transforms read straight from the node reader. Each member is
// called at the start of an element and reads up to its end; false means
// the XML is bad (the reader's error), `bad` that the transform failed, in
// which case the element is still read to its end and what was gathered is
// to be dropped.
class Stream {
 public:
  // The object holds nothing but the reader reference, so the position in the XML is the only
  // state its methods share. The reader must outlive it.
  explicit Stream(tansy::NodeReader& r) : r_(r) {}

  // Counterpart of blocks_of. Returning true with `bad` set is a third outcome besides success and
  // bad XML, so callers test the result first and the flag second.
  bool blocks(std::vector<Block>& out, bool& bad) {
    std::vector<Inline> run;
    auto flush = [&] {
      if (run.empty()) return;
      out.emplace_back().kind.emplace<model::blocks::Paragraph>().content = std::move(run);
      // Resets the moved-from run, so the next paragraph starts from an empty vector.
      run = {};
    };
    while (true) {
      switch (r_.next()) {
        case tansy::NodeKind::Text:
        case tansy::NodeKind::CData:
          start_run(run);
          push_text(run, r_.text(), MarkSet{});
          break;
        case tansy::NodeKind::Start:
          // The tag is worked out before anything else is read, because the reader's name belongs
          // to the current start tag and block_element moves the reader on.
          if (const Tag tag = tag_of(r_.name()); is_block_element(tag)) {
            Block b;
            if (!block_element(tag, b, bad)) return false;
            // The nested element has already been read to its End, so this skip covers the rest of
            // the present one. The reader then stands where a successful read would have left it,
            // and the caller can go on or unwind in turn.
            if (bad) return r_.skip();
            flush();
            out.push_back(std::move(b));
          } else {
            start_run(run);
            if (!inline_element(MarkSet{}, run)) return false;
          }
          break;
        case tansy::NodeKind::End: flush(); return true;
        // Done before this element's End counts as a failure just as Failed does.
        case tansy::NodeKind::Done:
        case tansy::NodeKind::Failed: return false;
      }
    }
  }

  // Inline content has no way to fail as a transform, so there is no flag here: false means bad
  // XML and nothing else.
  bool inline_children(MarkSet m, std::vector<Inline>& out) {
    while (true) {
      switch (r_.next()) {
        case tansy::NodeKind::Text:
        case tansy::NodeKind::CData: push_text(out, r_.text(), m); break;
        case tansy::NodeKind::Start:
          if (!inline_element(m, out)) return false;
          break;
        case tansy::NodeKind::End: return true;
        case tansy::NodeKind::Done:
        case tansy::NodeKind::Failed: return false;
      }
    }
  }

 private:
  // A paragraph run gets room for a few inlines at once rather than moving
  // them at each growth.
  static void start_run(std::vector<Inline>& run) {
    // The capacity is zero just for a run that has not allocated yet, so later calls for the same
    // paragraph cost one comparison. Beyond eight inlines the vector grows as usual.
    if (run.capacity() == 0) run.reserve(8);
  }

  // A text inline built in its place (a default inline holds a text).
  static void push_text(std::vector<Inline>& out, std::string_view text, MarkSet m) {
    Inline& in = out.emplace_back();
    // Depends on Text being what a default-constructed Inline holds; with another default std::get
    // would throw. The view from the reader is copied into the inline's own string.
    std::get<model::inlines::Text>(in.kind).text.assign(text);
    in.marks = m;
  }

  bool direct_text(std::string& out) {
    while (true) {
      switch (r_.next()) {
        case tansy::NodeKind::Text:
        case tansy::NodeKind::CData: out += r_.text(); break;
        case tansy::NodeKind::Start:
          // A child has to be skipped as a whole. Otherwise its text would be added, and its End
          // would be taken for the End of the element being read.
          if (!r_.skip()) return false;
          break;
        case tansy::NodeKind::End: return true;
        case tansy::NodeKind::Done:
        case tansy::NodeKind::Failed: return false;
      }
    }
  }

  // This helper and the next read the current start tag, so they have to be called before the
  // reader moves on to the element's content.
  std::optional<std::string> attr_text(std::string_view name) const {
    return transform::attr_text(r_.attributes(), name);
  }
  model::Attrs attrs_except(std::initializer_list<std::string_view> skip) const {
    return transform::attrs_except(r_.attributes(), skip);
  }

  // Called with the reader on a Start, and each branch has to leave it on the matching End: by
  // reading the children, by direct_text or by a skip. A branch that returned earlier would make
  // the caller read this element's content as its own. Attributes are copied out before that step.
  bool inline_element(MarkSet m, std::vector<Inline>& out) {
    const Tag tag = tag_of(r_.name());
    if (auto mark = formatting_mark(tag)) return inline_children(m | *mark, out);
    if (tag == Tag::C) {
      model::inlines::Code code;
      if (!direct_text(code.code)) return false;
      out.push_back(Inline{std::move(code), m});
      return true;
    }
    if (tag == Tag::Br) {
      out.push_back(Inline{model::inlines::HardBreak{}, m});
      return r_.skip();
    }
    if (tag == Tag::ParamRef) {
      out.push_back(Inline{model::inlines::ParamRef{attr_text("name").value_or("")}, m});
      return r_.skip();
    }
    if (tag == Tag::TypeParamRef) {
      out.push_back(Inline{model::inlines::TypeParamRef{attr_text("name").value_or("")}, m});
      return r_.skip();
    }
    if (tag == Tag::A || tag == Tag::See) {
      // Built in its place: its content goes into the link, not into `out`.
      Inline& in = out.emplace_back();
      in.marks = m;
      // Both references point into `out`, so they hold only while `out` does not grow. That is the
      // case here, as the nested call appends to the link's own content.
      model::Link& link = in.kind.emplace<model::Link>();
      if (tag == Tag::A) {
        if (auto href = attr_text("href")) link.target = model::link_target::Href{std::move(*href)};
        link.attrs = attrs_except({"href"});
      } else {
        link.target = link_target_of(r_.attributes());
        link.attrs = attrs_except({"cref", "href", "xref", "langword"});
      }
      return inline_children(m, link.content);
    }
    if (tag == Tag::Img) {
      model::Image image;
      image.src = attr_text("src").value_or("");
      image.alt = attr_text("alt");
      image.attrs = attrs_except({"src", "alt"});
      push_image(std::move(image), m, out);
      return r_.skip();
    }
    return inline_children(m, out);  // transparent
  }

  // Fills `block` for one of the block tags. The tag is passed in because the caller has looked it
  // up already, and the content of `block` means nothing once `bad` is set.
  bool block_element(Tag tag, Block& block, bool& bad) {
    if (tag == Tag::P) {
      block.attrs = attrs_except({});
      model::blocks::Paragraph p;
      if (!inline_children(MarkSet{}, p.content)) return false;
      block.kind = std::move(p);
      return true;
    }
    if (tag == Tag::Code) {
      model::blocks::Code code;
      code.language = attr_text("language");
      if (!code.language) code.language = attr_text("lang");
      // Unlike in the tree form, the order matters: the attributes are taken before direct_text
      // moves the reader past the start tag.
      block.attrs = attrs_except({"language", "lang"});
      if (!direct_text(code.code)) return false;
      block.kind = std::move(code);
      return true;
    }
    if (tag == Tag::List) return list_block(block, bad);
    // note
    const AlertKind kind = note_kind(find_attr(r_.attributes(), "type").value_or("note"));
    model::blocks::Alert alert;
    alert.alert_type = kind.type;
    alert.title.push_back(Inline{model::inlines::Text{kind.title}, MarkSet{}});
    block.attrs = attrs_except({"type"});
    // This can return true with `bad` set. The alert is then still put together, and the caller
    // drops it after looking at the flag.
    if (!blocks(alert.content, bad)) return false;
    block.kind = std::move(alert);
    return true;
  }

  bool list_block(Block& block, bool& bad) {
    const auto type = find_attr(r_.attributes(), "type");
    // The type is turned into an enumerator at once, because its view belongs to the start tag and
    // is not to be used after the first next(). The initial Table is never acted on for a missing
    // or unknown type: those return below.
    enum class Kind { Bullet, Number, Table } kind = Kind::Table;
    if (!type) bad = true;
    else if (*type == "bullet") kind = Kind::Bullet;
    else if (*type == "number") kind = Kind::Number;
    else if (*type == "table") kind = Kind::Table;
    else bad = true;
    if (bad) return r_.skip();
    block.attrs = attrs_except({"type"});
    // Just one of these two is filled, depending on the kind, and End moves that one into the
    // block.
    std::vector<model::ListItem> items;
    model::blocks::Table table;
    while (true) {
      switch (r_.next()) {
        case tansy::NodeKind::Start: {
          const std::string_view name = r_.name();
          if (kind != Kind::Table && name == "item") {
            model::ListItem item;
            if (!inline_children(MarkSet{}, item.content)) return false;
            items.push_back(std::move(item));
          } else if (kind == Kind::Table && (name == "listheader" || name == "item")) {
            // Noted before table_row runs, since the name is a view of the current tag and the
            // reader will have moved on by the time the row is stored.
            const bool header = name == "listheader";
            model::TableRow row;
            if (!table_row(row, bad)) return false;
            if (bad) return r_.skip();
            if (header) table.header = std::move(row);
            else table.rows.push_back(std::move(row));
          } else if (!r_.skip()) {
            return false;
          }
          break;
        }
        case tansy::NodeKind::Text:
        case tansy::NodeKind::CData: break;
        case tansy::NodeKind::End:
          if (kind == Kind::Bullet) block.kind = model::blocks::UnorderedList{std::move(items)};
          else if (kind == Kind::Number) block.kind = model::blocks::OrderedList{std::move(items)};
          else block.kind = std::move(table);
          return true;
        case tansy::NodeKind::Done:
        case tansy::NodeKind::Failed: return false;
      }
    }
  }

  // Cells of a table row: each term or description child, in order.
  bool table_row(model::TableRow& row, bool& bad) {
    while (true) {
      switch (r_.next()) {
        case tansy::NodeKind::Start:
          if (r_.name() == "term" || r_.name() == "description") {
            model::TableCell cell;
            if (!blocks(cell.content, bad)) return false;
            // The failed cell is read to its End by now, so this skips the rest of the row. For an
            // unknown list inside a cell the skips run outward: the inner list, the rest of the
            // cell, the rest of the row, the rest of the table, then the element around it.
            if (bad) return r_.skip();
            row.cells.push_back(std::move(cell));
          } else if (!r_.skip()) {
            return false;
          }
          break;
        case tansy::NodeKind::Text:
        case tansy::NodeKind::CData: break;
        case tansy::NodeKind::End: return true;
        case tansy::NodeKind::Done:
        case tansy::NodeKind::Failed: return false;
      }
    }
  }

  tansy::NodeReader& r_;
};

}  // namespace

std::vector<Block> transform_doc_element(Element element) {
  // Only the children matter; the name and attributes of the element itself are left to the
  // caller. The error text is lost here, so a caller that needs it uses transform_xmldoc.
  Result<std::vector<Block>> r = blocks_of(std::move(element.children));
  if (!r) return {};
  return std::move(*r);
}

Result<std::vector<Block>> transform_xmldoc(std::vector<Node> nodes) { return blocks_of(std::move(nodes)); }

Result<std::vector<Inline>> transform_inline_children(Element element, MarkSet marks) {
  std::vector<Inline> out;
  // Nothing at inline level fails, so the Result returned here holds a value.
  inline_children(element, marks, out);
  return out;
}

std::optional<model::LinkTarget> parse_link_target(const Element& element) {
  return link_target_of(element.attributes);
}

std::optional<model::LinkTarget> parse_link_target(std::span<const tansy::NodeAttribute> attributes) {
  return link_target_of(attributes);
}

bool read_doc_element(tansy::NodeReader& nodes, std::vector<Block>& out) {
  bool bad = false;
  if (!Stream(nodes).blocks(out, bad)) return false;
  // Clears the whole vector, including blocks that were in it before the call, so pass one whose
  // earlier content may be lost. When the XML is bad the vector keeps what was read up to that
  // point.
  if (bad) out.clear();
  return true;
}

bool read_inline_children(tansy::NodeReader& nodes, MarkSet marks, std::vector<Inline>& out) {
  return Stream(nodes).inline_children(marks, out);
}

// Reads on after the root has ended, so a second root or broken XML behind it still gives nullopt.
// A failed transform differs from that: for a root holding a list without a type the result is
// present but empty.
std::optional<std::vector<Block>> transform_doc_root(std::string_view xml) {
  tansy::NodeReader nodes(xml);
  std::optional<std::vector<Block>> out;
  while (true) {
    switch (nodes.next()) {
      case tansy::NodeKind::Start:
        if (out) return std::nullopt;  // a second root
        out.emplace();
        if (!read_doc_element(nodes, *out)) return std::nullopt;
        break;
      // Without a root `out` was never filled, so the same return also covers input that has no
      // element.
      case tansy::NodeKind::Done: return out;
      case tansy::NodeKind::Failed: return std::nullopt;
      case tansy::NodeKind::End:
      case tansy::NodeKind::Text:
      case tansy::NodeKind::CData: break;  // never at the top level
    }
  }
}

}  // namespace lumenar::transform
