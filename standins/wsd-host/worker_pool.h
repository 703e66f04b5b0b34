/* A fixed pool of worker threads running submitted jobs in order of
 * submission. The connection loop gives it only complete requests, so a
 * job never waits on a client. */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wsd {

class WorkerPool {
 public:
  explicit WorkerPool (int threads);
  // Runs every job still queued, then joins the threads.
  ~WorkerPool ();
  WorkerPool (const WorkerPool &) = delete;
  WorkerPool &operator= (const WorkerPool &) = delete;

  void submit (std::function<void ()> job);

 private:
  void run ();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void ()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace wsd
