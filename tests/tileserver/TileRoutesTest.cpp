// The addresses other programs use for a tile: parsed here, served by the program below.
#include "HttpGet.h"
#include "TempDir.h"
#include "TileRoutes.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::tileserver;

namespace {

using Kind = RoutedTile::Kind;

TEST(TileRoutes, EachFormNamesItsTile) {
  const struct {
    const char* path;
    Kind kind;
    Tile tile;  // rows counted from the south
  } cases[] = {
      {"/0/0/0.jpg", Kind::Tile, {0, 0, 0}},
      {"/1/1/0.jpg", Kind::Tile, {1, 1, 1}},  // north-east
      {"/1/0/1.jpg", Kind::Tile, {1, 0, 0}},  // south-west
      {"/13/6860/3508.jpg", Kind::Tile, {13, 6860, 4683}},
      {"/tms/13/6860/4683.jpg", Kind::Tile, {13, 6860, 4683}},
      {"/tms/0/0/0.jpg", Kind::Tile, {0, 0, 0}},
      {"/quadkey/.jpg", Kind::Tile, {0, 0, 0}},
      {"/quadkey/213.jpg", Kind::Tile, {3, 3, 2}},  // column 3, row 5 from the north
      {"/quadkey/1321231221300.jpg", Kind::Tile, {13, 6860, 4683}},
      {"/25/33554431/0.jpg", Kind::Tile, {25, 33554431, 33554431}},
      // The served grid's far corners, in each form.
      {"/25/0/33554431.jpg", Kind::Tile, {25, 0, 0}},
      {"/tms/25/33554431/33554431.jpg", Kind::Tile, {25, 33554431, 33554431}},
      {"/quadkey/" "3333333333333333333333333" ".jpg", Kind::Tile, {25, 33554431, 0}},
      {"/quadkey/" "0000000000000000000000000" ".jpg", Kind::Tile, {25, 0, 33554431}},
      {"/25/33554432/0.jpg", Kind::Malformed, {}},
      {"/tms/25/0/33554432.jpg", Kind::Malformed, {}},
      // Tile routes that name no tile of the grid.
      {"/1/2/0.jpg", Kind::Malformed, {}},
      {"/1/0/2.jpg", Kind::Malformed, {}},
      {"/26/0/0.jpg", Kind::Malformed, {}},
      {"/-1/0/0.jpg", Kind::Malformed, {}},
      {"/1/01/0.jpg", Kind::Malformed, {}},
      {"/1/+1/0.jpg", Kind::Malformed, {}},
      {"/a/b/c.jpg", Kind::Malformed, {}},
      {"/1/1/.jpg", Kind::Malformed, {}},
      {"/99999999999/0/0.jpg", Kind::Malformed, {}},
      {"/quadkey/124.jpg", Kind::Malformed, {}},
      {"/quadkey/" "01230123012301230123012301" ".jpg", Kind::Malformed, {}},
      {"/tms/1/0/5.jpg", Kind::Malformed, {}},
      // Not tile routes at all.
      {"/", Kind::NotATileRoute, {}},
      {"/1/0/0.png", Kind::NotATileRoute, {}},
      {"/1/0/0", Kind::NotATileRoute, {}},
      {"/x/1/0/0.jpg", Kind::NotATileRoute, {}},
      {"/tms/1/0.jpg", Kind::Malformed, {}},
      {"1/0/0.jpg", Kind::NotATileRoute, {}},
      {"/../../etc/passwd.jpg", Kind::NotATileRoute, {}},
      {"/../etc/passwd.jpg", Kind::Malformed, {}},
      // Three parts ending in .jpg are the XYZ form, whatever the first part says.
      {"/quadkey/1/2.jpg", Kind::Malformed, {}},
  };
  for (const auto& c : cases) {
    const RoutedTile r = RouteTilePath(c.path);
    EXPECT_EQ(r.Route, c.kind) << c.path;
    if (c.kind == Kind::Tile) {
      EXPECT_EQ(r.Tile, c.tile) << c.path;
    }
  }
}

TEST(TileRoutes, EveryRouteServesWhatTheKeyServes) {
  TempDir tiles;
  // Three tiles of zoom 2 in the folder source, named by their letter keys.
  for (const char* key : {"tqr", "tst", "ttt"}) WriteWholeFile(tiles.file(std::string(key) + ".jpg"), std::string("picture ") + key);
  TileServerProcess server({"--folder", tiles.path()});
  const std::string root = "http://127.0.0.1:" + std::to_string(server.port());
  HttpGetter http;
  const struct {
    const char* key;
    const char *xyz, *tms, *quad;
  } cases[] = {
      // tqr: column 1, row 3 (the northern edge); tst: column 2, row 0; ttt: column 0, row 0.
      {"tqr", "/2/1/0.jpg", "/tms/2/1/3.jpg", "/quadkey/01.jpg"},
      {"tst", "/2/2/3.jpg", "/tms/2/2/0.jpg", "/quadkey/32.jpg"},
      {"ttt", "/2/0/3.jpg", "/tms/2/0/0.jpg", "/quadkey/22.jpg"},
  };
  for (const auto& c : cases)
    for (const char* path : {c.xyz, c.tms, c.quad}) {
      const HttpAnswer a = http.get(root + path);
      EXPECT_EQ(a.status, 200) << path;
      EXPECT_EQ(a.body, std::string("picture ") + c.key) << path;
      EXPECT_EQ(a.header("Content-Type"), "image/jpeg") << path;
    }
  EXPECT_EQ(http.get(root + "/2/3/3.jpg").status, 404) << "a tile the folder does not have";
  const HttpAnswer outside = http.get(root + "/2/4/0.jpg");
  EXPECT_EQ(outside.status, 400);
  EXPECT_EQ(outside.body, "malformed tile path\n");
  EXPECT_EQ(http.get(root + "/2/1/0.png").status, 404);
  // The request log knows every route's tile by its letter key.
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].key, "tqr") << requests[i].target;
}

}  // namespace
