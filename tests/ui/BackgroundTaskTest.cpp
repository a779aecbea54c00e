#include "ui/BackgroundTask.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace quorvane;

namespace {

// Work that holds only a counter of its own and takes a while, deaf to any flag: a request
// stuck where it cannot be interrupted.
auto Slow(std::shared_ptr<std::atomic<int>> ended) {
  return [ended = std::move(ended)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ++*ended;
    return 1;
  };
}

// Work that holds only its own flag and a counter of its own, and ends once told to (or
// after ten seconds).
auto Waiting(std::shared_ptr<const std::atomic<bool>> flag,
             std::shared_ptr<std::atomic<int>> ended) {
  return [flag = std::move(flag), ended = std::move(ended)] {
    QElapsedTimer t;
    t.start();
    while (!flag->load() && t.elapsed() < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++*ended;
    return 1;
  };
}

TEST(BackgroundTask, DeliversItsResultThroughTheEventLoop) {
  BackgroundTask<int> task;
  int got = 0;
  task.Start([] { return 42; }, [&](const int& r) { got = r; });
  EXPECT_TRUE(task.Active());
  ASSERT_TRUE(QTest::qWaitFor([&] { return got != 0; }, 5000));
  EXPECT_EQ(got, 42);
  EXPECT_FALSE(task.Active());
}

// A dialog closed while its work waits on a service: the abandon neither waits for the work
// nor delivers its result, the work is told to stop through its own flag, and the next
// start runs with a flag of its own and is delivered alone.
TEST(BackgroundTask, AnAbandonedTaskIsNotWaitedForAndNeverDelivers) {
  auto task = std::make_unique<BackgroundTask<int>>();
  auto ended = std::make_shared<std::atomic<int>>(0);
  int delivered = 0;
  const auto first = task->SharedCancelFlag();
  task->Start(Waiting(first, ended), [&](const int&) { ++delivered; });
  QTest::qWait(50);
  QElapsedTimer abandoning;
  abandoning.start();
  task->Abandon();
  EXPECT_LT(abandoning.elapsed(), 500) << "the abandon waited for the work";
  EXPECT_FALSE(task->Active());
  EXPECT_TRUE(first->load()) << "the work was not told to stop";
  EXPECT_FALSE(task->SharedCancelFlag()->load()) << "the next start would be stopped at once";

  EXPECT_NE(task->SharedCancelFlag(), first);
  task->Start([] { return 7; }, [&](const int& r) { delivered += r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered != 0; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended->load() == 1; }, 5000));
  QTest::qWait(50);  // a late delivery of the first would arrive in this time
  EXPECT_EQ(delivered, 7);

  // A slow work abandoned and then destroyed while it runs: nothing waits for it, nothing
  // crashes when it ends.
  task->Start(Slow(ended), [&](const int&) { ++delivered; });
  QTest::qWait(20);
  abandoning.restart();
  task->Abandon();
  task.reset();
  EXPECT_LT(abandoning.elapsed(), 500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended->load() == 2; }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(delivered, 7);
}

// Stop, unlike an abandon, joins the work before it returns.
TEST(BackgroundTask, StopJoinsTheWorkWithoutDelivering) {
  BackgroundTask<int> task;
  auto ended = std::make_shared<std::atomic<int>>(0);
  int delivered = 0;
  task.Start(Waiting(task.SharedCancelFlag(), ended), [&](const int&) { ++delivered; });
  QTest::qWait(20);
  task.Stop();
  EXPECT_EQ(ended->load(), 1);
  QTest::qWait(50);
  EXPECT_EQ(delivered, 0);
}

}  // namespace
