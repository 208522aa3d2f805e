// The figures of the connection metrics card.
#include <gtest/gtest.h>

#include "features/home/logic/metrics_text.h"

namespace qor::home {
namespace {

// Units step by 1024. Bytes never get a decimal. KB and MB show one decimal below ten and a whole
// number from ten up. GB is the top unit: two decimals below ten and one from ten up, which is why
// 2048 GB stays in GB.
TEST(FormatBytes, UsesBinaryUnitsWithOneDecimalBelowTen) {
  constexpr qint64 KiB = 1024;
  constexpr qint64 MiB = 1024 * KiB;
  constexpr qint64 GiB = 1024 * MiB;
  struct Case {
    qint64 bytes;
    QString text;
  };
  // Worked examples: 1536 bytes is 1.5 KiB, below ten, so it keeps one decimal. 25 MiB plus 600
  // KiB is about 25.59 MiB, at least ten, so it rounds to 26 МБ.
  const Case cases[] = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {KiB, "1.0 КБ"},
      {1536, "1.5 КБ"},
      {10 * KiB, "10 КБ"},
      {15360, "15 КБ"},
      {1023 * KiB, "1023 КБ"},
      {MiB, "1.0 МБ"},
      {25 * MiB + 600 * KiB, "26 МБ"},
      {GiB, "1.00 ГБ"},
      {GiB + GiB / 4, "1.25 ГБ"},
      {10 * GiB, "10.0 ГБ"},
      {2048 * GiB, "2048.0 ГБ"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;
}

TEST(FormatRate, IsAnEllipsisUntilARateExistsAndBytesPerSecondAfter) {
  // std::nullopt means no rate has been measured yet, which is different from a measured zero.
  EXPECT_EQ(formatRate(std::nullopt), "…");
  EXPECT_EQ(formatRate(0), "0 Б/с");
  EXPECT_EQ(formatRate(1536), "1.5 КБ/с");
}

TEST(TotalsLine, ShowsBothTotalsOrADashForOneNotReadYet) {
  // Each total goes through the byte format, so 2048 shows as 2.0 КБ and 512 as 512 Б.
  EXPECT_EQ(totalsLine(2048, 512), "за сессию  ↓ 2.0 КБ  ·  ↑ 512 Б");
  // An unread total shows as a dash in its slot, and the arrows and separator stay in place.
  EXPECT_EQ(totalsLine(std::nullopt, std::nullopt), "за сессию  ↓ —  ·  ↑ —");
}

TEST(SessionClock, ShowsMinutesAndSecondsThenHoursFromTheFirstHour) {
  struct Case {
    qint64 seconds;
    QString text;
  };
  // Below 3600 seconds the clock reads mm:ss; from the first hour it reads hours:mm:ss. Hours may
  // exceed two digits, as 100:00:00 shows. Worked example: 36062 seconds is 10 h 1 min 2 s.
  const Case cases[] = {
      {0, "00:00"},        {59, "00:59"},         {61, "01:01"},      {3599, "59:59"},
      {3600, "01:00:00"},  {36000 + 62, "10:01:02"}, {100 * 3600, "100:00:00"},
      {-5, "00:00"},  // the clock was set back past the connection's start
  };
  for (const Case& c : cases) EXPECT_EQ(formatSessionClock(c.seconds), c.text) << c.seconds;
}

// The cell shows the average of the samples that got a reply: 40 and 45 give 42.5, shown as 43,
// and the lost sample is ignored. Below 120 ms is accent, 120 to 249 is warning, and 250 and up is
// error. All samples lost shows the error text. Only the running state refuses taps.
TEST(PingCell, ShowsTheAverageColouredByLatencyAndTakesTapsExceptWhileRunning) {
  using namespace health;
  // Wraps a sample list into a finished ping state, so each row lists only its samples.
  const auto done = [](QList<std::optional<int>> samples) { return PingUiState{PingDone{PingResult{samples}}}; };
  struct Case {
    PingUiState state;
    PingCell cell;
  };
  const Case cases[] = {
      {PingIdle{}, {"—", ColourRole::primary, true}},
      {PingRunning{}, {"…", ColourRole::muted, false}},
      {done({40, std::nullopt, 45}), {"43 мс", ColourRole::accent, true}},
      {done({119}), {"119 мс", ColourRole::accent, true}},
      {done({120}), {"120 мс", ColourRole::warning, true}},
      {done({249}), {"249 мс", ColourRole::warning, true}},
      {done({250}), {"250 мс", ColourRole::error, true}},
      {done({std::nullopt, std::nullopt, std::nullopt}), {"нет", ColourRole::error, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(pingCellFor(c.state), c.cell) << c.cell.text.toStdString();
}

}  // namespace
}  // namespace qor::home
