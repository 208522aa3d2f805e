#include <gtest/gtest.h>

#include <QtCore/QObject>

#include <memory>
#include <optional>
#include <vector>

#include "core/state/observable.h"

namespace qor::state {
namespace {

TEST(Observable, NotifiesOnlyWhenTheValueReallyChanges) {
  Observable<std::optional<int>> holder;
  QObject receiver;
  std::vector<std::optional<int>> seen;
  holder.watch(&receiver, [&] { seen.push_back(holder.value()); });

  for (const std::optional<int> value : {std::optional<int>{}, std::optional<int>{1}, std::optional<int>{1},
                                         std::optional<int>{2}, std::optional<int>{}}) {
    holder.set(value);
  }

  EXPECT_EQ(seen, (std::vector<std::optional<int>>{1, 2, std::nullopt}));
}

TEST(Observable, AWatchEndsWithItsReceiver) {
  Observable<int> holder;
  int calls = 0;
  auto receiver = std::make_unique<QObject>();
  holder.watch(receiver.get(), [&] { ++calls; });
  holder.set(1);
  receiver.reset();
  holder.set(2);

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(holder.value(), 2);
}

}  // namespace
}  // namespace qor::state
