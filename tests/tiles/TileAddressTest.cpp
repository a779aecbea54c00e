#include "tiles/TileAddress.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace quorvane;

namespace {

const std::string kAll = "https://{s}.example.test/{z}/{x}/{y}/{-y}/{q}/{k}.jpg";

// Expected parts worked out by hand (and, for {q}, against the quadkey example of the
// best-known documentation of that scheme: column 3, row 5 from the north, zoom 3 is 213).
TEST(TileAddress, EveryPlaceholderAtSeveralZooms) {
  const struct {
    int x, y, zoom;  // row counted from the south, as the file names
    const char *z, *column, *fromNorth, *fromSouth, *quad, *letters;
  } cases[] = {
      {0, 0, 0, "0", "0", "0", "0", "", "t"},
      {1, 0, 1, "1", "1", "1", "0", "3", "ts"},
      {0, 1, 1, "1", "0", "0", "1", "0", "tq"},
      {3, 2, 3, "3", "3", "5", "2", "213", "ttrs"},
      {6860, 4683, 13, "13", "6860", "3508", "4683", "1321231221300", "trstrtsrttrsqq"},
      {439422, 299704, 19, "19", "439422", "224583", "299704", "1321231230203111332",
       "trstrtsrtsqtqsrrrsst"},
  };
  const std::vector<std::string> hosts{"a", "b", "c"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " z" + std::to_string(c.zoom));
    const std::string host = hosts[size_t((c.x + c.y) % 3)];
    EXPECT_EQ(TileUrl(kAll, hosts, {c.zoom, c.x, c.y}),
              "https://" + host + ".example.test/" + c.z + "/" + c.column + "/" + c.fromNorth + "/" +
                  c.fromSouth + "/" + c.quad + "/" + c.letters + ".jpg");
  }
}

TEST(TileAddress, APlainAddressGetsTheLetterKeyAppendedAsAlways) {
  EXPECT_EQ(TileUrl("http://127.0.0.1:8950/kh?n=404&v=20&t=", {}, {1, 0, 1}),
            "http://127.0.0.1:8950/kh?n=404&v=20&t=tq");
  EXPECT_EQ(TileUrl("http://host/tiles/", {"a"}, {13, 6860, 4683}), "http://host/tiles/trstrtsrttrsqq");
  EXPECT_EQ(TileUrl("", {}, {0, 5, 5}), "t");
  // A closing brace alone does not make a template.
  EXPECT_EQ(TileUrl("http://host/}x=", {}, {1, 0, 0}), "http://host/}x=tt");
  EXPECT_EQ(TileAddressProblem("http://host/}x=", {}), std::nullopt);
}

TEST(TileAddress, ASubdomainStaysWithItsTileAndTheyAreAllUsed) {
  const std::vector<std::string> hosts{"t0", "t1", "t2", "t3"};
  std::map<std::pair<int, int>, std::string> first;
  std::set<std::string> used;
  for (int round = 0; round < 2; ++round)
    for (int x = 100; x < 110; ++x)
      for (int y = 200; y < 210; ++y) {
        const std::string url = TileUrl("http://{s}.host/{z}/{x}/{y}", hosts, {12, x, y});
        const std::string host = url.substr(7, 2);
        used.insert(host);
        auto [at, fresh] = first.emplace(std::make_pair(x, y), host);
        if (!fresh) {
          EXPECT_EQ(at->second, host) << x << "," << y;
        }
      }
  EXPECT_EQ(used.size(), hosts.size());
}

