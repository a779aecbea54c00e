#include "PeakMemory.h"
#include "TempDir.h"

#include "project/ListFile.h"
#include "project/NewJobFiles.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace quorvane;

namespace {

std::vector<std::string> ListLines(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  return SplitLines(bytes);
}

TEST(ListFile, OneTileExampleByteForByte) {
  TempDir dir;
  const std::string path = dir.file("Taipei_list.txt");
  WriteTileList(path, {6860, 6860, 4683, 4683}, 13);
  EXPECT_EQ(ReadWholeFile(path),
            "ImageFileName    Left_Edge_Longitude    Right_Edge_Longitude   Top_Edge_Latitude      "
            "Bottom_Edge_Latitude\r\n"
            "6860_4683.jpg:   121.46484375000000   121.50878906250000    25.00597265623918    "
            "24.96614015991297\r\n");
  EXPECT_EQ(std::string(kTileListHeader).size(), 106u);
}

TEST(ListFile, ColumnMajorOrderAndSharedEdgesMatch) {
  TempDir dir;
  const std::string path = dir.file("l.txt");
  WriteTileList(path, {0, 1, 10, 12}, 4);
  const auto lines = ListLines(path);
  ASSERT_EQ(lines.size(), 7u);
  const char* names[] = {"0_10.jpg", "0_11.jpg", "0_12.jpg", "1_10.jpg", "1_11.jpg", "1_12.jpg"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[size_t(i) + 1].rfind(std::string(names[i]) + ": ", 0), 0u);
  const auto field = [&](int line, int n) {  // n: 0 west, 1 east, 2 north, 3 south
    const std::string& l = lines[size_t(line)];
    return l.substr(l.find(": ") + 2 + size_t(n) * 21, 20);
  };
  EXPECT_EQ(field(1, 0), " -180.00000000000000");  // column 0, one leading space
  EXPECT_EQ(field(1, 1), field(4, 0));              // east of column 0 = west of column 1
  EXPECT_EQ(field(1, 2), field(2, 3));              // north of row 10 = south of row 11
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 8u + 2 + 83);
}

TEST(ListFile, NegativeRowsBelowTheGrid) {
  TempDir dir;
  const std::string path = dir.file("l.txt");
  WriteTileList(path, {4095, 4095, -53742, -53742}, 13);
  const auto lines = ListLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("4095_-53742.jpg: ", 0), 0u);
  const double south = std::stod(lines[1].substr(lines[1].size() - 20));
  EXPECT_LT(south, -85.0511);
}

// A column taller than the edges the writer keeps: every line as plain formatting gives it,
// and the writer's memory does not follow the rows (it held some 64 bytes a row).
TEST(ListFile, ATallColumnIsWrittenInMemoryThatDoesNotFollowTheRows) {
  TempDir dir;
  const std::string path = dir.file("tall_list.txt");
  constexpr int kZoom = 20, kX = 7, kRows = 600000;
  const PeakGrowth growth = PeakResidentGrowth([&] { WriteTileList(path, {kX, kX, 0, kRows - 1}, kZoom); });
  EXPECT_LT(growth.kib, 12 * 1024) << growth.method;
  std::ifstream in(path, std::ios::binary);
  std::string got;
  ASSERT_TRUE(std::getline(in, got));
  EXPECT_EQ(got, std::string(kTileListHeader) + "\r");
  const std::string west = [] {
    char b[32];
    std::snprintf(b, sizeof b, "%20.14f", double(TileXToLongitude(kX, kZoom)));
    return std::string(b);
  }();
  int bad = 0;
  for (int y = 0; y < kRows && bad < 5; ++y) {
    char want[256];
    std::snprintf(want, sizeof want, "%d_%d.jpg: %s %20.14f %20.14f %20.14f\r", kX, y, west.c_str(),
                  double(TileXToLongitude(kX + 1, kZoom)), double(TileYToLatitude(y + 1, kZoom)),
                  double(TileYToLatitude(y, kZoom)));
    if (!std::getline(in, got) || got != want) {
      ADD_FAILURE() << "row " << y << ": " << got << " (wanted " << want << ")";
      ++bad;
    }
  }
  EXPECT_FALSE(std::getline(in, got)) << "a line past the last row: " << got;
}

