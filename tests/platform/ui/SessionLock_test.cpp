// The turn of a session's requests: parked and blocked requests take it in
// the order they came, the line of parked ones is bounded, and the turn may
// end on another thread than the one that took it.
#include "platform/ui/SessionLock.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orva::test {
namespace {

using ui::SessionLock;

TEST(UiSessionLock, WaitersTakeTheTurnInArrivalOrderAndTheLineIsBounded) {
  SessionLock turn;
  ASSERT_EQ(turn.lockOrPark([] {}, 2), SessionLock::Entry::Entered);
  std::mutex orderMutex;
  std::vector<std::string> order;
  auto note = [&](std::string who) {
    std::lock_guard lock(orderMutex);
    order.push_back(std::move(who));
  };
  EXPECT_EQ(turn.lockOrPark([&] { note("parked 1"); }, 2), SessionLock::Entry::Parked);
  // A thread that blocks queues behind the first parked request, and does
  // not count against the parked line.
  std::thread blocked([&] {
    turn.lock();
    note("blocked");
    turn.unlock();
  });
  while (turn.waiting() < 2) std::this_thread::yield();
  EXPECT_EQ(turn.lockOrPark([&] { note("parked 2"); }, 2), SessionLock::Entry::Parked);
  EXPECT_EQ(turn.lockOrPark([&] { note("refused"); }, 2), SessionLock::Entry::Full);
  EXPECT_FALSE(turn.try_lock()) << "a newcomer must not overtake the waiting ones";

  turn.unlock();  // to "parked 1", whose wake runs here with the turn its own
  EXPECT_EQ(order, std::vector<std::string>{"parked 1"});
  EXPECT_FALSE(turn.try_lock());
  turn.unlock();  // to the blocked thread, which hands it on to "parked 2" as it ends
  blocked.join();
  EXPECT_EQ(order, (std::vector<std::string>{"parked 1", "blocked", "parked 2"}));
  EXPECT_FALSE(turn.try_lock());
  turn.unlock();  // nobody waits: free
  EXPECT_EQ(turn.waiting(), 0u);
  EXPECT_TRUE(turn.try_lock());
  turn.unlock();
}

// A parked request runs on whichever worker the host picks: the turn taken
// on one thread ends on another, and the next waiter gets it.
TEST(UiSessionLock, TurnEndsOnAnotherThreadThanTheOneThatTookIt) {
  SessionLock turn;
  std::latch woken(1);
  ASSERT_EQ(turn.lockOrPark([] {}, 1), SessionLock::Entry::Entered);
  ASSERT_EQ(turn.lockOrPark([&] { woken.count_down(); }, 1), SessionLock::Entry::Parked);
  std::thread other([&] { turn.unlock(); });
  woken.wait();
  other.join();
  std::thread third([&] { turn.unlock(); });  // the parked request ends elsewhere again
  third.join();
  EXPECT_TRUE(turn.try_lock());
  turn.unlock();
}

}  // namespace
}  // namespace orva::test
