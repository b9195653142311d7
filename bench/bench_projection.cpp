// Sphere-map projection: the fast path against the plain per-pixel reference, and the preview
// after one wall's picture changed. Peak heap use of one 2048 map is counted by the allocator
// hooks below and reported as counters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "environment/KelSphereMapProjection.h"
#include "environment/ProjectionReference.h"

// ---- Heap accounting: every operator new of the process -------------------------------------

namespace {
std::atomic<long long> g_heapBytes{0};
std::atomic<long long> g_heapPeak{0};

void* Counted(void* p) {
  if (p != nullptr) {
    long long now = g_heapBytes.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                    static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void Uncounted(void* p) {
  if (p == nullptr) return;
  g_heapBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

void* Allocate(std::size_t bytes, std::size_t alignment) {
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(bytes == 0 ? 1 : bytes);
  } else if (posix_memalign(&p, alignment, bytes == 0 ? 1 : bytes) != 0) {
    p = nullptr;
  }
  return Counted(p);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = Allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }

// ---- A room of six pictures of unequal sizes ------------------------------------------------

namespace {

// Six pictures; `changing` names a wall (1..6) that gets a second picture of the same size.
class BenchRoom {
 public:
  BenchRoom(const std::array<std::array<int, 2>, 6>& sizes, int changing) : changing_(changing) {
    for (int i = 0; i < 6; ++i) {
      const int w = sizes[static_cast<std::size_t>(i)][0];
      const int h = sizes[static_cast<std::size_t>(i)][1];
      std::vector<unsigned char>& bytes = pixels_[static_cast<std::size_t>(i)];
      bytes.resize(static_cast<std::size_t>(w) * h * 3);
      for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<unsigned char>(((k + 1) * 2654435761u) >> 24);
      }
      walls_[static_cast<std::size_t>(i)] = KelWallPicture{w, h, 3, bytes.data()};
    }
    other_ = pixels_[static_cast<std::size_t>(changing_ - 1)];
    for (unsigned char& b : other_) b = static_cast<unsigned char>(255 - b);
  }
  const KelWallPicture* walls() const { return walls_.data(); }
  // The user picks the other picture for the changing wall.
  void ChangePicture() {
    const std::size_t i = static_cast<std::size_t>(changing_ - 1);
    pixels_[i].swap(other_);
    walls_[i].pixels = pixels_[i].data();
  }

 private:
  int changing_;
  std::array<std::vector<unsigned char>, 6> pixels_;
  std::array<KelWallPicture, 6> walls_{};
  std::vector<unsigned char> other_;
};

// Large pictures of unequal sizes, for the full-size map.
BenchRoom& Room() {
  static BenchRoom room({{{512, 512}, {512, 384}, {640, 480}, {640, 480}, {512, 512}, {800, 600}}},
                        5);
  return room;
}

// The dialog's room: the 200 x 200 default pictures, and a 640 x 480 photograph on the back
// wall (the back wall is not part of the room box, so the plan stays valid).
BenchRoom& PreviewRoom() {
  static BenchRoom room({{{200, 200}, {200, 200}, {200, 200}, {200, 200}, {200, 200}, {640, 480}}},
                        6);
  return room;
}

int AllThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

void ReportPeak(benchmark::State& state, long long before) {
  state.counters["peak_heap_MiB"] =
      static_cast<double>(g_heapPeak.load() - before) / (1024.0 * 1024.0);
}

// ---- 2048 x 2048 with nothing cached -----------------------------------------------------------

void BM_Reference2048(benchmark::State& state) {
  BenchRoom& room = Room();
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> map(KelReferenceProjectSphereMap(2048, room.walls()));
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK(BM_Reference2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fast2048(benchmark::State& state) {
  BenchRoom& room = Room();
  KelSphereMapOptions options;
  options.threads =
      static_cast<int>(state.range(0)) == 0 ? AllThreads() : static_cast<int>(state.range(0));
  g_heapPeak.store(g_heapBytes.load());
  const long long before = g_heapBytes.load();
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> map(KelProjectSphereMap(2048, room.walls(), nullptr, options));
    benchmark::DoNotOptimize(map.get());
  }
  ReportPeak(state, before);
  state.counters["threads_used"] = options.threads;
}
// 1: one core; 0: one thread per hardware thread.
BENCHMARK(BM_Fast2048)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// As in a real run: every map goes into memory the process has never touched. The allocator is
// told to give each large buffer fresh pages (a buffer freed above its mapping threshold would
// otherwise come back warm from the heap).
void BM_Fast2048FreshBuffer(benchmark::State& state) {
  BenchRoom& room = Room();
  KelSphereMapOptions options;
  options.threads = AllThreads();
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> map(KelProjectSphereMap(2048, room.walls(), nullptr, options));
    benchmark::DoNotOptimize(map.get());
  }
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  state.counters["threads_used"] = options.threads;
}
BENCHMARK(BM_Fast2048FreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Antialiased on request: 4 x 4 rays a pixel, bilinear sampling, all threads (second argument
// 0) or one (1: the work itself, less disturbed by a loaded machine).
void BM_Antialiased2048(benchmark::State& state) {
  BenchRoom& room = Room();
  KelSphereMapOptions options;
  options.threads = state.range(1) == 1 ? 1 : AllThreads();
  options.samples = static_cast<int>(state.range(0));
  options.filter = KelSphereMapFilter::Bilinear;
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> map(KelProjectSphereMap(2048, room.walls(), nullptr, options));
    benchmark::DoNotOptimize(map.get());
  }
  state.counters["threads_used"] = options.threads;
}
BENCHMARK(BM_Antialiased2048)->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The portable kernel (no vector unit), one core, for comparison.
void BM_Portable2048(benchmark::State& state) {
  BenchRoom& room = Room();
  KelSphereMapOptions options;
  options.threads = 1;
  options.useVectorUnit = false;
  for (auto _ : state) {
    std::unique_ptr<unsigned char[]> map(KelProjectSphereMap(2048, room.walls(), nullptr, options));
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK(BM_Portable2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The dialog's 200 x 200 preview ----------------------------------------------------------

// First preview of a room: the plan is traced, then sampled.
void BM_Preview200Cold(benchmark::State& state) {
  BenchRoom& room = PreviewRoom();
  KelSphereMapPlanCache cache;
  for (auto _ : state) {
    cache.Clear();
    std::unique_ptr<unsigned char[]> map(KelProjectSphereMap(200, room.walls(), &cache, {}));
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK(BM_Preview200Cold)->Unit(benchmark::kMicrosecond)->UseRealTime();

// After one wall's picture changed: the plan of (200, box) is cached, only sampling runs.
void PreviewAfterWallChange(benchmark::State& state, BenchRoom& room) {
  KelSphereMapPlanCache cache;
  KelSphereMapOptions options;
  options.threads = static_cast<int>(state.range(0));
  std::unique_ptr<unsigned char[]> warm(KelProjectSphereMap(200, room.walls(), &cache, options));
  for (auto _ : state) {
    room.ChangePicture();  // two pointer swaps
    std::unique_ptr<unsigned char[]> map(KelProjectSphereMap(200, room.walls(), &cache, options));
    benchmark::DoNotOptimize(map.get());
  }
  state.counters["plan_KiB"] = static_cast<double>(cache.MemoryBytes()) / 1024.0;
}

void BM_Preview200AfterWallChange(benchmark::State& state) {
  PreviewAfterWallChange(state, PreviewRoom());
}
// 0: the default (all threads); 1: the calling thread only.
BENCHMARK(BM_Preview200AfterWallChange)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The same with six large pictures (the front one changing), whose pixels no longer fit the
// processor's nearer caches.
void BM_Preview200AfterWallChangeLargePictures(benchmark::State& state) {
  PreviewAfterWallChange(state, Room());
}
BENCHMARK(BM_Preview200AfterWallChangeLargePictures)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
