#include "TempDir.h"

#include "job/ListFile.h"
#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