TEST(ListFile, ReplacesAnOldListAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("l.txt");
  WriteWholeFile(path, "old and much longer than the new list would be, surely, yes");
  WriteTileList(path, {1, 1, 1, 1}, 1);
  EXPECT_EQ(ListLines(path).size(), 2u);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(ListFile, UnwritableFolderRaisesCannotCreateFile) {
  TempDir dir;
  const std::string path = dir.file("missing/l.txt");
  try {
    WriteTileList(path, {1, 1, 1, 1}, 1);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + path);
  }
}

// A list write killed before its end leaves "NAME_list.txt.part": the next program that opens
// the project (or makes it anew) removes it, and nothing else: not another project's, not
// one a running write holds, not a pipe or a link of that name.
TEST(ListFile, WhatAKilledWriteLeftGoesWithTheNextOpening) {
  const JobFields fields{"121.5", "121.6", "25.1", "25.0", "13", "2", "", "P.vexa"};
  const TileRange range{6860, 6862, 4683, 4684};
  const struct {
    const char* opener;
    std::function<void(const std::string& folder)> open;
  } openers[] = {
      {"open", [](const std::string& folder) { EXPECT_TRUE(OpenProject(folder + "P.vexa").has_value()); }},
      {"new", [&](const std::string& folder) {
         PreparedJob job;
         job.Zoom = 13;
         job.Range = range;
         job.ThreadCount = 2;
         WriteNewJobFiles(DeriveNames(folder, "P.vexa"), fields, job);
       }},
  };
  for (const auto& o : openers) {
    SCOPED_TRACE(o.opener);
    TempDir dir;
    const std::string folder = dir.path() + "/";
    WriteNewProjectFile(folder + "P.vexa", fields, 13, range, 2);
    WriteWholeFile(folder + "P_list.txt.part", std::string(100000, 'x'));
    const char* others[] = {"Q_list.txt.part", "P_list.txt.part.bak", "P_list.part", "P.vexa.part"};
    for (const char* other : others) WriteWholeFile(folder + other, "not ours");
    o.open(folder);
    EXPECT_FALSE(std::filesystem::exists(folder + "P_list.txt.part"));
    for (const char* other : others) EXPECT_EQ(ReadWholeFile(folder + other), "not ours") << other;

    // Held by a write under way: left alone.
    const int held = open((folder + "P_list.txt.part").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(OpenProject(folder + "P.vexa").has_value());
    EXPECT_TRUE(std::filesystem::exists(folder + "P_list.txt.part"));
    close(held);
    std::filesystem::remove(folder + "P_list.txt.part");

    // Not a file of ours: a pipe (never waited on) and a link stay.
    ASSERT_EQ(mkfifo((folder + "P_list.txt.part").c_str(), 0600), 0);
    EXPECT_TRUE(OpenProject(folder + "P.vexa").has_value());
    EXPECT_TRUE(std::filesystem::is_fifo(folder + "P_list.txt.part"));
    std::filesystem::remove(folder + "P_list.txt.part");
    std::filesystem::create_symlink(folder + "Q_list.txt.part", folder + "P_list.txt.part");
    EXPECT_TRUE(OpenProject(folder + "P.vexa").has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "P_list.txt.part"));
    EXPECT_EQ(ReadWholeFile(folder + "Q_list.txt.part"), "not ours");
  }
}

