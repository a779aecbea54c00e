#include "TempDir.h"

#include "area/AreaFile.h"
#include "project/KeptSource.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "settings/TileSourceList.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace quorvane;

namespace {

const JobFields kFields{"121.5", "121.6", "25.1", "25", "13", "3", "", "Taipei.vexa"};
const TileRange kRange{6860, 6862, 4683, 4686};

std::string Expected146(const std::string& threadCount) {
  std::string s =
      "[AREA]\r\nLeftLongitude=121.5\r\nRightLongitude=121.6\r\nTopLatitude=25.1\r\n"
      "BottomLatitude=25\r\n\r\n[Zoom]\r\nZoom=13\r\n\r\n[XY]\r\nMinX=6860\r\nMinY=4683\r\n"
      "MaxX=6862\r\nMaxY=4686\r\n\r\n[THREADS]\r\nThreadCount=" + threadCount + "\r\n";
  for (int k = 1; k <= 64; ++k)
    s += "T" + std::to_string(k) + "X=\r\nT" + std::to_string(k) + "Y=\r\n";
  return s + "\r\n";
}

JobFields InFolder(const TempDir& dir, JobFields f = kFields) {
  f.Folder = dir.path();
  return f;
}

TEST(ProjectFile, NewFileIsExactly146LinesEndingInTwoLineEnds) {
  TempDir dir;
  const std::string path = dir.file("Taipei.vexa");
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3);
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes, Expected146("3"));
  size_t lines = 0;
  for (size_t i = 0; (i = bytes.find("\r\n", i)) != std::string::npos; i += 2) ++lines;
  EXPECT_EQ(lines, 146u);
}

TEST(ProjectFile, TheSourceFollowsEveryKeyAndOutlivesProgressSaves) {
  TempDir dir;
  const std::string path = dir.file("Taipei.vexa");
  const KeptSource source{"Own tiles", "https://maps:pw@tiles.example.org/{z}/{x}/{y}.png", "a,b",
                          "Quorvane/1.0", "https://example.org/", "png", "", ""};
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3, &source);
  // The 146 lines as ever, then the source, its password left out.
  EXPECT_EQ(ReadWholeFile(path), Expected146("3") +
                                     "[SOURCE]\r\nName=Own tiles\r\n"
                                     "Address=https://tiles.example.org/{z}/{x}/{y}.png\r\n"
                                     "Subdomains=a,b\r\nUserAgent=Quorvane/1.0\r\n"
                                     "Referer=https://example.org/\r\nFormat=png\r\n\r\n");
  SaveProgress(path, {{6861, 4684}});
  KeptSource bare = source;
  bare.Address = "https://tiles.example.org/{z}/{x}/{y}.png";
  EXPECT_EQ(ReadProjectSource(path), bare);
  EXPECT_EQ(ReadResumePositions(path, 3).X[0], 6861);
  // A file without the section has no source of its own.
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3);
  EXPECT_EQ(ReadProjectSource(path), std::nullopt);
}

TEST(ProjectFile, ASourceThatNamesItsZoomsKeepsItsNamesAndRunsWithThem) {
  TempDir dir;
  const std::string path = dir.file("Wmts.vexa");
  const KeptSource source{"WMTS", "http://127.0.0.1:9/wmts/l/g/{m}/{y}/{x}.png", "", "", "", "png",
                          "12=L12,13=L13", "© 測試測繪中心"};
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3, &source);
  const std::string bytes = ReadWholeFile(path);
  EXPECT_NE(bytes.find("Format=png\r\nMatrixIds=12=L12,13=L13\r\nAttribution=© 測試測繪中心\r\n\r\n"),
            std::string::npos)
      << bytes;
  EXPECT_EQ(ReadProjectSource(path), source);
  // The run asks the project's source by its own names, whatever the settings choose now.
  AppSettings s;
  s.SettingsPath = dir.file("config.ini");
  s.SV = "http://127.0.0.1:9/{z}/{x}/{y}.jpg";
  const RunSource run = ProjectRunSource(path, s);
  EXPECT_EQ(run.Source.Url({13, 6860, 4683}), "http://127.0.0.1:9/wmts/l/g/L13/3508/6860.png");
  // Another table is another source.
  KeptSource other = source;
  other.MatrixIds = "12=A,13=B";
  EXPECT_FALSE(SameTileSource(source, other));

  // Chosen from the list, the source a new project records has the entry's names and attribution.
  NamedTileSource entry;
  entry.Name = "WMTS";
  entry.Address = source.Address;
  entry.Format = "png";
  entry.MatrixIds = source.MatrixIds;
  entry.Attribution = source.Attribution;
  WriteTileSources(TileSourcesPath(s.SettingsPath), {entry});
  UseTileSource(s, entry);
  EXPECT_EQ(ChosenProjectSource(s), source);
}

