/* The slots' table and the choice of the connection that gives way. */
#include "connection_slots.h"

namespace wsd {

namespace {

using Candidate = std::tuple<size_t, int64_t, std::string>;

Candidate
candidate_of (const std::string &address, const AddressSlots &slots)
{
  // Negating the start time makes the longer wait sort higher: with 5 held each, waits since 100
  // and 200 give (5, -100) and (5, -200), and the first is the greater. Needs at least one waiting
  // connection.
  return { slots.held, -slots.waiting.begin ()->first, address };
}

// An address's place among the candidates changes with what it holds and
// waits: taken out before a change, put back after.
void
withdraw (SlotTable &table, const std::string &address, const AddressSlots &slots)
{
  if (!slots.waiting.empty ())
    table.candidates.erase (candidate_of (address, slots));
}

// May erase the entry, so the iterator must not be used afterwards.
void
put_back (SlotTable &table, std::unordered_map<std::string, AddressSlots>::iterator entry)
{
  if (!entry->second.waiting.empty ())
    table.candidates.insert (candidate_of (entry->first, entry->second));
  else if (entry->second.held == 0)
    table.addresses.erase (entry);
}

}  // namespace

SlotDecision
find_slot (const SlotTable &table, const std::string &address)
{
  SlotDecision decision;
  auto own = table.addresses.find (address);
  // The address's own bound comes first, so an address at it gives up a connection of its own even
  // while the table has free slots.
  if (own != table.addresses.end () && own->second.held >= table.max_per_address) {
    if (own->second.waiting.empty ())
      decision.verdict = SlotVerdict::Refused;
    else
      decision = { SlotVerdict::CloseFirst, own->second.waiting.begin ()->second };
    return decision;
  }
  if (table.held < table.max_total)
    return decision;
  if (table.candidates.empty ()) {
    decision.verdict = SlotVerdict::Refused;
    return decision;
  }
  // The lookup finds its address because put_back keeps the entry of any address that still has a
  // connection waiting.
  const AddressSlots &most = table.addresses.at (std::get<2> (*table.candidates.rbegin ()));
  return { SlotVerdict::CloseFirst, most.waiting.begin ()->second };
}

void
take_slot (SlotTable &table, const std::string &address)
{
  auto entry = table.addresses.try_emplace (address).first;
  // Must precede the count's change, since the key is rebuilt from it: an address stored as (2,
  // -100) would be sought as (3, -100) and its old key left behind.
  withdraw (table, address, entry->second);
  entry->second.held++;
  table.held++;
  put_back (table, entry);
}

void
release_slot (SlotTable &table, const std::string &address)
{
  auto entry = table.addresses.find (address);
  // Also keeps the unsigned counts from wrapping below zero.
  if (entry == table.addresses.end () || entry->second.held == 0)
    return;
  withdraw (table, address, entry->second);
  entry->second.held--;
  table.held--;
  put_back (table, entry);
}

void
mark_waiting (SlotTable &table, const std::string &address, int64_t since, uint64_t id)
{
  auto entry = table.addresses.find (address);
  if (entry == table.addresses.end ())
    return;
  withdraw (table, address, entry->second);
  entry->second.waiting.insert ({ since, id });
  put_back (table, entry);
}

// `since` and `id` must equal those given to mark_waiting, or nothing is removed.
void
unmark_waiting (SlotTable &table, const std::string &address, int64_t since, uint64_t id)
{
  auto entry = table.addresses.find (address);
  if (entry == table.addresses.end ())
    return;
  withdraw (table, address, entry->second);
  entry->second.waiting.erase ({ since, id });
  put_back (table, entry);
}

}  // namespace wsd
