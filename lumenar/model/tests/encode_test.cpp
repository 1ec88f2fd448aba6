/*
 * Turns documentation model records into template values with to_value and pins the exact shape of
 * the result. A row of kCases builds one or more records, and GoldenDumps compares the readable
 * dump of their value with a golden text, so a changed key, kind or list order shows up as a text
 * difference. Together the rows fix whether an empty field becomes a missing key, a none, or an
 * empty map or list, a choice that differs from field to field. Two further tests nest their input
 * past the depth limit, walk down the value by hand and expect an invalid value where encoding
 * stopped.
 */
#include "lumenar/model/encode.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumenar/model/tests/fixtures.h"
#include "support/error/error.h"

namespace lumenar::model {
namespace {

using namespace testing;
using support::jinja::dump;

// A row of the golden table. The input is held as a function, so nothing is encoded while the
// table is being initialised; encoding happens inside the test loop, where a failure can be traced
// to the name of its case.
struct EncodeCase {
  const char* name;
  std::function<Value()> encode;
  const char* want;
};

// One readable dump per case, kinds visible; maps list their keys sorted.
const EncodeCase kCases[] = {
    {"empty content", [] { return to_value(DocContent{}); }, "map {}"},
    {"empty summary is defined, absent remarks are not",
     [] {
       DocContent c;
       // A section that is set but empty must stay distinguishable from one that is not set:
       // summary is written as an empty map, while remarks, which is not assigned here, leaves no
       // key.
       c.summary = DocSection{};
       return to_value(c);
     },
     R"(map {
  "summary": map {},
})"},
    {"exclude false",
     [] {
       DocContent c;
       // False leaves no key: the dump below has remarks but no exclude, so whoever reads the
       // value has to treat a missing key as false.
       c.exclude = false;
       // The section becomes a map with its blocks under content, and the paragraph holds its
       // inlines the same way. Block and inline maps also carry a type key naming their kind; the
       // section map does not.
       c.remarks = DocSection{{para("r")}};
       return to_value(c);
     },
     R"(map {
  "remarks": map {
    "content": list [
      map {
        "content": list [
          map {
            "text": text "r",
            "type": text "text",
          },
        ],
        "type": text "paragraph",
      },
    ],
  },
})"},
    {"exclude true",
     [] {
       DocContent c;
       // True does write the key, and as a bool rather than as text, so a template can test it
       // directly.
       c.exclude = true;
       return to_value(c);
     },
     R"(map {
  "exclude": bool true,
})"},
    {"bare parameter", [] { return to_value(ParameterDoc{"AValue", {}, {}, {}, {}}); },
     R"(map {
  "name": text "AValue",
  "type": none,
})"},
    {"full parameter",
     [] {
       // The section is not nested under a key of its own: its content list lands directly in the
       // parameter's map. The type has no uid or url, which still appear as none, whereas an unset
       // modifier, default value or section leaves no key, as the bare parameter above shows.
       return to_value(ParameterDoc{"AValue", type("Integer"), "const", "0", DocSection{{para("p")}}});
     },
     R"(map {
  "content": list [
    map {
      "content": list [
        map {
          "text": text "p",
          "type": text "text",
        },
      ],
      "type": text "paragraph",
    },
  ],
  "default_value": text "0",
  "modifier": text "const",
  "name": text "AValue",
  "type": map {
    "name": text "Integer",
    "uid": none,
    "url": none,
  },
})"},
    {"returns without type or content", [] { return to_value(ReturnsDoc{}); },
     R"(map {
  "type": none,
})"},
    {"example without content", [] { return to_value(ExampleDoc{}); }, "map {}"},
    {"alert without title",
     [] { return to_value(Block{blocks::Alert{AlertType::Warning, {}, {}}, {}}); },
     R"(map {
  "alert_type": text "warning",
  "content": list [],
  "type": text "alert",
})"},
    {"alert with title",
     [] { return to_value(Block{blocks::Alert{AlertType::Caution, {text("T")}, {}}, {}}); },
     R"(map {
  "alert_type": text "caution",
  "content": list [],
  "title": list [
    map {
      "text": text "T",
      "type": text "text",
    },
  ],
  "type": text "alert",
})"},
    {"code without language", [] { return to_value(Block{blocks::Code{{}, "x := 1;"}, {}}); },
     R"(map {
  "code": text "x := 1;",
  "language": none,
  "type": text "code",
})"},
    {"table with neither header nor rows", [] { return to_value(Block{blocks::Table{}, {}}); },
     R"(map {
  "header": none,
  "type": text "table",
})"},
    {"table with an empty header and no rows",
     [] { return to_value(Block{blocks::Table{TableRow{}, {}}, {}}); },
     R"(map {
  "header": map {
    "cells": list [],
  },
  "type": text "table",
})"},
    {"table with rows", [] { return to_value(Block{blocks::Table{{}, {TableRow{{TableCell{}}}}}, {}}); },
     R"(map {
  "header": none,
  "rows": list [
    map {
      "cells": list [
        map {
          "content": list [],
        },
      ],
    },
  ],
  "type": text "table",
})"},
    {"attributes are listed by name",
     [] { return to_value(Block{blocks::Divider{}, {{"id", "x"}, {"class", "wide"}}}); },
     R"(map {
  "attrs": map {
    "class": text "wide",
    "id": text "x",
  },
  "type": text "divider",
})"},
    {"heading level is an integer",
     [] { return to_value(Block{blocks::Heading{HeadingLevel::H3, {}}, {}}); },
     R"(map {
  "level": u64 3,
  "title": list [],
  "type": text "heading",
})"},
    {"figure, details and task list",
     [] {
       // Three blocks share one list so that a single dump covers them. Their empty parts differ:
       // the figure writes no key for its empty second field, nor the image for its last two,
       // while the details block keeps content and summary as empty lists.
       return Value::from_list({
           to_value(Block{blocks::Figure{Image{"a.png", "alt", {}, {}}, {}}, {}}),
           to_value(Block{blocks::Details{true, {}, {}}, {}}),
           to_value(Block{blocks::TaskList{{TaskItem{true, {}, {}}}}, {}}),
       });
     },
     R"(list [
  map {
    "image": map {
      "alt": text "alt",
      "src": text "a.png",
    },
    "type": text "figure",
  },
  map {
    "content": list [],
    "open": bool true,
    "summary": list [],
    "type": text "details",
  },
  map {
    "items": list [
      map {
        "checked": bool true,
        "content": list [],
      },
    ],
    "type": text "task_list",
  },
])"},
    {"bold and italic marks in bit order",
     [] {
       // Italic goes in twice, with Bold in between, to show that neither repetition nor insertion
       // order reaches the output. The marks become a map of flags, so a reader looks a mark up by
       // name instead of searching a list.
       MarkSet marks;
       marks.add(TextMark::Italic);
       marks.add(TextMark::Bold);
       marks.add(TextMark::Italic);
       return to_value(text("x", marks));
     },
     R"(map {
  "marks": map {
    "bold": bool true,
    "italic": bool true,
  },
  "text": text "x",
  "type": text "text",
})"},
    {"link without target or content", [] { return to_value(Inline{Link{}, {}}); },
     R"(map {
  "target": none,
  "type": text "link",
})"},
    {"image inline with only src", [] { return to_value(Inline{Image{"i.png", {}, {}, {}}, {}}); },
     R"(map {
  "src": text "i.png",
  "type": text "image",
})"},
    {"link targets",
     [] {
       // One entry per kind of target, with cref given twice. The type key tells the kinds apart,
       // and the other keys depend on it: href, cref, uid or keyword. An unresolved cref omits
       // resolved altogether, unlike a link without a target, which writes none.
       return Value::from_list({
           to_value(LinkTarget{link_target::Href{"https://x"}}),
           to_value(LinkTarget{link_target::Cref{"TFoo", {}}}),
           to_value(LinkTarget{link_target::Cref{"TFoo", Uid{"T:U.TFoo"}}}),
           to_value(LinkTarget{link_target::Xref{Uid{"T:U.TBar"}}}),
           to_value(LinkTarget{link_target::Langword{"nil"}}),
       });
     },
     R"(list [
  map {
    "href": text "https://x",
    "type": text "href",
  },
  map {
    "cref": text "TFoo",
    "type": text "cref",
  },
  map {
    "cref": text "TFoo",
    "resolved": text "T:U.TFoo",
    "type": text "cref",
  },
  map {
    "type": text "xref",
    "uid": text "T:U.TBar",
  },
  map {
    "keyword": text "nil",
    "type": text "langword",
  },
])"},
    {"extra JSON",
     [] {
       DocContent c;
       // The kind of a number follows from how the JSON library stores it: 1 parses as unsigned
       // and becomes u64, -2 as signed and becomes i64, 1.5 becomes f64. A JSON null turns into
       // none but keeps its place in the list, so the positions of later elements do not shift.
       c.extra = JsonValue(nlohmann::json::parse(R"({"b": 1, "a": [true, null, -2, 1.5]})"));
       return to_value(c);
     },
     R"(map {
  "extra": map {
    "a": list [
      bool true,
      none,
      i64 -2,
      f64 1.5,
    ],
    "b": u64 1,
  },
})"},
    {"tags in bit order",
     [] {
       Symbol s = symbol("TFoo");
       // Added as read-only, virtual, deprecated, but expected as deprecated, virtual, read_only.
       // That is neither insertion order nor alphabetical order, and the dump sorts map keys
       // rather than list items, so the order has to come from the tag set itself.
       s.tags.add(SymbolTag::ReadOnly);
       s.tags.add(SymbolTag::Virtual);
       s.tags.add(SymbolTag::Deprecated);
       return to_value(s);
     },
     R"(map {
  "full_name": text "U.TFoo",
  "name": text "TFoo",
  "slug": text "U.TFoo",
  "tags": list [
    text "deprecated",
    text "virtual",
    text "read_only",
  ],
  "uid": text "T:U.TFoo",
})"},
    {"type reference with arguments",
     [] {
       // The outer type gets a uid and a url below while its argument keeps none for both, so the
       // two forms appear side by side. The argument has no arguments of its own and therefore no
       // type_args key.
       TypeRef t = type("TList<TFoo>", {type("TFoo")});
       t.uid = "T:U.TList`1";
       t.url = "U.TList-1.html";
       return to_value(t);
     },
     R"(map {
  "name": text "TList<TFoo>",
  "type_args": list [
    map {
      "name": text "TFoo",
      "uid": none,
      "url": none,
    },
  ],
  "uid": text "T:U.TList`1",
  "url": text "U.TList-1.html",
})"},
    {"member details with empty relationships",
     [] { return to_value(MemberDetails{symbol("TFoo"), {}, {}, {}, {}}); },
     R"(map {
  "full_name": text "U.TFoo",
  "name": text "TFoo",
  "relationships": map {},
  "slug": text "U.TFoo",
  "uid": text "T:U.TFoo",
})"},
    {"member group, full",
     [] {
       // The alternative held by the group is written as type in the group's own map, next to id
       // and title. A member's symbol fields are merged into the member map in the same way. The
       // empty DocContent is set, so documentation appears as an empty map; in the previous case
       // it is unset and the key is missing.
       return to_value(MemberGroup{
           "methods", "Methods",
           group_members::Full{{MemberDetails{symbol("Run"), {}, {Declaration{"Delphi", "procedure Run;"}},
                                              {}, DocContent{}}}}});
     },
     R"(map {
  "id": text "methods",
  "members": list [
    map {
      "declarations": list [
        map {
          "code": text "procedure Run;",
          "language": text "Delphi",
        },
      ],
      "documentation": map {},
      "full_name": text "U.Run",
      "name": text "Run",
      "relationships": map {},
      "slug": text "U.Run",
      "uid": text "T:U.Run",
    },
  ],
  "title": text "Methods",
  "type": text "full",
})"},
    {"member group, summary",
     [] {
       // The first member leaves the inherited type and the summary unset, the second sets both.
       // An unset summary is still written as none, so it differs from the empty map of a set but
       // empty one, while an unset inherited type drops its key.
       return to_value(MemberGroup{"fields", "Fields",
                                   group_members::Summary{{
                                       MemberSummary{symbol("FOwn"), {}, {}},
                                       MemberSummary{symbol("FBase"), type("TBase"), DocSection{}},
                                   }}});
     },
     R"(map {
  "id": text "fields",
  "members": list [
    map {
      "full_name": text "U.FOwn",
      "name": text "FOwn",
      "slug": text "U.FOwn",
      "summary": none,
      "uid": text "T:U.FOwn",
    },
    map {
      "full_name": text "U.FBase",
      "inherited_type": map {
        "name": text "TBase",
        "uid": none,
        "url": none,
      },
      "name": text "FBase",
      "slug": text "U.FBase",
      "summary": map {},
      "uid": text "T:U.FBase",
    },
  ],
  "title": text "Fields",
  "type": text "summary",
})"},
    {"reference page content",
     [] {
       // The fields of the details are merged into the page content map beside the template key,
       // not nested under a details key. A change that adds a key to member details therefore also
       // adds it to reference pages.
       Reference r{MemberDetails{symbol("TFoo"), {Meta{"Unit", {text("U")}}}, {}, {}, {}}, {}, {}};
       // Relationships always appears in these dumps, even as an empty map, but base_types is
       // written inside it because there is an entry to list.
       r.details.relationships.base_types.push_back(type("TObject"));
       r.overloads.push_back(MemberDetails{symbol("TFoo2"), {}, {}, {}, {}});
       return to_value(PageContent{r});
     },
     R"(map {
  "full_name": text "U.TFoo",
  "metadata": list [
    map {
      "name": text "Unit",
      "value": list [
        map {
          "text": text "U",
          "type": text "text",
        },
      ],
    },
  ],
  "name": text "TFoo",
  "overloads": list [
    map {
      "full_name": text "U.TFoo2",
      "name": text "TFoo2",
      "relationships": map {},
      "slug": text "U.TFoo2",
      "uid": text "T:U.TFoo2",
    },
  ],
  "relationships": map {
    "base_types": list [
      map {
        "name": text "TObject",
        "uid": none,
        "url": none,
      },
    ],
  },
  "slug": text "U.TFoo",
  "template": text "Reference",
  "uid": text "T:U.TFoo",
})"},
    {"page context of a bare page",
     [] {
       // Static storage keeps the page and the site alive after the function returns, so the value
       // stays usable even if the context or the encoding refers to them instead of copying.
       static const Page page{Uid{"N:U"}, "U", "U Unit", {}, {}, {}, {}, {}, {},
                              page_content::Conceptual{}};
       static const Site site{"Docs", {}, {}};
       // The two empty arguments are the path and the key of the table of contents. They are
       // written as none, as are the site's missing footer and url, whereas the page's empty
       // summary, description, keywords and tags leave no key.
       return to_value(PageContext{page, {}, {}, "toc/search-index.js", site});
     },
     R"(map {
  "breadcrumb": map {
    "items": list [],
  },
  "content": map {
    "content": list [],
    "template": text "Conceptual",
  },
  "outline": map {
    "items": list [],
  },
  "search_index_path": text "toc/search-index.js",
  "site": map {
    "footer": none,
    "title": text "Docs",
    "url": none,
  },
  "slug": text "U",
  "title": text "U Unit",
  "toc_key": none,
  "toc_path": none,
  "uid": text "N:U",
})"},
    {"page context with every optional key",
     [] {
       // Fills the fields the bare page left empty. Summary comes before description and the
       // keywords before the tags, and since neighbours have the same type, swapping them would
       // compile and show up only in the dump.
       static const Page page{
           Uid{"T:U.TFoo"}, "U.TFoo", "TFoo Class", "Sum", "Desc", {"k1", "k2"}, {"t"},
           PageBreadcrumb{{BreadcrumbItem{"U", Uid{"N:U"}, "U.html"}, BreadcrumbItem{"TFoo", {}, {}}}, true},
           PageOutline{{OutlineItem{"a", "A", "#a", {OutlineItem{"b", "B", "#b", {}}}}}},
           page_content::Conceptual{{para("x")}}};
       static const Site site{"Docs", "https://docs", FooterOptions{"f", "<p>F</p>"}};
       // The script path comes before the key here; TocContext below takes the key first and the
       // path second.
       return to_value(PageContext{page, "toc/U.js", "U", "toc/search-index.js", site});
     },
     R"(map {
  "breadcrumb": map {
    "items": list [
      map {
        "href": text "U.html",
        "title": text "U",
        "uid": text "N:U",
      },
      map {
        "title": text "TFoo",
      },
    ],
    "trailing_slash": bool true,
  },
  "content": map {
    "content": list [
      map {
        "content": list [
          map {
            "text": text "x",
            "type": text "text",
          },
        ],
        "type": text "paragraph",
      },
    ],
    "template": text "Conceptual",
  },
  "description": text "Desc",
  "keywords": list [
    text "k1",
    text "k2",
  ],
  "outline": map {
    "items": list [
      map {
        "children": list [
          map {
            "href": text "#b",
            "id": text "b",
            "title": text "B",
          },
        ],
        "href": text "#a",
        "id": text "a",
        "title": text "A",
      },
    ],
  },
  "search_index_path": text "toc/search-index.js",
  "site": map {
    "footer": map {
      "class": text "f",
      "html": text "<p>F</p>",
    },
    "title": text "Docs",
    "url": text "https://docs",
  },
  "slug": text "U.TFoo",
  "summary": text "Sum",
  "tags": list [
    text "t",
  ],
  "title": text "TFoo Class",
  "toc_key": text "U",
  "toc_path": text "toc/U.js",
  "uid": text "T:U.TFoo",
})"},
    {"table-of-contents script",
     [] {
       // The items cover both extremes: the first has nothing but a title and writes nothing else,
       // not even an empty children list, while the second fills uid, slug, href and children, in
       // that order. The child is encoded by the same rules as a top-level item.
       return to_value(TocContext{"U", "toc/U.js",
                                  {TocItem{"Only title", {}, {}, {}, {}},
                                   TocItem{"Full", "T:U.TFoo", "U.TFoo", "U.TFoo.html",
                                           {TocItem{"Child", {}, {}, {}, {}}}}}});
     },
     R"(map {
  "items": list [
    map {
      "title": text "Only title",
    },
    map {
      "children": list [
        map {
          "title": text "Child",
        },
      ],
      "href": text "U.TFoo.html",
      "slug": text "U.TFoo",
      "title": text "Full",
      "uid": text "T:U.TFoo",
    },
  ],
  "path": text "toc/U.js",
  "toc_key": text "U",
})"},
};