TEST(ProjectFile, FinishedPositionsMarkEveryWorkerDoneAndNothingLessDoes) {
  // 3 columns of 4 rows: tiles 1..12, worker index i takes the numbers i modulo the count.
  for (int threads : {1, 2, 3, 5, 12, 13}) {
    SCOPED_TRACE(threads);
    const auto finished = FinishedPositions(kRange, threads);
    ASSERT_EQ(finished.size(), size_t(threads));
    ResumeTable t;
    for (int i = 0; i < threads; ++i) {
      t.X[size_t(i)] = finished[size_t(i)].first;
      t.Y[size_t(i)] = finished[size_t(i)].second;
    }
    EXPECT_TRUE(AllWorkersDone(t, kRange, threads));
    // Any worker with a share one tile short of its last is not done.
    for (int i = 0; i < threads; ++i) {
      if (finished[size_t(i)].first == 0) continue;  // no share at all
      ResumeTable shorter = t;
      shorter.X[size_t(i)] = 0;
      shorter.Y[size_t(i)] = 0;
      EXPECT_FALSE(AllWorkersDone(shorter, kRange, threads)) << "worker " << i;
    }
  }
  // Worker index 0 of 5 ends on tile 10 ((6862, 4684)); index 4 on tile 9 ((6862, 4683)).
  const auto five = FinishedPositions(kRange, 5);
  EXPECT_EQ(five[0], std::make_pair(6862, 4684));
  EXPECT_EQ(five[4], std::make_pair(6862, 4683));
  EXPECT_EQ(FinishedPositions(kRange, 13)[0], std::make_pair(0, 0));
}

TEST(ProjectFile, ResumesOnlyWhenEveryFieldTextMatches) {
  TempDir dir;
  const std::string path = dir.file("Taipei.vexa");
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3);
  EXPECT_TRUE(ProjectMatches(path, InFolder(dir), 13, 1));

  const auto changed = [&](auto edit) {
    JobFields f = InFolder(dir);
    edit(f);
    return ProjectMatches(path, f, 13, 1);
  };
  EXPECT_FALSE(changed([](JobFields& f) { f.Left = "121.50"; }));  // one character
  EXPECT_FALSE(changed([](JobFields& f) { f.Right = "121.7"; }));
  EXPECT_FALSE(changed([](JobFields& f) { f.Top = "25.2"; }));
  EXPECT_FALSE(changed([](JobFields& f) { f.Bottom = "24"; }));
  EXPECT_FALSE(changed([](JobFields& f) { f.Zoom = "14"; }));
  EXPECT_FALSE(changed([](JobFields& f) { f.Threads = "8"; }));
  // The folder without its "/" and the name without ".vexa" are the same job, as the
  // folder chooser and a typed name give them.
  const std::string bare = dir.path().substr(0, dir.path().size() - 1);
  EXPECT_TRUE(changed([&](JobFields& f) { f.Folder = bare; }));
  EXPECT_TRUE(changed([](JobFields& f) { f.Project = "Taipei"; }));
  EXPECT_TRUE(changed([&](JobFields& f) { f.Folder = bare, f.Project = "Taipei"; }));
  EXPECT_FALSE(changed([](JobFields& f) { f.Project = "Taipei.VEXA"; }));  // another file
  EXPECT_FALSE(changed([&](JobFields& f) { f.Folder = bare + "x"; }));
  EXPECT_FALSE(changed([&](JobFields& f) { f.Folder = bare, f.Zoom = "14"; }));
  EXPECT_FALSE(ProjectMatches(dir.file("Other.vexa"), InFolder(dir), 13, 1));  // no file
}

