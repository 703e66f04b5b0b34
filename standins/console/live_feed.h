/* GET /feed: the live feed of the console, as Server-Sent Events. While at
 * least one feed is open the stand-ins are read every poll interval, and
 * each feed gets a "state" event whenever the state differs from the last
 * one sent and a "timeline" event whenever the newest calls do. A new feed
 * gets both at once. The number of feeds open at once is bounded, in all
 * and per user: one more is answered 503, or 429 for the user's own. */
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "bus_keeper.h"
#include "camera_view.h"

namespace console {

struct OpenFeed {
  SoupServerMessage *message;
  std::string user;
};

struct LiveFeed {
  BusKeeper *keeper = nullptr;
  ModuleBackend *backend = nullptr;
  int max_feeds = 8;
  int max_feeds_per_user = 2;
  int poll_ms = 150;
  size_t timeline_length = 80;

  std::vector<OpenFeed> feeds;
  std::string state;     // last sent
  std::string timeline;  // last sent
  guint poll_source = 0;
  gint64 last_write_us = 0;
};

// Opens a feed for `user`, who has signed the request; answers the refusal
// when a bound is reached.
void open_feed (LiveFeed &feed, SoupServerMessage *message, const std::string &user);
// Ends every open feed and the polling.
void close_feeds (LiveFeed &feed);

}  // namespace console
