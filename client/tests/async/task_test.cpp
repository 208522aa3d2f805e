/*
 * Exercises the coroutine layer: Task, spawn and waitFor, delay, nextSignal, onWorker and Ticker.
 * Tests either drive a task to completion with waitFor, or spawn it under an owner QObject and
 * pump the event loop with runEventLoopFor or spawnAndWait. The central rule checked is ownership:
 * a task spawned under an owner is destroyed with it, its frame's locals are destructed at that
 * moment, and it does not resume afterwards, whatever it was suspended on. Values and exceptions
 * cross task boundaries and worker threads back to the awaiting task on the main thread.
 */
#include "core/async/delay.h"
#include "core/async/signal.h"
#include "core/async/task.h"
#include "core/async/ticker.h"
#include "core/async/worker.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace qor::async {
namespace {

using namespace std::chrono_literals;

// Gives nextSignal one signal with an argument and one without; the moc include at the end of the
// file supplies its meta-object code.
class Emitter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 Q_SIGNALS:
  void fired(int value);
  void pinged();
};

// Lets the event loop run for a while by awaiting a timer of an unowned task.
void runEventLoopFor(std::chrono::milliseconds duration) {
  // The immediately invoked coroutine lambda takes the duration as a parameter rather than a
  // capture, so the value lives in the coroutine frame and not in the lambda object that is gone
  // once the call returns.
  waitFor([](std::chrono::milliseconds d) -> Task<void> { co_await delay(d); }(duration));
}

// Runs `task` under `owner` and the event loop until it finishes; false when it did not
// finish within five seconds.
bool spawnAndWait(QObject* owner, Task<void> task) {
  QEventLoop loop;
  bool done = false;
  spawn(owner, std::move(task), [&] {
    done = true;
    loop.quit();
  });
  // The timer uses the loop as its context, so it is cancelled with the loop and cannot quit some
  // later loop after this function returns.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  // spawn runs the first step synchronously, so a task with no real suspension may already be
  // done; exec is skipped then, since the quit it would wait for has already happened.
  if (!done) loop.exec();
  return done;
}

// Sets a flag when the frame that holds it is destroyed.
struct FrameProbe {
  // Points into the test's stack; the probe lives in the coroutine frame, so its destructor runs
  // exactly when the frame is destroyed.
  bool* destroyed;
  ~FrameProbe() { *destroyed = true; }
};

TEST(TaskTest, RunsItsFirstStepBeforeSpawnReturns) {
  bool started = false;
  spawn(nullptr, [](bool* flag) -> Task<void> {
    *flag = true;
    co_return;
  }(&started));
  // The task never suspends, so the flag being set right after the call shows spawn runs the body
  // eagerly up to its first await.
  EXPECT_TRUE(started);
}

TEST(TaskTest, AwaitedTaskHandsBackItsValue) {
  auto inner = [](int x) -> Task<int> {
    // A zero delay still suspends, so the outer task really waits on the inner one: 20*2 + 1*2 =
    // 42.
    co_await delay(0ms);
    co_return x * 2;
  };
  auto outer = [](auto innerFn) -> Task<std::string> {
    const int a = co_await innerFn(20);
    const int b = co_await innerFn(1);
    co_return std::to_string(a + b);
  };
  EXPECT_EQ(waitFor(outer(inner)), "42");
}

