/* The console's live feed (live_feed.h). */
#include "live_feed.h"

#include <algorithm>

#include "camera_view.h"
#include "console_answer.h"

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

// A feed's reader sends nothing after its request: input, a hang-up or an
// error on the socket mean it has gone (a closed tab), which a server
// writing only now and then would otherwise notice late.
bool
reader_gone (SoupServerMessage *message)
{
  GSocket *socket = soup_server_message_get_socket (message);
  return !socket || g_socket_condition_check (socket, static_cast<GIOCondition> (
                                                          G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0;
}

void
end_feed (SoupServerMessage *message)
{
  soup_message_body_complete (soup_server_message_get_response_body (message));
  soup_server_message_unpause (message);
}

// Ends the feeds whose readers have gone; their places are free at once.
void
drop_gone_feeds (LiveFeed &feed)
{
  auto gone = std::stable_partition (feed.feeds.begin (), feed.feeds.end (),
                                     [] (const OpenFeed &f) { return !reader_gone (f.message); });
  std::vector<OpenFeed> ending (gone, feed.feeds.end ());
  feed.feeds.erase (gone, feed.feeds.end ());
  for (const OpenFeed &open : ending)
    end_feed (open.message);
}

// Reads the stand-ins and sends what changed to every feed, and all of it
// to `newcomer` (a feed just opened) if there is one.
void
publish (LiveFeed &feed, SoupServerMessage *newcomer)
{
  GDBusConnection *bus = kept_bus (*feed.keeper);
  // The timeline first: its read of the camera's record tells the backend.
  std::string timeline = read_timeline_json (bus, feed.timeline_length, *feed.backend);
  std::string state = read_state_json (bus, *feed.backend);
  bool state_changed = state != feed.state;
  bool timeline_changed = timeline != feed.timeline;
  feed.state = state;
  feed.timeline = timeline;
  bool wrote = false;
  for (const OpenFeed &open : feed.feeds) {
    SoupServerMessage *message = open.message;
    bool all = message == newcomer;
    if (all || state_changed)
      send_event (message, "state", state);
    if (all || timeline_changed)
      send_event (message, "timeline", timeline);
    wrote |= all || state_changed || timeline_changed;
  }
  gint64 now = g_get_monotonic_time ();
  if (wrote) {
    feed.last_write_us = now;
  } else if (now - feed.last_write_us > kKeepAliveUs) {
    for (const OpenFeed &open : feed.feeds)
      send_comment (open.message);
    feed.last_write_us = now;
  }
}

gboolean
poll_stand_ins (gpointer data)
{
  LiveFeed &feed = *static_cast<LiveFeed *> (data);
  drop_gone_feeds (feed);
  if (feed.feeds.empty ()) {
    feed.poll_source = 0;
    return G_SOURCE_REMOVE;
  }
  publish (feed, nullptr);
  return G_SOURCE_CONTINUE;
}

void
on_feed_finished (SoupServerMessage *message, gpointer data)
{
  LiveFeed &feed = *static_cast<LiveFeed *> (data);
  feed.feeds.erase (std::remove_if (feed.feeds.begin (), feed.feeds.end (),
                                    [message] (const OpenFeed &f) { return f.message == message; }),
                    feed.feeds.end ());
  g_object_unref (message);
}

}  // namespace

void
open_feed (LiveFeed &feed, SoupServerMessage *message, const std::string &user)
{
  drop_gone_feeds (feed);
  int users_own = static_cast<int> (std::count_if (
      feed.feeds.begin (), feed.feeds.end (), [&user] (const OpenFeed &f) { return f.user == user; }));
  if (users_own >= feed.max_feeds_per_user) {
    g_autofree char *text = g_strdup_printf (
        "%s has %d live feeds open already, as many as one user may; close another console tab",
        user.c_str (), users_own);
    send_answer (message, error_answer (429, text));
    return;
  }
  if (static_cast<int> (feed.feeds.size ()) >= feed.max_feeds) {
    send_answer (message, error_answer (SOUP_STATUS_SERVICE_UNAVAILABLE,
                                        "too many live feeds open; close another console tab"));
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
  feed.feeds.push_back ({message, user});
  publish (feed, message);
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
  std::vector<OpenFeed> open;
  open.swap (feed.feeds);
  for (const OpenFeed &each : open)
    end_feed (each.message);
}

}  // namespace console
