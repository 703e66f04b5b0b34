/* The connection loop's slots: how many connections each client address
 * holds, and which of them wait without a request in hand (idle between
 * requests, or still sending a head or making a TLS handshake), the
 * longest waiting first. A new connection at a bound takes the slot of one
 * of those:
 * - at the bound per address, the longest waiting of its own address;
 * - at the bound in total, the longest waiting of the address that holds
 *   the most (of those with one waiting; between equals, the one whose
 *   connection has waited longest).
 * Not simply the longest waiting of all: from many addresses, a flood of
 * new connections would push out a new client's connection before the
 * host has read its first bytes, while an address that holds the most
 * pays for its own flood. A connection with a request in hand (its head
 * received) is never a candidate: when no candidate is left, the new one
 * is refused.
 *
 * Every operation is O(log n) in the connections and addresses; the caller
 * holds the lock. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace wsd {

struct AddressSlots {
  size_t held = 0;
  std::set<std::pair<int64_t, uint64_t>> waiting;  // (since, connection id), longest first
};

struct SlotTable {
  size_t max_total = 0;
  size_t max_per_address = 0;
  size_t held = 0;
  std::unordered_map<std::string, AddressSlots> addresses;
  // The addresses with a connection waiting, the first to give way last:
  // (held, minus the since of their longest waiting, address).
  std::set<std::tuple<size_t, int64_t, std::string>> candidates;
};

enum class SlotVerdict {
  Free,       // a slot is free
  CloseFirst, // free once connection `close_id` is closed
  Refused,    // every slot holds a request in hand
};

struct SlotDecision {
  SlotVerdict verdict = SlotVerdict::Free;
  uint64_t close_id = 0;
};

// Where a new connection from `address` finds its slot.
SlotDecision find_slot (const SlotTable &table, const std::string &address);

void take_slot (SlotTable &table, const std::string &address);
void release_slot (SlotTable &table, const std::string &address);

// A connection holding a slot waits without a request in hand from `since`
// (a steady clock's count), or no longer does.
void mark_waiting (SlotTable &table, const std::string &address, int64_t since, uint64_t id);
void unmark_waiting (SlotTable &table, const std::string &address, int64_t since, uint64_t id);

}  // namespace wsd