TEST(ProjectFile, MissingZoomAndThreadCountReadAsTheDefaults) {
  TempDir dir;
  const std::string path = dir.file("p.vexa");
  WriteWholeFile(path, "[AREA]\r\nLeftLongitude=1\r\n");
  const JobFields f = ReadProjectFields(path, 15, 7);
  EXPECT_EQ(f, (JobFields{"1", "", "", "", "15", "7", dir.path(), "p.vexa"}));
}

TEST(ProjectFile, ProgressSavesChangeOnlyTheProgressValues) {
  TempDir dir;
  const std::string path = dir.file("Taipei.vexa");
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3);
  // Worker 1 finished (6861, 4684); worker 2 none yet; worker 3 only a column (row 0).
  SaveProgress(path, {{6861, 4684}, {0, 0}, {6862, 0}});
  std::string expected = Expected146("3");
  const auto set = [&](const std::string& key, const std::string& value) {
    const size_t at = expected.find("\r\n" + key + "=\r\n");
    expected.insert(at + 2 + key.size() + 1, value);
  };
  set("T1X", "6861");
  set("T1Y", "4684");
  set("T3X", "6862");
  EXPECT_EQ(ReadWholeFile(path), expected);

  // A later save keeps what it does not overwrite.
  SaveProgress(path, {{0, 0}, {6860, 4686}});
  set("T2X", "6860");
  set("T2Y", "4686");
  EXPECT_EQ(ReadWholeFile(path), expected);

  const ResumeTable t = ReadResumePositions(path, 3);
  EXPECT_EQ(t.X[0], 6861);
  EXPECT_EQ(t.Y[0], 4684);
  EXPECT_EQ(t.X[1], 6860);
  EXPECT_EQ(t.X[2], 6862);
  EXPECT_EQ(t.Y[2], 0);  // empty: no progress, never MinY
  EXPECT_EQ(t.X[3], 0);  // beyond ThreadCount
}

TEST(ProjectFile, MissingOrEmptyProgressKeysResumeFromTheFirstTile) {
  TempDir dir;
  const std::string path = dir.file("p.vexa");
  WriteWholeFile(path, "[THREADS]\r\nT1X=\r\nT2X=abc\r\nT2Y=9\r\n");
  const ResumeTable t = ReadResumePositions(path, 2);
  EXPECT_EQ(t.X[0], 0);
  EXPECT_EQ(t.Y[0], 0);
  EXPECT_EQ(t.X[1], 0);
  EXPECT_EQ(t.Y[1], 9);
}

TEST(ProjectFile, InfoReadsTheRecordedRangeAndTheNamesOfItsPath) {
  TempDir dir;
  const std::string path = dir.file("Taipei.vexa");
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3);
  const ProjectInfo p = ReadProjectInfo(path);
  EXPECT_EQ(p.Fields, InFolder(dir));
  EXPECT_EQ(p.Zoom, 13);
  EXPECT_EQ(p.Range.MinX, kRange.MinX);
  EXPECT_EQ(p.Range.MaxX, kRange.MaxX);
  EXPECT_EQ(p.Range.MinY, kRange.MinY);
  EXPECT_EQ(p.Range.MaxY, kRange.MaxY);
  EXPECT_EQ(p.ThreadCount, 3);
  EXPECT_EQ(p.Names.TileFolder(), dir.path() + "Taipei/");
  EXPECT_EQ(p.Names.ListPath(), dir.path() + "Taipei_list.txt");
}

TEST(ProjectFile, WriteErrorsNameTheFile) {
  TempDir dir;
  const std::string missing = dir.file("no/such/p.vexa");
  try {
    WriteNewProjectFile(missing, InFolder(dir), 13, kRange, 3);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + missing);
  }
  const std::string path = dir.file("ro.vexa");
  WriteNewProjectFile(path, InFolder(dir), 13, kRange, 3);
  chmod(path.c_str(), 0444);
  EXPECT_THROW(SaveProgress(path, {{5, 6}}), EIniFileException);
  EXPECT_EQ(ReadWholeFile(path), Expected146("3"));
}

}  // namespace

