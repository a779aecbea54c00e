// quorvane-cli on projects of a geographic and a projected grid: run fetches exactly the
// tiles touching the area at the grid's addresses whatever source is chosen, status counts
// them (and names the grid), repair fetches what is gone; a project whose grid keys are
// damaged is refused by each, and nothing is fetched.
#include "CliProgram.h"
#include "GridProjects.h"

#include "platform/Paths.h"
#include "grid/GridKeys.h"
#include "platform/TextFile.h"
#include "project/ProjectShape.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace quorvane;

namespace {

using namespace clitest;
using namespace gridtest;

// If the text does not parse as a JSON object, this yields an empty QJsonObject. The field checks
// then fail and print the output beside them.
QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// A settings file choosing address as its source, with the grid's keys beside it.
void WriteGridSettings(const CliSettings& settings, const std::string& address, const TileMatrixSet& grid) {
  // This overwrites the file CliSettings wrote. It is CRLF INI under IniParas, with SV as the
  // source address followed by the key/value pairs GridKeys derives from the grid.
  std::string text = "[IniParas]\r\nSV=" + address + "\r\n";
  for (const auto& [key, value] : GridKeys(grid)) text += key + "=" + value + "\r\n";
  WriteWholeFile(settings.path(), text);
}

// West, east, north, south: the order the CLI's --area takes.
std::string AreaArg(const GridCase& c) {
  return Text(c.West) + "," + Text(c.East) + "," + Text(c.North) + "," + Text(c.South);
}

TEST(CliGrid, NewMakesTheProjectInTheChosenSourcesGridAndRunFetchesItsTiles) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::set<Place> expected = ExpectedTiles(c);
    GridServer served(c, expected);
    TempDir save;
    CliSettings settings(served.Address());
    WriteGridSettings(settings, served.Address(), c.Grid);
    // A level the grid lacks is refused naming the grid's levels; nothing is made.
    const std::string beyond = std::to_string(c.Grid.LevelCount());
    const Ran refused = RunCliProgram({"new", "--area", AreaArg(c), "--zoom", beyond, "--threads", "2", "--folder",
                                       save.path(), "--name", "N", "--settings", settings.path()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, LevelRangeMessage(c.Grid) + "\n");
    EXPECT_FALSE(FileExists(save.file("N.vexa")));

    const Ran made = RunCliProgram({"new", "--area", AreaArg(c), "--zoom", std::to_string(c.Level), "--threads", "2",
                                    "--folder", save.path(), "--name", "N", "--settings", settings.path()});
    ASSERT_EQ(made.code, 0) << made.err;
    // new prints the project path and its tile count. The stored grid must equal the case's grid,
    // and N_list.txt must hold one line more than there are tiles.
    EXPECT_EQ(made.out, save.file("N.vexa") + ": " + std::to_string(expected.size()) + " 張圖像\n");
    const Result<TileMatrixSet> kept = ReadProjectGrid(save.file("N.vexa"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, c.Grid);
    const std::vector<std::string> list = FileLines(save.file("N_list.txt"));
    EXPECT_EQ(list.size(), expected.size() + 1);

    const Ran run = RunCliProgram({"run", "--settings", settings.path(), save.file("N.vexa")});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> asked = served.Requests();
    // Set equality shows that every expected address was asked for. Size equality adds that each
    // was asked only once.
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), UrisOf(c, expected));
    EXPECT_EQ(asked.size(), expected.size());
    EXPECT_EQ(StoredTiles(save.file("N/")), expected);
  }
}

// A zoom range makes one project per level of the grid, each keeping it; the set runs them.
TEST(CliGrid, AZoomRangeMakesAndRunsOneProjectPerLevelOfTheGrid) {
  // The same grid one level coarser, so a single server can answer both levels.
  GridCase upper = Cases()[1];
  GridCase lower = upper;
  lower.Level = upper.Level - 1;
  const std::set<Place> atLower = ExpectedTiles(lower), atUpper = ExpectedTiles(upper);
  GridServer served(upper, atUpper);
  served.Serve(lower, atLower);
  TempDir save;
  CliSettings settings(served.Address());
  WriteGridSettings(settings, served.Address(), upper.Grid);
  // A "low-high" zoom range. The range makes one S_z<level>.vexa per level and the set S.vexaset,
  // which a single run processes.
  const std::string levels = std::to_string(lower.Level) + "-" + std::to_string(upper.Level);
  const Ran made = RunCliProgram({"new", "--area", AreaArg(upper), "--zoom", levels, "--threads", "2", "--folder",
                                  save.path(), "--name", "S", "--settings", settings.path()});
  ASSERT_EQ(made.code, 0) << made.err;
  for (const GridCase* c : {&lower, &upper}) {
    const std::string project = save.file("S_z" + std::to_string(c->Level) + ".vexa");
    const Result<TileMatrixSet> kept = ReadProjectGrid(project);
    ASSERT_TRUE(kept.has_value()) << project;
    EXPECT_EQ(*kept, upper.Grid);
  }
  const Ran run = RunCliProgram({"run", "--settings", settings.path(), save.file("S.vexaset")});
  EXPECT_EQ(run.code, 0) << run.err;
  std::set<std::string> wanted = UrisOf(lower, atLower);
  for (const std::string& uri : UrisOf(upper, atUpper)) wanted.insert(uri);
  const std::vector<std::string> asked = served.Requests();
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), wanted);
  // The count equals the sum of both levels' tiles, so no tile was fetched twice across the two
  // projects.
  EXPECT_EQ(asked.size(), atLower.size() + atUpper.size());
  EXPECT_EQ(StoredTiles(save.file("S_z" + std::to_string(lower.Level) + "/")), atLower);
  EXPECT_EQ(StoredTiles(save.file("S_z" + std::to_string(upper.Level) + "/")), atUpper);
}

