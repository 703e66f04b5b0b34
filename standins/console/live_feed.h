/* GET /feed: the live feed of the console, as Server-Sent Events. While at
 * least one feed is open the stand-ins are read every poll interval, and
 * each feed gets a "state" event whenever the state differs from the last
 * one sent and a "timeline" event whenever the newest calls do. A new feed
 * gets both at once. The number of feeds open at once is bounded; one more
 * is answered 503. */
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

namespace console {

struct LiveFeed {
  GDBusConnection *bus = nullptr;
  int max_feeds = 8;
  int poll_ms = 150;
  size_t timeline_length = 80;

  std::vector<SoupServerMessage *> feeds;
  std::string state;     // last sent
  std::string timeline;  // last sent
  guint poll_source = 0;
  gint64 last_write_us = 0;
};

void open_feed (LiveFeed &feed, SoupServerMessage *message);
// Ends every open feed and the polling.
void close_feeds (LiveFeed &feed);

}  // namespace console