namespace {

// On a shape a worker has finished once past the last tile of its share that touches the
// shape; the tiles after it, outside, are never fetched and never waited for.
TEST(ProjectFile, OnAShapeEveryWorkerIsDoneAtTheLastTileOfItsShareInTheShape) {
  const int zoom = 9;
  const auto centre = [&](double x, double y) {
    return LonLat{double(TileXToLongitude(x + 0.5, zoom)), double(TileYToLatitude(y + 0.5, zoom))};
  };
  AreaShape shape;
  AreaPolygon p;
  p.Outer = {centre(10, 10), centre(20, 10), centre(10, 19)};
  shape.Parts = {p};
  const TileCoverage coverage(shape, zoom);
  const TileRange r{10, 20, 10, 19};
  for (int threads : {1, 2, 5, 11, 64}) {
    SCOPED_TRACE(threads);
    const auto finished = FinishedPositions(r, threads, &coverage);
    ASSERT_EQ(finished.size(), size_t(threads));
    ResumeTable t;
    for (int i = 0; i < threads; ++i) {
      // The last tile of the share in the shape, walking every tile.
      std::pair<int, int> last{0, 0};
      long long seq = 0;
      for (int x = r.MinX; x <= r.MaxX; ++x)
        for (int y = r.MinY; y <= r.MaxY; ++y)
          if (++seq % threads == i && coverage.Contains({zoom, x, y})) last = {x, y};
      EXPECT_EQ(finished[size_t(i)], last) << "worker " << i;
      t.X[size_t(i)] = last.first;
      t.Y[size_t(i)] = last.second;
    }
    EXPECT_TRUE(AllWorkersDone(t, r, threads, &coverage));
    EXPECT_FALSE(AllWorkersDone(t, r, threads)) << "the rectangle's shares end outside the shape";
    for (int i = 0; i < threads; ++i) {
      if (finished[size_t(i)].first == 0) continue;
      ResumeTable shorter = t;
      shorter.X[size_t(i)] = 0;
      shorter.Y[size_t(i)] = 0;
      EXPECT_FALSE(AllWorkersDone(shorter, r, threads, &coverage)) << "worker " << i;
    }
  }
}

}  // namespace

namespace {

// A new job on a shape: the project file is a rectangle's, every key as before, with the
// section naming the shape's copy after it; the copy is written first, so a start cut short
// (here: the copy cannot be written) leaves no project naming a shape that is not there.
TEST(ProjectFile, AShapesCopyIsWrittenBeforeTheProjectThatNamesIt) {
  TempDir dir;
  auto shape = std::make_shared<AreaShape>();
  AreaPolygon p;
  p.Outer = {{121.40, 24.90}, {121.62, 24.95}, {121.50, 25.10}};
  shape->Parts = {p};
  const JobFields f{"121.4", "121.62", "25.1", "24.9", "13", "4", dir.path(), "S"};
  const Result<PreparedJob> prep = PrepareJob(f, nullptr, shape);
  ASSERT_TRUE(prep.has_value());
  EXPECT_LT(prep->TileCount, prep->Range.Count());
  WriteNewJobFiles(DeriveNames(prep->SavePath, "S"), f, *prep);
  EXPECT_EQ(ReadFileBytes(dir.file("S.vexa")),
            NewProjectFileText(f, 13, prep->Range, prep->ThreadCount) + "[SHAPE]\r\nFile=S_area.geojson\r\n\r\n");
  const Result<AreaShape> copy = ReadAreaFile(dir.file("S_area.geojson"));
  ASSERT_TRUE(copy.has_value()) << copy.error().Message;
  EXPECT_EQ(TileCoverage(*copy, 13).CountIn(prep->Range), prep->TileCount);

  // An older project of the name is gone too: it would resume with another area's list.
  WriteWholeFile(dir.file("T.vexa"), NewProjectFileText(f, 13, prep->Range, prep->ThreadCount));
  std::filesystem::create_directory(dir.file("T_area.geojson"));
  EXPECT_THROW(WriteNewJobFiles(DeriveNames(prep->SavePath, "T"), f, *prep), EFCreateError);
  EXPECT_FALSE(FileExists(dir.file("T.vexa")));

  // A rectangle's project has no such section and no copy.
  const Result<PreparedJob> box = PrepareJob(f);
  ASSERT_TRUE(box.has_value());
  WriteNewJobFiles(DeriveNames(box->SavePath, "R"), f, *box);
  EXPECT_EQ(ReadFileBytes(dir.file("R.vexa")), NewProjectFileText(f, 13, box->Range, box->ThreadCount));
  EXPECT_FALSE(FileExists(dir.file("R_area.geojson")));
}

}  // namespace