// A new project killed while it wrote its list has no project file yet: the next look for
// that project (a run, a repair, the status of it) takes what the write left, and nothing
// else; a write under way keeps its file.
TEST(ListFile, WhatAKilledNewLeftGoesWithTheNextLookForItsProject) {
  TempDir dir;
  const std::string folder = dir.path();
  const char* others[] = {"Q_list.txt.part", "P_list.txt.part.bak", "P.vexa.part"};
  for (const char* other : others) WriteWholeFile(folder + other, "not ours");
  WriteWholeFile(folder + "P_list.txt.part", std::string(100000, 'x'));
  EXPECT_FALSE(OpenProject(folder + "P.vexa").has_value());
  EXPECT_FALSE(std::filesystem::exists(folder + "P_list.txt.part"));
  for (const char* other : others) EXPECT_EQ(ReadWholeFile(folder + other), "not ours") << other;

  const int held = open((folder + "P_list.txt.part").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(OpenProject(folder + "P.vexa").has_value());
  EXPECT_TRUE(std::filesystem::exists(folder + "P_list.txt.part"));
  close(held);
  // A name that is no project's leaves every file alone.
  EXPECT_FALSE(OpenProject(folder + "P").has_value());
  EXPECT_TRUE(std::filesystem::exists(folder + "P_list.txt.part"));
}

// Two writes of one list at once: the second is refused, the first one's file untouched.
TEST(ListFile, ASecondWriteOfTheSameListIsRefused) {
  TempDir dir;
  const std::string path = dir.file("l.txt");
  const int held = open((path + ".part").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(write(held, "abc", 3), 3);
  EXPECT_THROW(WriteTileList(path, {1, 1, 1, 1}, 1), EFCreateError);
  close(held);
  EXPECT_EQ(ReadWholeFile(path + ".part"), "abc");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

namespace {

LonLat CentreOf(double x, double y, int zoom) {
  return {double(TileXToLongitude(x + 0.5, zoom)), double(TileYToLatitude(y + 0.5, zoom))};
}

// A shape's list is the rectangle's list with the lines of the tiles outside the shape left
// out, byte for byte, and its size is known beforehand.
TEST(ListFile, AShapesListIsTheRectanglesLinesOfItsTilesAlone) {
  TempDir dir;
  const int zoom = 8;
  AreaShape shape;
  AreaPolygon ring;  // a ring with a hole, and a second part that shares no row with the hole
  ring.Outer = {CentreOf(40, 60, zoom), CentreOf(52, 61, zoom), CentreOf(50, 74, zoom), CentreOf(41, 70, zoom)};
  ring.Holes = {{CentreOf(44, 64, zoom), CentreOf(48, 64, zoom), CentreOf(47, 68, zoom)}};
  AreaPolygon far;
  far.Outer = {CentreOf(55, 58, zoom), CentreOf(58, 58, zoom), CentreOf(58, 59, zoom)};
  shape.Parts = {ring, far};
  const TileCoverage coverage(shape, zoom);
  const TileRange ranges[] = {{40, 58, 58, 74}, {38, 60, 55, 80}, {43, 49, 62, 69}, {100, 101, 3, 4}};
  for (const TileRange& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.MinX << ".." << r.MaxX << ", " << r.MinY << ".." << r.MaxY);
    WriteTileList(dir.file("all.txt"), r, zoom);
    WriteTileList(dir.file("shape.txt"), r, zoom, &coverage);
    const std::vector<std::string> all = ListLines(dir.file("all.txt"));
    std::vector<std::string> want{all.front()};
    long long at = 0;
    for (int x = r.MinX; x <= r.MaxX; ++x)
      for (int y = r.MinY; y <= r.MaxY; ++y, ++at)
        if (coverage.Contains({zoom, x, y})) want.push_back(all[size_t(at) + 1]);
    EXPECT_EQ(ListLines(dir.file("shape.txt")), want);
    EXPECT_EQ(TileListBytes(r, &coverage), (unsigned long long)std::filesystem::file_size(dir.file("shape.txt")));
  }
  EXPECT_LT(TileListBytes(ranges[0], &coverage), TileListBytes(ranges[0]));
}

}  // namespace
