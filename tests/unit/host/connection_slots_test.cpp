/* The choice of the connection that gives way to a new one, on the slots'
 * table alone: per address and in total, the address holding the most
 * first, between equals the longest waiting, never one with a request in
 * hand; and the table left empty once every slot is released. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_slots.h"

namespace wsd {
namespace {

struct Held {
  const char *address;
  int64_t since;  // < 0: a request in hand, not waiting
};

struct SlotCase {
  const char *name;
  size_t max_total;
  size_t max_per_address;
  std::vector<Held> held;  // connection i has id i + 1
  const char *newcomer;
  SlotVerdict verdict;
  uint64_t close_id;
};

void
PrintTo (const SlotCase &c, std::ostream *out)
{
  *out << c.name;
}

class SlotChoice : public testing::TestWithParam<SlotCase> {};

TEST_P (SlotChoice, GivesWayAsDocumented)
{
  const SlotCase &c = GetParam ();
  SlotTable table;
  table.max_total = c.max_total;
  table.max_per_address = c.max_per_address;
  for (size_t i = 0; i < c.held.size (); i++) {
    take_slot (table, c.held[i].address);
    if (c.held[i].since >= 0)
      mark_waiting (table, c.held[i].address, c.held[i].since, i + 1);
  }
  SlotDecision decision = find_slot (table, c.newcomer);
  EXPECT_EQ (decision.verdict, c.verdict);
  if (c.verdict == SlotVerdict::CloseFirst)
    EXPECT_EQ (decision.close_id, c.close_id);
}

INSTANTIATE_TEST_SUITE_P (
    Tables, SlotChoice,
    testing::Values (
        SlotCase { "room_left", 3, 2, { { "a", 1 }, { "b", 2 } }, "c", SlotVerdict::Free, 0 },
        SlotCase { "total_longest_waiting_between_equals", 3, 3, { { "a", 5 }, { "b", 2 }, { "c", 9 } }, "d",
                   SlotVerdict::CloseFirst, 2 },
        SlotCase { "total_the_address_holding_most_first", 3, 3, { { "a", 1 }, { "b", 5 }, { "b", 6 } }, "c",
                   SlotVerdict::CloseFirst, 2 },
        SlotCase { "total_most_holding_but_all_in_hand_skipped", 3, 3, { { "a", 1 }, { "b", -1 }, { "b", -1 } },
                   "c", SlotVerdict::CloseFirst, 1 },
        SlotCase { "total_newcomers_own_address_is_a_candidate", 2, 3, { { "a", 1 }, { "a", 2 } }, "a",
                   SlotVerdict::CloseFirst, 1 },
        SlotCase { "total_all_in_hand_refused", 2, 3, { { "a", -1 }, { "b", -1 } }, "c", SlotVerdict::Refused, 0 },
        SlotCase { "per_address_its_own_longest_waiting", 9, 2, { { "b", 1 }, { "a", 3 }, { "a", 2 } }, "a",
                   SlotVerdict::CloseFirst, 3 },
        SlotCase { "per_address_all_in_hand_refused_though_others_wait", 9, 2,
                   { { "b", 1 }, { "a", -1 }, { "a", -1 } }, "a", SlotVerdict::Refused, 0 }),
    [] (const testing::TestParamInfo<SlotCase> &info) { return std::string (info.param.name); });

// A connection that takes its request in hand stops being a candidate, and
// one that waits again becomes one with its new time; released slots leave
// nothing behind.
TEST (SlotTable, WaitingComesAndGoesAndReleasedSlotsLeaveNothing)
{
  SlotTable table;
  table.max_total = 2;
  table.max_per_address = 2;
  take_slot (table, "a");
  take_slot (table, "b");
  mark_waiting (table, "a", 1, 1);
  mark_waiting (table, "b", 2, 2);
  EXPECT_EQ (find_slot (table, "c").close_id, 1u);
  unmark_waiting (table, "a", 1, 1);
  EXPECT_EQ (find_slot (table, "c").close_id, 2u);
  mark_waiting (table, "a", 3, 1);
  EXPECT_EQ (find_slot (table, "c").close_id, 2u);
  unmark_waiting (table, "a", 3, 1);
  unmark_waiting (table, "b", 2, 2);
  EXPECT_EQ (find_slot (table, "c").verdict, SlotVerdict::Refused);
  release_slot (table, "a");
  EXPECT_EQ (find_slot (table, "c").verdict, SlotVerdict::Free);
  release_slot (table, "b");
  EXPECT_EQ (table.held, 0u);
  EXPECT_TRUE (table.addresses.empty ());
  EXPECT_TRUE (table.candidates.empty ());
}

}  // namespace
}  // namespace wsd
