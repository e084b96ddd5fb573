// The long work of a session as other threads see it: progress while it
// runs, a cancel or a passed time limit that interrupts what it registered
// (once) and makes its checkpoints throw, and the resets when it ends.
#include "platform/ui/LongWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace orva::ui {
namespace {

using std::chrono::milliseconds;

TEST(LongWork, CancelInterruptsOnceAndTheEndResets) {
  LongWork work;
  EXPECT_FALSE(work.progress().running);
  EXPECT_FALSE(work.cancel());  // nothing runs
  int interrupted = 0, resets = 0;
  {
    LongWork::Scope scope(work, "Carga de información", "Ejecutando el procedimiento", milliseconds(0));
    scope.onStop([&] { ++interrupted; }, [&] { ++resets; });
    scope.stage("Contando los registros");
    WorkProgress p = work.progress();
    EXPECT_TRUE(p.running);
    EXPECT_EQ(p.title, "Carga de información");
    EXPECT_EQ(p.stage, "Contando los registros");
    EXPECT_TRUE(p.cancellable);
    EXPECT_EQ(p.stop, WorkStop::None);
    EXPECT_NO_THROW(scope.checkpoint());

    EXPECT_TRUE(work.cancel());
    EXPECT_FALSE(work.cancel());  // already stopping: no second interrupt
    EXPECT_EQ(interrupted, 1);
    EXPECT_EQ(work.progress().stop, WorkStop::Cancelled);
    try {
      scope.checkpoint();
      ADD_FAILURE() << "checkpoint did not throw";
    } catch (const WorkStopped& e) {
      EXPECT_EQ(e.reason(), WorkStop::Cancelled);
    }
    // What registers after the stop is interrupted at once.
    int late = 0;
    scope.onStop([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_EQ(resets, 0);
    EXPECT_THROW(LongWork::Scope(work, "Otra", "", milliseconds(0)), std::logic_error);
  }
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(work.progress().running);
  // The next work starts clean.
  LongWork::Scope next(work, "Generación del reporte", "", milliseconds(0), false);
  EXPECT_EQ(next.stopped(), WorkStop::None);
  EXPECT_FALSE(work.cancel());  // this one cannot be cancelled
}

TEST(LongWork, TimeLimitStopsTheWorkLikeACancel) {
  LongWork work;
  std::promise<void> interrupted;
  LongWork::Scope scope(work, "Generación del reporte", "Preparando", milliseconds(50));
  scope.onStop([&] { interrupted.set_value(); });
  ASSERT_EQ(interrupted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(scope.stopped(), WorkStop::TimeLimit);
  EXPECT_THROW(scope.checkpoint(), WorkStopped);
  EXPECT_FALSE(work.cancel());  // the time limit was first
}

TEST(LongWork, WorkThatEndsInTimeIsNeverStopped) {
  LongWork work;
  std::atomic<int> interrupted{0};
  for (int i = 0; i < 20; ++i) {
    LongWork::Scope scope(work, "Carga", "", milliseconds(60000));
    scope.onStop([&] { ++interrupted; });
  }
  EXPECT_EQ(interrupted.load(), 0);
}

}  // namespace
}  // namespace orva::ui
