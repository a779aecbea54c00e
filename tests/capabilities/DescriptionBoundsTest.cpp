// Descriptions read in time and memory that grow with their length: inherited lists shared,
// long lists split once, a stop obeyed, long lists of names cut short in messages.
#include "capabilities/ServiceDescription.h"
#include "capabilities/XmlTree.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Names "EPSG:from" up to "EPSG:from+count-1" in order, so Systems(10000, 3) gives EPSG:10000,
// EPSG:10001 and EPSG:10002. A count of zero or less gives an empty list.
std::vector<std::string> Systems(int from, int count) {
  std::vector<std::string> out;
  for (int i = from; i < from + count; ++i) out.push_back("EPSG:" + std::to_string(i));
  return out;
}

// The separator goes only between words, because the text is still empty when the first word is
// added. Joined({"a", "b"}, " ") gives "a b", with no leading or trailing blank.
std::string Joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
  return text;
}

// A WMS 1.1.1 document of the layers given, inside a Capability with one GetMap format.
std::string Wms(const std::string& layers) {
  // The layers are spliced in after the Request and before Capability closes. image/png is the
  // only GetMap format, which is why every layer below is expected to list just that format.
  return R"(<?xml version="1.0"?><WMT_MS_Capabilities version="1.1.1"><Service><Title>t</Title></Service>
<Capability><Request><GetMap><Format>image/png</Format><DCPType><HTTP><Get>
<OnlineResource xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="http://127.0.0.1:9/wms?"/></Get></HTTP></DCPType>
</GetMap></Request>)" + layers + "</Capability></WMT_MS_Capabilities>";
}

// One expected layer: its id, its systems and styles in the order they should come out, and its
// attribution text. The attribution is empty where no level above gives one.
struct Expected {
  std::string id;
  std::vector<std::string> crs, styles;
  std::string attribution;
};

