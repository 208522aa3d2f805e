// The dial ring and the brand mark paint only when what they show changes: a dial that
// stands still and a mark between two of its 72 steps cost no painting however fast
// their animations tick.
#include <gtest/gtest.h>

#include <QtQuick/QQuickWindow>

#include "features/home/quick/dial_painter.h"
#include "features/home/quick/mark_painter.h"

namespace qor::home {
namespace {

class PaintersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(240, 240);
    window_.show();
  }
  // Renders one frame now, painting whatever asked for an update.
  void render() { (void)window_.grabWindow(); }

  QQuickWindow window_;
};

TEST_F(PaintersTest, DialRepaintsForTheSpinningArcButNotForALoopItDoesNotShow) {
  DialPainter dial(window_.contentItem());
  dial.setSize({200, 200});
  render();
  const int first = dial.paints();
  EXPECT_GE(first, 1);
  for (int i = 1; i <= 20; ++i) {
    dial.setLoop(i / 21.0);
    render();
  }
  EXPECT_EQ(dial.paints(), first) << "idle ring does not follow the loop";

  dial.setStatus(QStringLiteral("connecting"));
  for (int i = 1; i <= 5; ++i) {
    dial.setLoop(0.5 + i / 21.0);
    render();
  }
  EXPECT_EQ(dial.paints(), first + 5) << "the spinning segment moves with every loop value";

  dial.setStatus(QStringLiteral("connected"));
  dial.setSeal(1);
  render();
  const int sealed = dial.paints();
  for (int i = 1; i <= 20; ++i) {
    dial.setLoop(i / 21.0);
    render();
  }
  EXPECT_EQ(dial.paints(), sealed) << "a sealed ring stands still while the disc pulses";
}

TEST_F(PaintersTest, MarkRepaintsOnlyAtEachOfItsSeventyTwoSteps) {
  MarkPainter mark(window_.contentItem());
  mark.setSize({60.5, 22});
  render();
  const int first = mark.paints();
  EXPECT_GE(first, 1);
  for (int i = 1; i <= 10; ++i) {
    mark.setPhase(i / 1000.0);  // all below 1/72
    render();
  }
  EXPECT_EQ(mark.paints(), first);
  mark.setPhase(1.0 / 72 + 0.001);
  render();
  EXPECT_EQ(mark.paints(), first + 1);
}

}  // namespace
}  // namespace qor::home
