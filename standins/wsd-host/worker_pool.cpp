/* The worker threads and their queue. */
#include "worker_pool.h"

namespace wsd {

// Starts the threads, which share one mutex-guarded queue and sleep on changed_ until a job or the
// stop flag arrives.
WorkerPool::WorkerPool (int threads)
{
  for (int i = 0; i < threads; i++)
    threads_.emplace_back (&WorkerPool::run, this);
}

WorkerPool::~WorkerPool ()
{
  {
    std::lock_guard<std::mutex> lock (mutex_);
    // Set under the mutex so a worker about to sleep cannot miss the wake-up.
    stopping_ = true;
  }
  changed_.notify_all ();
  for (std::thread &thread : threads_)
    thread.join ();
}

void
WorkerPool::submit (std::function<void ()> job)
{
  {
    std::lock_guard<std::mutex> lock (mutex_);
    jobs_.push_back (std::move (job));
  }
  changed_.notify_one ();
}

void
WorkerPool::run ()
{
  for (;;) {
    std::function<void ()> job;
    {
      std::unique_lock<std::mutex> lock (mutex_);
      changed_.wait (lock, [this] { return stopping_ || !jobs_.empty (); });
      // Stopping alone does not end a worker; the queue must be empty too.
      if (jobs_.empty ())
        return;
      job = std::move (jobs_.front ());
      jobs_.pop_front ();
    }
    job ();
  }
}

}  // namespace wsd
