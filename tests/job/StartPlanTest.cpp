// What a Download press decides from what it knows, before it writes or asks anything: a table
// of what is on disk and in the fields against the plan (refuse, new, resume, fill, another
// thread count) and the questions asked.
#include "job/StartPlan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

using Kind = StartPlan::Kind;
using Ask = StartQuestion::Kind;
using OnDisk = StartFacts::OnDisk;

constexpr int kZoom = 12;
const TileRange kRange{2000, 2003, 1500, 1502};  // 12 tiles

PreparedJob Job(const TileRange& range, int threads) {
  PreparedJob job;
  job.SavePath = "/save/";
  job.Zoom = kZoom;
  job.Range = range;
  job.TileCount = range.Count();
  job.ThreadCount = threads;
  return job;
}

// A new job of 12 tiles on 3 threads, nothing on disk, a source without a problem.
StartFacts Nothing() {
  StartFacts k;
  k.Fields = Job(kRange, 3);
  k.ProjectPath = "/save/P.vexa";
  k.Source.Source.Address = "http://127.0.0.1:8080/{z}/{x}/{y}.png";
  return k;
}

// The same job's project on disk, its workers at the positions given.
StartFacts OnDiskWith(OnDisk how, int recorded, int typed, const std::vector<std::pair<int, int>>& at) {
  StartFacts k = Nothing();
  k.Project = how;
  k.RecordedThreads = recorded;
  k.TypedThreads = typed;
  for (size_t i = 0; i < at.size(); ++i) {
    k.Saved.X[i] = at[i].first;
    k.Saved.Y[i] = at[i].second;
  }
  return k;
}

std::vector<Ask> Asked(const StartPlan& plan) {
  std::vector<Ask> asked;
  for (const StartQuestion& q : plan.Questions) asked.push_back(q.What);
  return asked;
}

}  // namespace