TEST(TileAddress, ATemplateThatCannotWorkSaysWhy) {
  const struct {
    std::string address;
    std::vector<std::string> subdomains;
    const char* says;
  } cases[] = {
      {"http://h/{z}/{x}/{y", {}, "圖源地址的大括號不成對: http://h/{z}/{x}/{y"},
      {"http://h/{z}/{x}}/{y}", {}, "圖源地址的大括號不成對: http://h/{z}/{x}}/{y}"},
      {"http://h/{z}/{{x}/{y}", {}, "圖源地址的大括號不成對: http://h/{z}/{{x}/{y}"},
      {"http://h/{z}/{col}/{y}", {}, "圖源地址中有不認識的佔位符 {col}: http://h/{z}/{col}/{y}"},
      {"http://h/{}/{x}/{y}", {}, "圖源地址中有不認識的佔位符 {}: http://h/{}/{x}/{y}"},
      {"http://h/{Z}/{x}/{y}", {}, "圖源地址中有不認識的佔位符 {Z}: http://h/{Z}/{x}/{y}"},
      {"http://{s}.h/{z}/{x}/{y}", {}, "圖源地址用了 {s}, 但沒有設定子網域: http://{s}.h/{z}/{x}/{y}"},
      {"http://h/{x}/{y}.png", {}, "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): http://h/{x}/{y}.png"},
      {"http://h/{z}/{x}.png", {}, "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): http://h/{z}/{x}.png"},
      {"http://{s}.h/{z}", {"a"}, "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): http://{s}.h/{z}"},
  };
  for (const auto& c : cases) EXPECT_EQ(TileAddressProblem(c.address, c.subdomains), c.says);
  for (const char* good : {"http://h/{z}/{x}/{y}.jpg", "http://h/tms/{z}/{x}/{-y}.png",
                           "http://h/quadkey/{q}.jpg", "http://h/kh?t={k}", "http://{s}.h/{q}"})
    EXPECT_EQ(TileAddressProblem(good, {"a"}), std::nullopt) << good;
}

TEST(TileAddress, SubdomainListsAreSplitOnCommas) {
  EXPECT_EQ(SplitSubdomains("a,b,c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitSubdomains(" a , b ,,c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(SplitSubdomains("").empty());
  EXPECT_TRUE(SplitSubdomains(" , ").empty());
}

}  // namespace

TEST(TileAddress, OnlyAnAddressTheClientCanFetchIsAccepted) {
  const struct {
    std::string address;
    const char* says;  // nullptr: accepted
  } cases[] = {
      {"http://h/kh?t=", nullptr},
      {"HTTPS://h/{z}/{x}/{y}.png", nullptr},
      {"http://user:pw@h:81/{q}", nullptr},
      {"gopher://h/kh?t=", "圖源地址必須以 http:// 或 https:// 開頭: gopher://h/kh?t="},
      {"file:///srv/tiles/{z}/{x}/{y}.png", "圖源地址必須以 http:// 或 https:// 開頭: file:///srv/tiles/{z}/{x}/{y}.png"},
      {"h/kh?t=", "圖源地址必須以 http:// 或 https:// 開頭: h/kh?t="},
      {"http://h/a b/{q}", "圖源地址不能含有空白或控制字元: http://h/a b/{q}"},
      {"http://h/kh?t=\t", "圖源地址不能含有空白或控制字元: http://h/kh?t=\t"},
      {"http:///kh?t=", "圖源地址沒有主機名稱: http:///kh?t="},
      {"http://user@/kh?t=", "圖源地址沒有主機名稱: http://user@/kh?t="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto problem = TileAddressProblem(c.address, {});
    if (c.says) EXPECT_EQ(problem, std::string(c.says));
    else EXPECT_EQ(problem, std::nullopt);
  }
}

TEST(TileAddress, TheHostAndTheAddressWithoutCredentials) {
  const struct {
    std::string address, host, bare;
  } cases[] = {
      {"http://127.0.0.1:8950/kh?t=", "127.0.0.1:8950", "http://127.0.0.1:8950/kh?t="},
      {"https://maps:s3cret@tiles.example.org/{z}/{x}/{y}.png", "tiles.example.org",
       "https://tiles.example.org/{z}/{x}/{y}.png"},
      {"http://user@h:81?t=", "h:81", "http://h:81?t="},
      {"http://h/path@v2/{q}", "h", "http://h/path@v2/{q}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressHost(c.address), c.host) << c.address;
    EXPECT_EQ(AddressWithoutCredentials(c.address), c.bare) << c.address;
  }
}
