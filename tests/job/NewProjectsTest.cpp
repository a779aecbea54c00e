// The one planner of new projects and sets: the names of a range, the files with their log
// header, a project on disk kept or named, and a failed write taken back whole.
#include "TempDir.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"
#include "project/NewProjects.h"
#include "project/ProjectSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// A few tiles around Taipei at zooms 12 and 13.
JobFields Fields(const std::string& folder) {
  return {"121.50", "121.52", "25.05", "25.03", "12", "2", folder, "T"};
}

std::vector<std::string> FilesOf(const NewProject& p) {
  return {p.Names.ProjectPath(), p.Names.ListPath(), p.Names.LogPath()};
}

TEST(NewProjects, ARangesNamesComeFromOnePlaceAndOneZoomKeepsItsFields) {
  EXPECT_EQ(ZoomProjectName("Alps", 12), "Alps_z12.vexa");
  const JobFields f = Fields("/data/maps");
  const SetPlan one = PlanSet(f, 12, 12);
  EXPECT_TRUE(one.SetPath.empty());
  ASSERT_EQ(one.Members.size(), 1u);
  EXPECT_EQ(one.Members[0].Fields, f);
  const SetPlan range = PlanSet(f, 12, 13);
  EXPECT_EQ(range.SetPath, "/data/maps/T.vexaset");
  EXPECT_EQ(range.ProjectFileNames(), (std::vector<std::string>{ZoomProjectName("T", 12), ZoomProjectName("T", 13)}));
  // A box given as a value is written as the fields write any degree.
  JobArea area;
  area.Box = {121.5, 25.03, 121.52, 25.05};
  area.FirstZoom = 12;
  EXPECT_EQ(FieldsOf(area, "2", "/data/maps", "T"),
            (JobFields{"121.5", "121.52", "25.05", "25.03", "12", "2", "/data/maps", "T"}));
}

TEST(NewProjects, EveryProjectGetsItsFilesAndHeaderThenTheSetNamesThem) {
  TempDir dir;
  const Result<NewProjects> plan = PrepareNewProjects(PlanSet(Fields(dir.file("maps")), 12, 13), AppSettings{});
  ASSERT_TRUE(plan) << plan.error().Message;
  ASSERT_EQ(plan->Projects.size(), 2u);
  EXPECT_EQ(plan->SetPath, dir.file("maps/T.vexaset"));
  EXPECT_FALSE(FirstExisting(*plan));
  EXPECT_FALSE(RoomShort(*plan));  // a few kilobytes fit any test disk
  WriteNewProjects(*plan, nullptr);
  for (const NewProject& p : plan->Projects) {
    for (const std::string& path : FilesOf(p)) EXPECT_TRUE(fs::exists(path)) << path;
    const std::vector<std::string> log = SplitLines(ReadWholeFile(p.Names.LogPath()));
    ASSERT_GE(log.size(), p.Header.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + p.Header.size()), p.Header);
  }
  const Result<ProjectSet> set = ReadProjectSet(plan->SetPath);
  ASSERT_TRUE(set) << set.error().Message;
  EXPECT_EQ(set->ProjectPaths, (std::vector<std::string>{dir.file("maps/T_z12.vexa"), dir.file("maps/T_z13.vexa")}));
  // Made: the first project is what a second plan of the same names meets.
  const Result<NewProjects> again = PrepareNewProjects(PlanSet(Fields(dir.file("maps")), 12, 13), AppSettings{});
  ASSERT_TRUE(again);
  const std::optional<ExistingFile> there = FirstExisting(*again);
  ASSERT_TRUE(there);
  EXPECT_EQ(there->Path, dir.file("maps/T_z12.vexa"));
  EXPECT_FALSE(there->IsSet);
  for (const NewProject& p : plan->Projects) fs::remove(p.Names.ProjectPath());
  const std::optional<ExistingFile> setThere = FirstExisting(*again);
  ASSERT_TRUE(setThere);
  EXPECT_EQ(setThere->Path, plan->SetPath);
  EXPECT_TRUE(setThere->IsSet);
}

TEST(NewProjects, AProjectOnDiskIsKeptWhenAskedAndAFailedWriteTakesBackWhatItMade) {
  TempDir dir;
  const Result<NewProjects> plan = PrepareNewProjects(PlanSet(Fields(dir.file("maps")), 12, 13), AppSettings{});
  ASSERT_TRUE(plan) << plan.error().Message;
  const NewProject& kept = plan->Projects[0];
  const NewProject& made = plan->Projects[1];
  // A project of the range already there (the window's Download goes on with it).
  WriteWholeFile(kept.Names.ProjectPath(), "[Project]\r\n");
  WriteWholeFile(kept.Names.LogPath(), "an older run\r\n");
  // The set file cannot be written: a folder stands in its place.
  fs::create_directory(plan->SetPath);
  EXPECT_THROW(WriteNewProjects(*plan, nullptr, true), EFCreateError);
  for (const std::string& path : FilesOf(made)) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(ReadWholeFile(kept.Names.ProjectPath()), "[Project]\r\n");
  EXPECT_EQ(ReadWholeFile(kept.Names.LogPath()), "an older run\r\n");
  EXPECT_FALSE(fs::exists(kept.Names.ListPath()));
  EXPECT_TRUE(fs::is_directory(plan->SetPath));  // not this call's to take
  fs::remove(plan->SetPath);
  WriteNewProjects(*plan, nullptr, true);
  EXPECT_EQ(ReadWholeFile(kept.Names.ProjectPath()), "[Project]\r\n");
  for (const std::string& path : FilesOf(made)) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(ReadProjectSet(plan->SetPath).has_value());
}

// The projects are written side by side: one that cannot be written still takes back every
// project's files, those of the zooms after it included, and no set file is left.
TEST(NewProjects, AProjectThatCannotBeWrittenTakesBackEveryZoomsFiles) {
  TempDir dir;
  const Result<NewProjects> plan = PrepareNewProjects(PlanSet(Fields(dir.file("maps")), 12, 14), AppSettings{});
  ASSERT_TRUE(plan) << plan.error().Message;
  ASSERT_EQ(plan->Projects.size(), 3u);
  // A folder where zoom 13's list goes.
  const std::string blocked = plan->Projects[1].Names.ListPath();
  fs::create_directories(blocked);
  EXPECT_ANY_THROW(WriteNewProjects(*plan, nullptr));
  for (const NewProject& p : plan->Projects)
    for (const std::string& path : FilesOf(p)) {
      if (path == blocked) continue;
      EXPECT_FALSE(fs::exists(path)) << path;
    }
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(plan->SetPath));
  fs::remove(blocked);
  WriteNewProjects(*plan, nullptr);
  for (const NewProject& p : plan->Projects)
    for (const std::string& path : FilesOf(p)) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
