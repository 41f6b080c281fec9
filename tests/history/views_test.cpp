// The gaps of a period: where the stored entries stop and start again,
// across month and year ends.

#include <gtest/gtest.h>

#include "store/history_views.h"
#include "store/server_store.h"
#include "workbook/serial_date.h"

namespace flovir::history {
namespace {

TEST(HistoryViews, GapsAreTheRunsOfMissingEntries) {
  struct Case {
    ArchiveKind kind;
    double first_day, last_day;
    std::vector<std::string> stored;
    std::vector<std::string> gaps;  // "first last entries"
  } cases[] = {
      {ArchiveKind::Hourly,
       EncodeDate(2025, 12, 31),
       EncodeDate(2026, 1, 1),
       {"2025-12-31T00:00", "2025-12-31T23:00", "2026-01-01T05:00"},
       {"2025-12-31T01:00 2025-12-31T22:00 22", "2026-01-01T00:00 2026-01-01T04:00 5",
        "2026-01-01T06:00 2026-01-01T23:00 18"}},
      {ArchiveKind::Daily,
       EncodeDate(2024, 2, 27),
       EncodeDate(2024, 3, 2),
       {"2024-02-28T00:00", "2024-03-01T00:00"},
       {"2024-02-27T00:00 2024-02-27T00:00 1", "2024-02-29T00:00 2024-02-29T00:00 1",
        "2024-03-02T00:00 2024-03-02T00:00 1"}},
      // Any day of a month stands for the month.
      {ArchiveKind::Monthly,
       EncodeDate(2025, 11, 17),
       EncodeDate(2026, 2, 3),
       {"2025-12-01T00:00"},
       {"2025-11-01T00:00 2025-11-01T00:00 1", "2026-01-01T00:00 2026-02-01T00:00 2"}},
      {ArchiveKind::Daily,
       EncodeDate(2026, 1, 1),
       EncodeDate(2026, 1, 3),
       {"2026-01-01T00:00", "2026-01-02T00:00", "2026-01-03T00:00"},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> gaps;
    for (const Gap& gap : FindGaps(PeriodOf(c.kind, c.first_day, c.last_day), c.stored)) {
      gaps.push_back(gap.first + " " + gap.last + " " + std::to_string(gap.entries));
    }
    EXPECT_EQ(gaps, c.gaps) << KindWord(c.kind) << " " << c.stored.size();
  }
  // A year of hours lands on every hour, 8760 of them.
  EXPECT_EQ(
      IntervalTimes(PeriodOf(ArchiveKind::Hourly, EncodeDate(2025, 1, 1), EncodeDate(2025, 12, 31)))
          .size(),
      8760u);
}

TEST(HistoryViews, TimeTextsReadBackAndRefuseWhatIsNoTime) {
  EXPECT_EQ(EntryTimeText(*ParseTimeText("2026-03-05T14:00")), "2026-03-05T14:00");
  EXPECT_EQ(MomentText(*ParseTimeText("2026-03-05T14:07:09")), "2026-03-05T14:07:09");
  EXPECT_EQ(EntryTimeText(*ParseTimeText("2024-02-29")), "2024-02-29T00:00");
  for (const char* bad : {"2023-02-29", "2026-13-01", "2026-03-05T24:00", "yesterday", ""}) {
    EXPECT_FALSE(ParseTimeText(bad)) << bad;
  }
}

// A server's URI as every message shows it: the user and the rest stay,
// the password goes, wherever the URI carries one.
TEST(HistoryLocation, AServersUriIsShownWithoutItsPassword) {
  const struct {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"postgresql://flovir:s3cret@db.example.org:5432/meters",
       "postgresql://flovir@db.example.org:5432/meters"},
      {"postgres://flovir:p%40ss@db/meters?sslmode=require",
       "postgres://flovir@db/meters?sslmode=require"},
      {"postgresql://flovir@db/meters?password=s3cret", "postgresql://flovir@db/meters"},
      {"postgresql://flovir@db/meters?password=s3cret&sslmode=require",
       "postgresql://flovir@db/meters?sslmode=require"},
      {"postgresql://db/meters?sslmode=require&password=s3cret&application_name=x",
       "postgresql://db/meters?sslmode=require&application_name=x"},
      {"postgresql:///meters?host=/run/postgresql", "postgresql:///meters?host=/run/postgresql"},
      {"/var/lib/flovir/a:b@c.sqlite", "/var/lib/flovir/a:b@c.sqlite"},  // a file stays as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutPassword(c.uri), c.shown) << c.uri;
    EXPECT_EQ(IsServerLocation(c.uri), std::string(c.uri).find("://") != std::string::npos);
  }
  // The client library's own message may quote the URI it could not read.
  EXPECT_EQ(
      WithoutPasswordOf("postgresql://u:p%zz@db/m", "invalid percent-encoded token: \"p%zz\""),
      "invalid percent-encoded token: \"***\"");
  EXPECT_EQ(WithoutPasswordOf("postgresql://u@db/m?password=x1&a=b", "bad \"x1\""), "bad \"***\"");
}

}  // namespace
}  // namespace flovir::history