TEST(CliGrid, RunStatusAndRepairWorkInTheProjectsGrid) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::set<Place> expected = ExpectedTiles(c);
    GridServer served(c, expected);
    TempDir save;
    // The source chosen now is another one, of Web Mercator: the project keeps its own.
    CliSettings settings("http://127.0.0.1:9/{z}/{x}/{y}.png");
    AppSettings s;
    s.SV = "http://127.0.0.1:9/{z}/{x}/{y}.png";
    const JobFields f = FieldsOf(c, save, "G.vexa");
    MakeProject(c, f, served.Address(), c.Grid, s);
    const std::string project = save.file("G.vexa");

    const Ran run = RunCliProgram({"run", "--settings", settings.path(), project});
    EXPECT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> asked = served.Requests();
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), UrisOf(c, expected));
    EXPECT_EQ(asked.size(), expected.size());
    EXPECT_EQ(StoredTiles(save.file("G/")), expected);

    // The first and last tiles in Place order. With a single expected tile the set holds one place
    // and lost is 1.
    const std::set<Place> gone{*expected.begin(), *expected.rbegin()};
    for (const Place& p : gone) fs::remove(TileFileName(save.file("G/"), p.first, p.second));
    struct Row {
      std::vector<std::string> Before;  // commands run first
      int Code;
      double Stored, Missing;
    };
    const double all = double(expected.size()), lost = double(gone.size());
    // First row: status right after the removal must exit 4 and count the removed tiles as
    // missing. Second row: after repair and then tidy, status must exit 0 with every tile stored.
    for (const Row& r : {Row{{}, 4, all - lost, lost}, Row{{"repair", "tidy"}, 0, all, 0}}) {
      for (const std::string& command : r.Before) {
        const Ran done = RunCliProgram({command, "--settings", settings.path(), project});
        EXPECT_EQ(done.code, 0) << done.err;
      }
      const Ran status = RunCliProgram({"status", "--json", "--settings", settings.path(), project});
      EXPECT_EQ(status.code, r.Code) << status.err;
      const QJsonObject json = Json(status.out);
      EXPECT_EQ(json["tiles"].toObject()["total"].toDouble(), all) << status.out;
      EXPECT_EQ(json["tiles"].toObject()["stored"].toDouble(), r.Stored) << status.out;
      EXPECT_EQ(json["tiles"].toObject()["missing"].toDouble(), r.Missing) << status.out;
      EXPECT_EQ(json["grid"].toString().toStdString(), GridLabel(c.Grid)) << status.out;
    }
    const std::vector<std::string> after = served.Requests();
    // Requests past the first run's count are the new ones; they must be exactly the removed
    // tiles' addresses.
    EXPECT_EQ(std::set<std::string>(after.begin() + long(asked.size()), after.end()), UrisOf(c, gone));
    EXPECT_EQ(StoredTiles(save.file("G/")), expected);

    // A refresh asks again for each of the project's tiles, at its grid address, once.
    const Ran refreshed = RunCliProgram({"refresh", "--settings", settings.path(), project});
    EXPECT_EQ(refreshed.code, 0) << refreshed.err;
    const std::vector<std::string> again = served.Requests();
    EXPECT_EQ(std::set<std::string>(again.begin() + long(after.size()), again.end()), UrisOf(c, expected));
    EXPECT_EQ(again.size() - after.size(), expected.size());
  }
}

TEST(CliGrid, AProjectWhoseGridKeysAreDamagedIsRefusedByEveryCommand) {
  const GridCase c = Cases()[1];
  const std::set<Place> expected = ExpectedTiles(c);
  GridServer served(c, expected);
  TempDir save;
  CliSettings settings(served.Address());
  AppSettings s;
  s.SV = served.Address();
  MakeProject(c, FieldsOf(c, save, "D.vexa"), served.Address(), c.Grid, s);
  const std::string project = save.file("D.vexa");
  std::string text = ReadFileBytes(project);
  // "GridResolutions=" is 16 characters long, so the x lands at the start of the first resolution
  // value.
  const size_t at = text.find("GridResolutions=");
  ASSERT_NE(at, std::string::npos) << text;
  text.insert(at + 16, "x");
  WriteWholeFile(project, text);
  // Every command must fail with kGridRefused followed by the project path. The server must log no
  // request and no tile may be stored, so the damaged grid is caught before any fetch.
  for (const std::string command : {"run", "repair", "refresh", "status", "tidy", "estimate"}) {
    const Ran ran = RunCliProgram({command, "--settings", settings.path(), project});
    EXPECT_NE(ran.code, 0) << command;
    EXPECT_NE(ran.err.find(std::string(kGridRefused) + project + "\n"), std::string::npos) << command << ": " << ran.err;
  }
  EXPECT_TRUE(served.Requests().empty());
  EXPECT_TRUE(StoredTiles(save.file("D/")).empty());
}

}  // namespace