// Runs the whole table. The trace adds the case name to a failure message, and EXPECT rather than
// ASSERT lets the remaining cases run after a mismatch.
TEST(EncodeTest, GoldenDumps) {
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(c.encode()), c.want);
  }
}

TEST(EncodeTest, NestingPastTheLimitFailsOnlyItsOwnKey) {
  // A quote in a quote in a quote ...: each level adds a block map and a
  // content list, so the innermost levels pass the value model's limit.
  Block b = para("deep");
  // Wraps the paragraph in 300 quotes. At two value levels per quote that makes about 600, well
  // past the limit of 500 named in the message below.
  for (int i = 0; i < 300; ++i) b = Block{blocks::Quote{{b}}, {}};
  DocContent c;
  c.summary = DocSection{{b}};
  // The control: a shallow sibling in the same record, which must come out as usual although the
  // summary overflows.
  c.remarks = DocSection{{para("shallow")}};
  Value v = to_value(c);
  ASSERT_EQ(v.kind(), support::jinja::ValueKind::map);
  EXPECT_EQ(v.get("remarks")->kind(), support::jinja::ValueKind::map);
  // The summary itself is still a map, since the outer levels are kept and the failure replaces
  // just the part that is too deep.
  EXPECT_EQ(v.get("summary")->kind(), support::jinja::ValueKind::map);
  // Somewhere down the summary sits the invalid value.
  const Value* cur = v.get("summary");
  int levels = 0;
  // Follows the first item of each content list until something other than a map turns up. The
  // content is read as a list without a check, so the walk relies on the invalid value standing in
  // for a block, not for a content list.
  while (cur->kind() == support::jinja::ValueKind::map) {
    cur = &cur->get("content")->as_list()[0];
    ++levels;
  }
  EXPECT_EQ(cur->kind(), support::jinja::ValueKind::invalid);
  EXPECT_EQ(cur->as_error().message(), "value nested deeper than 500 levels");
  // An uncut summary would take more than 300 steps, one for the section and one for each quote.
  // With two levels per step the limit is reached after roughly 250.
  EXPECT_LT(levels, 300);
}

TEST(EncodeTest, DeepJsonBecomesAnInvalidValueWithoutRecursion) {
  nlohmann::json j = 1;
  // Moving the inner array into the new one avoids copying the whole nest in each of the 20000
  // rounds.
  for (int i = 0; i < 20000; ++i) j = nlohmann::json::array({std::move(j)});
  Value v = to_value(JsonValue(std::move(j)));
  ASSERT_EQ(v.kind(), support::jinja::ValueKind::seq);
  // The list may reach the limit but not exceed it, however deep the JSON was.
  EXPECT_LE(v.depth(), support::jinja::kMaxDepth);
  // Descends through the first elements to whatever ends the chain. Had the nest been encoded in
  // full, that would be the integer 1 instead of an invalid value.
  const Value* cur = &v;
  while (cur->kind() == support::jinja::ValueKind::seq) cur = &cur->as_list()[0];
  EXPECT_EQ(cur->kind(), support::jinja::ValueKind::invalid);
}

}  // namespace
}  // namespace lumenar::model