TEST(TaskTest, ExceptionTravelsToTheAwaitingTask) {
  auto failing = []() -> Task<int> {
    co_await delay(0ms);
    throw std::runtime_error("boom");
  };
  auto outer = [](auto fn) -> Task<std::string> {
    try {
      co_await fn();
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string("no exception");
  };
  EXPECT_EQ(waitFor(outer(failing)), "boom");
}

TEST(TaskTest, ShorterDelayResumesFirst) {
  std::string order;
  auto sleeper = [](std::string* out, std::chrono::milliseconds d, char tag) -> Task<void> {
    co_await delay(d);
    *out += tag;
  };
  // 'b' is spawned first but with the longer delay, so the order "ab" shows resumption follows
  // timer expiry, not spawn order.
  spawn(nullptr, sleeper(&order, 40ms, 'b'));
  spawn(nullptr, sleeper(&order, 5ms, 'a'));
  runEventLoopFor(80ms);
  EXPECT_EQ(order, "ab");
}

TEST(TaskTest, SignalResumesWithItsArgument) {
  Emitter emitter;
  // The emission is queued behind the event loop, so the task is already waiting on nextSignal
  // when it fires.
  QTimer::singleShot(0, &emitter, [&] { Q_EMIT emitter.fired(7); });
  const auto value = waitFor([](Emitter* e) -> Task<std::optional<int>> {
    co_return co_await nextSignal(e, &Emitter::fired);
  }(&emitter));
  EXPECT_EQ(value, std::optional<int>(7));
}

TEST(TaskTest, SignalAwaitEndsEmptyWhenTheSenderIsDestroyed) {
  auto* emitter = new Emitter;
  // deleteLater lets the task suspend first; the sender's destruction then ends the await with a
  // false result.
  QTimer::singleShot(0, emitter, [emitter] { emitter->deleteLater(); });
  const bool fired = waitFor([](Emitter* e) -> Task<bool> {
    co_return co_await nextSignal(e, &Emitter::pinged);
  }(emitter));
  EXPECT_FALSE(fired);
}

TEST(TaskTest, SignalFromAnotherThreadIsDeliveredOnTheMainThread) {
  Emitter emitter;
  auto* main = QThread::currentThread();
  auto task = [](Emitter* e, QThread* expected) -> Task<bool> {
    // The emission happens on another thread while this frame waits for it.
    auto result = co_await nextSignal(e, &Emitter::fired);
    co_return result.has_value() && QThread::currentThread() == expected;
  };
  QTimer::singleShot(0, [&] {
    // The emitter lives on the main thread but the signal is emitted from a fresh thread; the task
    // checks it still resumes on the main thread.
    QThread* t = QThread::create([&emitter] { Q_EMIT emitter.fired(1); });
    // The thread deletes itself once finished, since nothing else holds it after this lambda
    // returns.
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    t->start();
  });
  EXPECT_TRUE(waitFor(task(&emitter, main)));
}

TEST(TaskTest, WorkerRunsOffTheMainThreadAndReturnsItsValue) {
  auto* main = QThread::currentThread();
  const auto [value, offMain, backOnMain] = waitFor([](QThread* m) -> Task<std::tuple<int, bool, bool>> {
    // The worker reports whether it ran off the main thread; the task then checks it was resumed
    // back on the main thread.
    const auto [v, off] = co_await onWorker([m] {
      return std::pair<int, bool>(5, QThread::currentThread() != m);
    });
    co_return std::tuple<int, bool, bool>(v, off, QThread::currentThread() == m);
  }(main));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(backOnMain);
}

TEST(TaskTest, WorkerOwnsWhatItCaptures) {
  const std::string text = waitFor([](std::string prefix) -> Task<std::string> {
    // The capture is built from the frame's parameter and moved into onWorker, so the worker runs
    // on a string it owns rather than a reference into the frame.
    auto work = [owned = prefix + "-token"] { return owned + "-done"; };
    co_return co_await onWorker(std::move(work));
  }("agent"));
  EXPECT_EQ(text, "agent-token-done");
}

TEST(TaskTest, WorkerExceptionIsRethrownInTheTask) {
  const std::string text = waitFor([]() -> Task<std::string> {
    try {
      // The exception thrown on the worker thread is rethrown at the co_await inside the task.
      co_await onWorker([]() -> int { throw std::runtime_error("worker failed"); });
    } catch (const std::runtime_error& e) {
      co_return std::string(e.what());
    }
    co_return std::string();
  }());
  EXPECT_EQ(text, "worker failed");
}

// What the owner's task is suspended on when the owner is destroyed.
enum class Suspension { delay, signal, worker, nestedDelay, tick };

class CancelledOwnerTest : public ::testing::TestWithParam<Suspension> {};

// One awaitable per Suspension kind, each with a real wait so the owner can be deleted while the
// task is parked; the tick case uses a local Ticker that dies with the frame.
Task<void> suspendOn(Suspension kind, Emitter* emitter) {
  switch (kind) {
    case Suspension::delay: co_await delay(20ms); break;
    case Suspension::signal: co_await nextSignal(emitter, &Emitter::pinged); break;
    case Suspension::worker:
      co_await onWorker([] { QThread::msleep(20); });
      break;
    case Suspension::nestedDelay: {
      auto child = [](std::chrono::milliseconds d) -> Task<int> {
        co_await delay(d);
        co_return 1;
      };
      co_await child(20ms);
      break;
    }
    case Suspension::tick: {
      Ticker ticker(20ms);
      co_await ticker.tick();
      break;
    }
  }
}

// A controller-like object whose member coroutine writes to itself after each await.
class Owner : public QObject {
 public:
  // A member coroutine holds this implicitly, so resuming after the owner's deletion would touch
  // freed memory; FrameProbe records when the frame is destroyed.
  Task<void> work(Suspension kind, Emitter* emitter, bool* frameDestroyed, int* resumed) {
    FrameProbe probe{frameDestroyed};
    co_await suspendOn(kind, emitter);
    ++steps_;  // would be a write into freed memory if resumed after deletion
    ++*resumed;
  }

 private:
  int steps_ = 0;
};

TEST_P(CancelledOwnerTest, NeverResumesTheCoroutineOnADeadObject) {
  Emitter emitter;
  bool frameDestroyed = false;
  int resumed = 0;
  auto* owner = new Owner;
  // The task runs up to its first await inside spawn and is then suspended, so its frame still
  // exists here.
  spawn(owner, owner->work(GetParam(), &emitter, &frameDestroyed, &resumed));
  EXPECT_FALSE(frameDestroyed);

  // Deleting the owner must destroy the suspended frame synchronously, which runs FrameProbe's
  // destructor.
  delete owner;
  EXPECT_TRUE(frameDestroyed) << "the suspended frame goes with its owner";

  // The emission and the loop run give every suspension kind its chance to fire; none may resume
  // the destroyed frame.
  Q_EMIT emitter.pinged();
  // Past every timer and worker the frame had started; on a slow machine the check is
  // weaker but never wrong.
  runEventLoopFor(100ms);
  EXPECT_EQ(resumed, 0);
}

TEST_P(CancelledOwnerTest, ResumesWhileTheOwnerLives) {
  Emitter emitter;
  bool frameDestroyed = false;
  int resumed = 0;
  Owner owner;
  // Queued so the signal case is already waiting when it fires; the other kinds ignore the ping.
  QTimer::singleShot(0, &emitter, [&] { Q_EMIT emitter.pinged(); });
  ASSERT_TRUE(spawnAndWait(&owner, owner.work(GetParam(), &emitter, &frameDestroyed, &resumed)));
  EXPECT_EQ(resumed, 1);
  // Completion destroys the frame too, not only cancellation.
  EXPECT_TRUE(frameDestroyed) << "a finished task releases its frame";
}

INSTANTIATE_TEST_SUITE_P(Suspensions, CancelledOwnerTest,
                         ::testing::Values(Suspension::delay, Suspension::signal,
                                           Suspension::worker, Suspension::nestedDelay,
                                           Suspension::tick));

TEST(TaskTest, TickerKeepsTickingAcrossRounds) {
  const int rounds = waitFor([]() -> Task<int> {
    // A 5 ms ticker over three rounds shows the timer keeps firing after each tick is consumed.
    Ticker ticker(5ms);
    int n = 0;
    while (n < 3) {
      co_await ticker.tick();
      ++n;
    }
    co_return n;
  }());
  EXPECT_EQ(rounds, 3);
}

TEST(TaskTest, TicksMissedDuringABusyRoundAreMergedIntoOne) {
  const int immediate = waitFor([]() -> Task<int> {
    Ticker ticker(5ms);
    co_await delay(40ms);  // several ticks pass while the task is busy
    int ready = 0;
    // One tick is pending; the next await after it has to wait for a fresh tick.
    if (ticker.tick().await_ready()) ++ready;
    if (ticker.tick().await_ready()) ++ready;
    co_return ready;
  }());
  EXPECT_EQ(immediate, 1);
}

TEST(TaskTest, OwnerDeletedByItsOwnTaskStopsTheTaskAtTheNextAwait) {
  int stepsAfter = 0;
  auto* owner = new QObject;
  // The task deletes its own owner mid-body; the next await must see the owner gone and stop, so
  // the counter after it stays zero.
  spawn(owner, [](QObject* self, int* after) -> Task<void> {
    co_await delay(0ms);
    delete self;
    co_await delay(0ms);
    ++*after;
  }(owner, &stepsAfter));
  runEventLoopFor(20ms);
  EXPECT_EQ(stepsAfter, 0);
}

}  // namespace
}  // namespace qor::async

#include "task_test.moc"