TEST(StartPlan, DecidesFromWhatIsKnown) {
  const std::vector<std::pair<int, int>> finished = FinishedPositions(kRange, 3);
  const std::vector<std::pair<int, int>> halfway = {{2001, 1501}, {2001, 1502}, {2000, 1502}};
  // The job's tiles lie near 4 degrees west, 43 south (rows count northwards).
  const LonLatBounds elsewhere{100, -10, 120, 10};
  const LonLatBounds around{-5, -44, -3, -42};
  struct Case {
    const char* name;
    std::function<StartFacts()> facts;
    Kind plan;
    std::vector<Ask> asked;
    std::string refusal = "";
  };
  const std::vector<Case> cases = {
      {"fields refused", [] { auto k = Nothing(); k.Fields = Problem{"縮放必須是 0 到 24 的整數."}; return k; },
       Kind::Refused, {}, "縮放必須是 0 到 24 的整數."},
      {"a chosen source that cannot name tiles is said before the fields",
       [] {
         auto k = Nothing();
         k.Fields = Problem{"縮放必須是 0 到 24 的整數."};
         k.ChosenSourceProblem = "圖源位址不對";
         return k;
       },
       Kind::Refused, {}, "圖源位址不對"},
      {"nothing on disk", [] { return Nothing(); }, Kind::New, {}},
      {"another job's project of the name",
       [] { auto k = Nothing(); k.Project = OnDisk::Other; return k; }, Kind::New, {Ask::ReplaceProject}},
      {"another job's project, and outside the source's area",
       [&] { auto k = Nothing(); k.Project = OnDisk::Other; k.ChosenBounds = elsewhere; return k; }, Kind::New,
       {Ask::ReplaceProject, Ask::OutsideBounds}},
      {"inside the source's area", [&] { auto k = Nothing(); k.ChosenBounds = around; return k; }, Kind::New, {}},
      {"above a million tiles",
       [] { auto k = Nothing(); k.Fields = Job({0, 1000, 0, 999}, 3); return k; }, Kind::New, {Ask::HugeJob}},
      {"a million tiles exactly", [] { auto k = Nothing(); k.Fields = Job({0, 999, 0, 999}, 3); return k; },
       Kind::New, {}},
      {"a new job on a shape that cannot be used",
       [] { auto k = Nothing(); k.OnShape = Result<PreparedJob>(Problem{"形狀沒有圖塊"}); return k; },
       Kind::Refused, {}, "形狀沒有圖塊"},
      {"the same job stopped halfway", [&] { return OnDiskWith(OnDisk::Same, 3, 3, halfway); }, Kind::Resume, {}},
      {"the same job finished", [&] { return OnDiskWith(OnDisk::Same, 3, 3, finished); }, Kind::Fill, {}},
      {"the same job whose shape cannot be read",
       [&] {
         auto k = OnDiskWith(OnDisk::Same, 3, 3, halfway);
         k.Coverage = Problem{"無法讀取範圍形狀"};
         return k;
       },
       Kind::Refused, {}, "無法讀取範圍形狀"},
      {"another thread count", [&] { return OnDiskWith(OnDisk::OtherThreads, 4, 3, halfway); }, Kind::Rethread,
       {Ask::ThreadCount}},
      {"a count typed above the tiles, cut to the one recorded",
       [&] { return OnDiskWith(OnDisk::OtherThreads, 12, 50, {}); }, Kind::Resume, {}},
      {"an existing project is never asked about the source's area or its size",
       [&] {
         auto k = OnDiskWith(OnDisk::Same, 3, 3, {});
         k.ChosenBounds = elsewhere;
         k.Fields = Job({0, 1000, 0, 999}, 3);
         return k;
       },
       Kind::Resume, {}},
      {"the run's source cannot name tiles",
       [] { auto k = Nothing(); k.Source.Source.Address = "http://127.0.0.1:8080/{z}/{x}"; return k; },
       Kind::Refused, {}, "*"},
      {"the run's source has no tiles this deep",
       [&] { auto k = OnDiskWith(OnDisk::Same, 3, 3, halfway); k.Source.Source.MaxZoom = 10; return k; },
       Kind::Refused, {}, "此圖源的最大縮放層級是 10, 沒有縮放 12 的圖像."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartFacts facts = c.facts();
    const StartPlan plan = PlanStart(facts);
    EXPECT_EQ(plan.What, c.plan);
    EXPECT_EQ(Asked(plan), c.asked);
    if (c.refusal == "*") {
      const std::optional<std::string> problem = TileSourceProblem(facts.Source.Source);
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(plan.Refusal, *problem);
    } else {
      EXPECT_EQ(plan.Refusal, c.refusal);
    }
    if (plan.What != Kind::Refused) {
      EXPECT_EQ(plan.Source.Source.Address, facts.Source.Source.Address);
    }
  }
}

TEST(StartPlan, AnExistingProjectRunsItsOwnWorkersFromWhereTheyStopped) {
  // Slots above the job's thread count are no workers of it.
  const StartPlan resume =
      PlanStart(OnDiskWith(OnDisk::Same, 3, 3, {{2001, 1501}, {2001, 1502}, {2000, 1502}, {2003, 1502}}));
  ASSERT_EQ(resume.What, Kind::Resume);
  EXPECT_EQ(resume.Job.ThreadCount, 3);
  EXPECT_EQ(resume.Resume.X[1], 2001);
  EXPECT_EQ(resume.Resume.Y[2], 1502);
  EXPECT_EQ(resume.Resume.X[3], 0);
  EXPECT_TRUE(resume.Existing());
  EXPECT_FALSE(resume.Filling());

  // A count typed above the tiles is cut to them: the project's own 12, as recorded.
  const StartPlan cut = PlanStart(OnDiskWith(OnDisk::OtherThreads, 12, 50, {}));
  EXPECT_EQ(cut.Job.ThreadCount, 12);
  EXPECT_EQ(cut.Job.TileCount, 12);

  // Another count: asked with the project's and the new count, then every tile filled.
  const StartPlan other = PlanStart(OnDiskWith(OnDisk::OtherThreads, 4, 3, {}));
  ASSERT_EQ(other.Questions.size(), 1u);
  EXPECT_EQ(other.Questions[0].Text, ThreadCountQuestion("/save/P.vexa", 4, 3));
  EXPECT_TRUE(other.Existing());
  EXPECT_TRUE(other.Filling());
}

TEST(StartPlan, ANewJobIsAskedInWordsThatSayWhy) {
  StartFacts k = Nothing();
  k.Project = OnDisk::Other;
  k.Fields = Job({0, 1000, 0, 999}, 3);
  k.ChosenBounds = LonLatBounds{};  // the whole world: not asked about
  const StartPlan plan = PlanStart(k);
  ASSERT_EQ(plan.Questions.size(), 2u);
  EXPECT_EQ(plan.Questions[0].Text, ReplaceProjectQuestion("/save/P.vexa"));
  EXPECT_EQ(plan.Questions[1].What, Ask::HugeJob);
  EXPECT_EQ(plan.Questions[1].Text.rfind("這個工作有 1001000 張圖像", 0), 0u) << plan.Questions[1].Text;
  // A new job on a shape runs the shape's job, not the rectangle's.
  StartFacts onShape = Nothing();
  onShape.OnShape = Job({2000, 2001, 1500, 1500}, 2);
  const StartPlan shaped = PlanStart(onShape);
  EXPECT_EQ(shaped.What, Kind::New);
  EXPECT_EQ(shaped.Job.TileCount, 2);
  EXPECT_FALSE(shaped.Existing());
}