// In the first case, a takes EPSG:4326 from the unnamed root and adds EPSG:3857 after it; its own
// repeat of EPSG:4326 adds nothing. a1 extends a's lists with EPSG:2000 and s1, and its own
// attribution replaces the inherited one. b repeats s0, so it still has one style. The unnamed
// root is never among the expected layers.
TEST(DescriptionBounds, NestedLayersInheritSystemsStylesAndAttributionInTheDocumentsOrder) {
  // Three thousand names joined by single spaces. x repeats them all, so only EPSG:3857 in its own
  // list is new, and it comes last, after the inherited names.
  const std::string many = Joined(Systems(10000, 3000), " ");
  const struct {
    const char* what;
    std::string document;
    std::vector<Expected> layers;
  } cases[] = {
      {"three levels, each adding its own, repeats not listed twice",
       Wms("<Layer><Title>root</Title><SRS>EPSG:4326</SRS><Style><Name>s0</Name></Style>"
           "<Attribution><Title>甲</Title></Attribution>"
           "<Layer><Name>a</Name><SRS>EPSG:3857 EPSG:4326</SRS>"
           "<Layer><Name>a1</Name><SRS>EPSG:2000</SRS><Style><Name>s1</Name></Style>"
           "<Attribution><Title>乙</Title></Attribution></Layer>"
           "<Layer><Name>a2</Name></Layer></Layer>"
           "<Layer><Name>b</Name><Style><Name>s0</Name></Style></Layer></Layer>"),
       {{"a", {"EPSG:4326", "EPSG:3857"}, {"s0"}, "甲"},
        {"a1", {"EPSG:4326", "EPSG:3857", "EPSG:2000"}, {"s0", "s1"}, "乙"},
        {"a2", {"EPSG:4326", "EPSG:3857"}, {"s0"}, "甲"},
        {"b", {"EPSG:4326"}, {"s0"}, "甲"}}},
      {"one SRS of thousands of systems, blanks of every kind between them, inherited by siblings",
       Wms("<Layer><SRS>\n " + Joined(Systems(10000, 3000), "\t\r\n ") + " </SRS>"
           "<Layer><Name>x</Name><SRS>" + many + " EPSG:3857</SRS></Layer>"
           "<Layer><Name>y</Name></Layer></Layer>"),
       {{"x", [] { auto v = Systems(10000, 3000); v.push_back("EPSG:3857"); return v; }(), {}, ""},
        {"y", Systems(10000, 3000), {}, ""}}},
      {"two top layers share nothing but the service's formats",
       Wms("<Layer><Name>p</Name><SRS>EPSG:1</SRS></Layer><Layer><Name>q</Name><SRS>EPSG:2</SRS></Layer>"),
       {{"p", {"EPSG:1"}, {}, ""}, {"q", {"EPSG:2"}, {}, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<ServiceDescription> d = ReadServiceDescription(c.document, "text/xml", "http://127.0.0.1:9/caps");
    ASSERT_TRUE(d) << d.error().Message;
    // Ends the case before the loop below could index past the shorter list.
    ASSERT_EQ(d->Layers.size(), c.layers.size());
    for (size_t i = 0; i < c.layers.size(); ++i) {
      const ServiceLayer& l = d->Layers[i];
      SCOPED_TRACE(l.Id);
      EXPECT_EQ(l.Id, c.layers[i].id);
      EXPECT_EQ(l.Crs.Values(), c.layers[i].crs);
      // Size is checked apart from Values, so any count kept beside the listed names must agree
      // with them.
      EXPECT_EQ(l.Crs.Size(), c.layers[i].crs.size());
      EXPECT_EQ(l.Styles.Values(), c.layers[i].styles);
      EXPECT_EQ(l.Formats.Values(), std::vector<std::string>{"image/png"});
      EXPECT_EQ(l.Attribution.Text(), c.layers[i].attribution);
      for (const std::string& system : c.layers[i].crs) EXPECT_TRUE(l.Crs.Contains(system)) << system;
      // EPSG:999999 lies outside every range built here, so Contains must answer false for a name
      // never given.
      EXPECT_FALSE(l.Crs.Contains("EPSG:999999"));
    }
  }
}

// Copies of one list are extended in different ways, and each must see only its own additions.
// Adding "a" to second, which already holds it, changes nothing, so Front still gives "a". An
// empty list's Front is the empty string.
TEST(DescriptionBounds, ALayerAddingToWhatItSharesLeavesTheOthersAsTheyWere) {
  NameList parent{"a", "b"};
  NameList first = parent, second = parent;
  first.Add("c");
  second.Add("d");
  second.Add("a");
  parent.Add("e");
  EXPECT_EQ(parent.Values(), (std::vector<std::string>{"a", "b", "e"}));
  EXPECT_EQ(first.Values(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(second.Values(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_FALSE(first.Contains("d"));
  EXPECT_FALSE(second.Contains("e"));
  EXPECT_EQ(second.Front(), "a");
  EXPECT_EQ(NameList{}.Front(), "");
}

// The flag is already raised when reading begins. Both a WMS of twenty thousand layers and a small
// TileJSON must therefore come back with kDescriptionStopped. The same call with a lowered flag
// then succeeds, showing that the flag alone caused the refusal.
TEST(DescriptionBounds, AStopRaisedEndsTheReadingAsStopped) {
  std::string layers;
  for (int i = 0; i < 20000; ++i)
    layers += "<Layer><Name>L" + std::to_string(i) + "</Name><SRS>EPSG:3857</SRS></Layer>";
  const std::string wms = Wms("<Layer><Title>all</Title>" + layers + "</Layer>");
  const std::string tileJson = R"({"tilejson": "2.2.0", "tiles": ["http://127.0.0.1:9/{z}/{x}/{y}.png"]})";
  const std::atomic<bool> raised{true}, lowered{false};
  for (const std::string* document : {&wms, &tileJson}) {
    const Result<ServiceDescription> stopped = ReadServiceDescription(*document, "", "http://127.0.0.1:9/caps", &raised);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().Message, kDescriptionStopped);
    EXPECT_TRUE(ReadServiceDescription(*document, "", "http://127.0.0.1:9/caps", &lowered));
  }
  // ParseXml takes the same flag and must fail while it is raised.
  EXPECT_FALSE(ParseXml(wms, &raised));
  const Result<XmlNode> whole = ParseXml(wms, &lowered);
  ASSERT_TRUE(whole) << whole.error().Message;
}

// The root <a> counts toward kMaxXmlElements. kMaxXmlElements children plus the root is one
// element too many and is refused, while one child fewer, kMaxXmlElements elements in all, is
// read. With a limit of 10, ten <b/> and the root fail, and nine pass.
TEST(DescriptionBounds, MoreElementsThanAnyServiceHasAreRefused) {
  std::string flood = "<a>";
  for (size_t i = 0; i < kMaxXmlElements; ++i) flood += "<b/>";
  const Result<XmlNode> refused = ParseXml(flood + "</a>");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message.find("元素過多"), std::string::npos) << refused.error().Message;
  // Each "<b/>" is four characters, so this drops exactly the last child.
  flood.resize(flood.size() - 4);
  const Result<XmlNode> read = ParseXml(flood + "</a>");
  ASSERT_TRUE(read) << read.error().Message;
  EXPECT_EQ(read->Children.size(), kMaxXmlElements - 1);
}

// Messages list the first twenty names and count the rest: 100000 layers give "另有 99980 個", and
// 5000 systems give 4980.
TEST(DescriptionBounds, MessagesNameTheFirstTwentyNamesAndCountTheRest) {
  std::string layers;
  for (int i = 0; i < 100000; ++i) layers += "<Layer><Name>L" + std::to_string(i) + "</Name></Layer>";
  std::string systems;
  // Each system is followed by a blank, the last one included.
  for (int i = 0; i < 5000; ++i) systems += "EPSG:" + std::to_string(10000 + i) + " ";
  const std::string first20 = "L0, L1, L2, L3, L4, L5, L6, L7, L8, L9, L10, L11, L12, L13, L14, L15, L16, L17, L18, L19";
  const struct {
    std::string document;
    SourceChoice choice;
    std::string says;
  } cases[] = {
      {Wms(layers), {}, "此服務有多個圖層, 請選擇一個 (有: " + first20 + ", 另有 99980 個)"},
      {Wms(layers), {"nope", "", "", ""}, "此服務沒有圖層 nope (有: " + first20 + ", 另有 99980 個)"},
      {Wms("<Layer><Name>one</Name><SRS>" + systems + "</SRS></Layer>"), {},
       "圖層 one 不提供 Web 麥卡托 (EPSG:3857) 座標系統 (有: EPSG:10000, EPSG:10001, EPSG:10002, EPSG:10003, "
       "EPSG:10004, EPSG:10005, EPSG:10006, EPSG:10007, EPSG:10008, EPSG:10009, EPSG:10010, EPSG:10011, EPSG:10012, "
       "EPSG:10013, EPSG:10014, EPSG:10015, EPSG:10016, EPSG:10017, EPSG:10018, EPSG:10019, 另有 4980 個)"},
      // Twenty or fewer are all named, with no count.
      {Wms("<Layer><Name>p</Name></Layer><Layer><Name>q</Name></Layer>"), {}, "此服務有多個圖層, 請選擇一個 (有: p, q)"},
  };
  for (const auto& c : cases) {
    // Only the start of the expected message labels the trace, since the full text is long.
    SCOPED_TRACE(c.says.substr(0, 60));
    const Result<ServiceDescription> d = ReadServiceDescription(c.document, "", "http://127.0.0.1:9/caps");
    ASSERT_TRUE(d) << d.error().Message;
    // Three failures are checked. An empty choice faces many layers, a choice whose first field is
    // "nope" names a layer the document lacks, and the single layer "one" lacks EPSG:3857. Each
    // must fail with exactly the expected message.
    const Result<NamedTileSource> s = SourceFromDescription(*d, c.choice, "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message, c.says);
  }
}

}  // namespace
