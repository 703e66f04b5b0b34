/* The console's live feed (live_feed.h). */
#include "live_feed.h"

#include <algorithm>

#include "camera_view.h"

namespace console {

namespace {

// A comment line now and then lets a feed whose reader has gone be noticed.
constexpr gint64 kKeepAliveUs = 15 * G_USEC_PER_SEC;

void
send_event (SoupServerMessage *message, const char *event, const std::string &data)
{
  std::string text = std::string ("event: ") + event + "\ndata: " + data + "\n\n";
  SoupMessageBody *body = soup_server_message_get_response_body (message);
  soup_message_body_append (body, SOUP_MEMORY_COPY, text.data (), text.size ());
  soup_server_message_unpause (message);
}

void
send_comment (SoupServerMessage *message)
{
  static const char kComment[] = ": still here\n\n";
  SoupMessageBody *body = soup_server_message_get_response_body (message);
  soup_message_body_append (body, SOUP_MEMORY_STATIC, kComment, sizeof kComment - 1);
  soup_server_message_unpause (message);
}

gboolean
poll_stand_ins (gpointer data)
{
  LiveFeed &feed = *static_cast<LiveFeed *> (data);
  if (feed.feeds.empty ()) {
    feed.poll_source = 0;
    return G_SOURCE_REMOVE;
  }
  std::string state = read_state_json (feed.bus);
  std::string timeline = read_timeline_json (feed.bus, feed.timeline_length);
  bool wrote = false;
  if (state != feed.state) {
    feed.state = state;
    for (SoupServerMessage *message : feed.feeds)
      send_event (message, "state", state);
    wrote = true;
  }
  if (timeline != feed.timeline) {
    feed.timeline = timeline;
    for (SoupServerMessage *message : feed.feeds)
      send_event (message, "timeline", timeline);
    wrote = true;
  }
  gint64 now = g_get_monotonic_time ();
  if (wrote) {
    feed.last_write_us = now;
  } else if (now - feed.last_write_us > kKeepAliveUs) {
    for (SoupServerMessage *message : feed.feeds)
      send_comment (message);
    feed.last_write_us = now;
  }
  return G_SOURCE_CONTINUE;
}

void
on_feed_finished (SoupServerMessage *message, gpointer data)
{
  LiveFeed &feed = *static_cast<LiveFeed *> (data);
  feed.feeds.erase (std::remove (feed.feeds.begin (), feed.feeds.end (), message),
                    feed.feeds.end ());
  g_object_unref (message);
}

}  // namespace

void
open_feed (LiveFeed &feed, SoupServerMessage *message)
{
  if (static_cast<int> (feed.feeds.size ()) >= feed.max_feeds) {
    static const char kBusy[] = "too many live feeds open; close another console tab\n";
    soup_server_message_set_status (message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
    soup_server_message_set_response (message, "text/plain", SOUP_MEMORY_STATIC, kBusy,
                                      sizeof kBusy - 1);
    return;
  }
  SoupMessageHeaders *headers = soup_server_message_get_response_headers (message);
  soup_message_headers_set_encoding (headers, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type (headers, "text/event-stream", nullptr);
  soup_message_headers_replace (headers, "Cache-Control", "no-store");
  // What was sent is not kept: a feed may stay open for hours.
  soup_message_body_set_accumulate (soup_server_message_get_response_body (message), FALSE);
  soup_server_message_set_status (message, SOUP_STATUS_OK, nullptr);

  g_object_ref (message);
  g_signal_connect (message, "finished", G_CALLBACK (on_feed_finished), &feed);
  feed.feeds.push_back (message);
  if (!feed.poll_source) {
    // Nothing was read while no feed was open.
    feed.state = read_state_json (feed.bus);
    feed.timeline = read_timeline_json (feed.bus, feed.timeline_length);
  }
  send_event (message, "state", feed.state);
  send_event (message, "timeline", feed.timeline);
  feed.last_write_us = g_get_monotonic_time ();
  if (!feed.poll_source)
    feed.poll_source = g_timeout_add (feed.poll_ms, poll_stand_ins, &feed);
}

void
close_feeds (LiveFeed &feed)
{
  if (feed.poll_source) {
    g_source_remove (feed.poll_source);
    feed.poll_source = 0;
  }
  std::vector<SoupServerMessage *> open = feed.feeds;
  for (SoupServerMessage *message : open) {
    soup_message_body_complete (soup_server_message_get_response_body (message));
    soup_server_message_unpause (message);
  }
}

}  // namespace console
