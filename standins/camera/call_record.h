/* The record of what the stand-in's services received, kept for the control
 * interface's GetCalls. Filled from GDBus worker threads (message filters),
 * read from the main thread: every member locks. */
#pragma once

#include <gio/gio.h>
#include <stdint.h>

#include <deque>
#include <mutex>
#include <string>

struct RecordedCall {
  int64_t time_ns = 0;  // CLOCK_MONOTONIC at arrival
  std::string service;
  std::string sender;
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  std::string signature;
  GVariant *args = nullptr;  // owned; a tuple
  std::string args_text;
  bool housekeeping = false;
  std::string reply;
  uint32_t serial = 0;  // the caller's serial, to pair the reply
};

class CallRecord {
 public:
  ~CallRecord();
  // Takes the call's arguments from the message. Returns a one-line summary.
  std::string add(const std::string &service, GDBusMessage *call, bool housekeeping);
  // Pairs an outgoing reply or error with the recorded call it answers.
  void note_reply(GDBusMessage *reply);
  GVariant *to_variant();  // floating, of type a(xsssssssavsbs)
  void clear();

 private:
  static constexpr size_t kLimit = 20000;  // oldest entries go first
  std::mutex lock_;
  std::deque<RecordedCall> calls_;
};

int64_t monotonic_ns();
