// The renderer's worker threads.
#include "KelRenderWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Worker threads kept between frames: starting a dozen threads costs about as much as drawing a
// small frame. A frame's work runs on `count` threads, the caller's included.
class WorkerPool {
 public:
  static WorkerPool& Shared() {
    static WorkerPool pool;
    return pool;
  }
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Run(int count, const std::function<void()>& work) {
    std::lock_guard<std::mutex> one(running_);  // one frame at a time
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A new thread has seen the frames before this one, whenever it gets to run.
      const std::uint64_t before = generation_;
      while (static_cast<int>(threads_.size()) < count - 1) threads_.emplace_back([this, before] { Serve(before); });
      job_ = &work;
      slots_ = pending_ = count - 1;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  WorkerPool() = default;
  void Serve(std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || (generation_ != seen && slots_ > 0); });
      if (stop_) return;
      seen = generation_;
      --slots_;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::mutex running_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void()>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  int slots_ = 0;
  int pending_ = 0;
  bool stop_ = false;
};

}  // namespace

void KelRunOnWorkers(int count, const std::function<void()>& work) { WorkerPool::Shared().Run(std::max(count, 1), work); }

void KelParallelFor(std::size_t count, std::size_t piece, const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  piece = std::max<std::size_t>(piece, 1);
  const std::size_t pieces = (count + piece - 1) / piece;
  const int threads = static_cast<int>(std::min<std::size_t>(pieces, std::max(1u, std::thread::hardware_concurrency())));
  std::atomic<std::size_t> next{0};
  KelRunOnWorkers(threads, [&] {
    for (std::size_t p; (p = next.fetch_add(1)) < pieces;) body(p * piece, std::min(count, (p + 1) * piece));
  });
}
