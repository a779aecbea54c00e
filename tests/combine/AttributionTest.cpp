// The source's attribution in tile sets that web viewers show as HTML (MBTiles and PMTiles
// metadata, the KML's description): plain text escaped as HTML text, never markup.
#include "CombineFixture.h"

#include "combine/Combiner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sqlite3.h>

using namespace quorvane;

namespace {

std::string Metadata(const std::string& mbtiles, const std::string& name) {
  sqlite3* db = nullptr;
  std::string value = "(none)";
  if (sqlite3_open_v2(mbtiles.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM metadata WHERE name = ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

TEST(Attribution, TileSetsCarryItAsHtmlText) {
  TempDir dir, out;
  const TestProject p = MakeProject(dir.path(), "Owned.vexa", {24, 25, 18, 19}, 5);
  // As an older version kept it from a service: markup and a control character.
  {
    std::FILE* f = std::fopen(p.Path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("[SOURCE]\r\nName=n\r\nAddress=http://127.0.0.1:9/{z}/{x}/{y}.jpg\r\nFormat=jpg\r\n"
               "Attribution=<img src=x onerror=alert(1)>© A & B\x0b<i>C</i>\r\n\r\n",
               f);
    std::fclose(f);
  }
  for (const OutputFormat format : {OutputFormat::Mbtiles, OutputFormat::Pmtiles, OutputFormat::Kmz}) {
    const std::string name = std::string("owned.") + (format == OutputFormat::Mbtiles   ? "mbtiles"
                                                      : format == OutputFormat::Pmtiles ? "pmtiles"
                                                                                        : "kmz");
    std::atomic<bool> cancel{false};
    const CombineResult r = Combine(Request(p, out.file(name), format), nullptr, cancel);
    ASSERT_EQ(r.Status, CombineStatus::Done) << name << ": " << r.Message;
  }
  EXPECT_EQ(Metadata(out.file("owned.mbtiles"), "attribution"), "© A &amp; B C");
  // PMTiles: the metadata's place in the header, its JSON gzip-compressed.
  const std::string pm = CommandOutput(
      "/usr/bin/python3 -c \"import sys, struct, gzip, json; b = open(sys.argv[1], 'rb').read(); "
      "o, n = struct.unpack_from('<QQ', b, 24); print(json.loads(gzip.decompress(b[o:o + n]))['attribution'])\" '" +
      out.file("owned.pmtiles") + "'");
  EXPECT_EQ(pm, "© A &amp; B C\n");
  // KML: the escaped text escaped again as XML, so Earth's HTML shows "&" as a character.
  const std::string kml = CommandOutput("unzip -p '" + out.file("owned.kmz") + "' doc.kml");
  EXPECT_NE(kml.find("<description>© A &amp;amp; B C</description>"), std::string::npos) << kml.substr(0, 2000);
  EXPECT_EQ(kml.find("onerror"), std::string::npos);
}

}  // namespace
