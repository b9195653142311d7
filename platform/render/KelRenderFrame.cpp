// Camera rays, tiles over threads, and the pixels' bytes.
#include "KelRenderFrame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "KelRenderShading.h"
#include "KelRenderWorkers.h"

namespace {

// Turns a request into pixels. KelRenderFrame builds one Camera and one shader, and without a
// scene fills each row with the background. Otherwise worker threads draw tile numbers from a
// shared atomic counter, and Job cuts each tile into 4 x 4 pixel squares, cast as Embree packets
// or as single rays depending on the scene's packet width. Hits are shaded, misses take the
// background, and Put stores the bytes. The threads share the picture buffer without a lock
// because each pixel belongs to exactly one tile.
constexpr int kTile = 16;

KelRenderVec Vec(const float v[3]) { return {v[0], v[1], v[2]}; }
KelRenderVec Cross(const KelRenderVec& a, const KelRenderVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
KelRenderVec Unit(const KelRenderVec& a) {
  const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  // Written as a negation so that a NaN length also returns the input instead of being divided by.
  if (!(length > 0.0f)) return a;
  const float inverse = 1.0f / length;
  return KelRenderVec{a.x * inverse, a.y * inverse, a.z * inverse};
}

unsigned char Byte(float value) {
  value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  return static_cast<unsigned char>(value * 255.0f + 0.5f);
}

// Rays of one picture.
struct Camera {
  KelRenderVec eye, right, up, forward;
  float halfWidth, halfHeight;  // of the image plane at distance 1, or of the parallel view
  float stepX, stepY;           // the same per pixel
  bool parallel;
  int width, height;

  explicit Camera(const KelRenderRequest& request)
      : eye(Vec(request.view.eye)),
        up(Unit(Vec(request.view.up))),
        forward(Unit(Vec(request.view.forward))),
        parallel(request.view.orthographic != 0),
        width(request.width),
        height(request.height) {
    // The cross product needs the given up vector, so right comes first; up is then rebuilt at
    // right angles to both, which absorbs a slightly tilted input. Forward (0, 0, -1) with up (0,
    // 1, 0) gives right (1, 0, 0).
    right = Unit(Cross(forward, up));
    up = Cross(right, forward);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    halfHeight = parallel ? request.view.orthoHeight * 0.5f
                          : std::tan(request.view.fovY * 0.5f * 3.14159265358979f / 180.0f);
    halfWidth = halfHeight * aspect;
    stepX = 2.0f * halfWidth / static_cast<float>(width);
    stepY = 2.0f * halfHeight / static_cast<float>(height);
  }

  void Ray(int x, int y, KelRenderVec& origin, KelRenderVec& direction) const {
    // The half aims at the pixel's centre: 4 pixels over a half width of 1 have a step of 0.5 and
    // land at -0.75, -0.25, 0.25 and 0.75. Row 0 gets the lowest sy, matching the bottom-up
    // buffer.
    const float sx = (static_cast<float>(x) + 0.5f) * stepX - halfWidth;
    const float sy = (static_cast<float>(y) + 0.5f) * stepY - halfHeight;
    if (parallel) {
      origin = {eye.x + sx * right.x + sy * up.x, eye.y + sx * right.y + sy * up.y, eye.z + sx * right.z + sy * up.z};
      direction = forward;
    } else {
      origin = eye;
      direction = Unit({forward.x + sx * right.x + sy * up.x, forward.y + sx * right.y + sy * up.y,
                        forward.z + sx * right.z + sy * up.z});
    }
  }
};

// Embree's packet types by width.
template <int N>
struct Packet;
// Block picks its ray type and Embree call through these specialisations at compile time; a width
// without one does not compile.
template <>
struct Packet<16> {
  using Type = RTCRayHit16;
  static void Intersect(const int* valid, RTCScene scene, RTCIntersectContext* context, Type* rays) {
    rtcIntersect16(valid, scene, context, rays);
  }
};
template <>
struct Packet<8> {
  using Type = RTCRayHit8;
  static void Intersect(const int* valid, RTCScene scene, RTCIntersectContext* context, Type* rays) {
    rtcIntersect8(valid, scene, context, rays);
  }
};
template <>
struct Packet<4> {
  using Type = RTCRayHit4;
  static void Intersect(const int* valid, RTCScene scene, RTCIntersectContext* context, Type* rays) {
    rtcIntersect4(valid, scene, context, rays);
  }
};

struct Job {
  const KelRenderScene& scene;
  const Camera& camera;
  const KelRenderShader& shader;
  unsigned char* rgb;

  void Put(int x, int y, const KelRenderVec& color) const {
    // Widened before multiplying, since the byte offset in a large picture can exceed an int.
    unsigned char* p = rgb + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(camera.width) + static_cast<std::size_t>(x));
    p[0] = Byte(color.x);
    p[1] = Byte(color.y);
    p[2] = Byte(color.z);
  }

  // A block of N rays, `columns` wide, starting at pixel (x0, y0).
  template <int N>
  void Block(int x0, int y0, int columns) const {
    alignas(64) typename Packet<N>::Type rays;
    alignas(64) int valid[N];
    KelRenderVec directions[N];
    for (int i = 0; i < N; ++i) {
      const int x = x0 + i % columns, y = y0 + i / columns;
      // Embree traces lanes marked -1 and skips those marked 0. In a picture 318 wide, the block
      // at x = 316 switches off its columns 318 and 319.
      valid[i] = x < camera.width && y < camera.height ? -1 : 0;
      KelRenderVec origin{0, 0, 0}, direction{0, 0, -1};
      if (valid[i]) camera.Ray(x, y, origin, direction);
      directions[i] = direction;
      rays.ray.org_x[i] = origin.x;
      rays.ray.org_y[i] = origin.y;
      rays.ray.org_z[i] = origin.z;
      rays.ray.dir_x[i] = direction.x;
      rays.ray.dir_y[i] = direction.y;
      rays.ray.dir_z[i] = direction.z;
      rays.ray.tnear[i] = 0.0f;
      rays.ray.tfar[i] = std::numeric_limits<float>::infinity();
      rays.ray.time[i] = 0.0f;
      rays.ray.mask[i] = ~0u;
      rays.ray.id[i] = static_cast<unsigned>(i);
      rays.ray.flags[i] = 0;
      // Embree leaves geomID untouched on a miss, so the test after the cast relies on this value
      // being set beforehand.
      rays.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
      rays.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
    }
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // Must follow the init call, which resets the flags. Neighbouring camera rays run nearly
    // alike, which is what this hint tells Embree.
    context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    Packet<N>::Intersect(valid, scene.scene, &context, &rays);
    for (int i = 0; i < N; ++i) {
      // A lane outside the picture has no pixel; writing it would land in the next row or past the
      // buffer.
      if (!valid[i]) continue;
      const int x = x0 + i % columns, y = y0 + i / columns;
      if (rays.hit.geomID[i] == RTC_INVALID_GEOMETRY_ID)
        Put(x, y, shader.Background(y));
      else
        Put(x, y, shader.Shade(scene, rays.hit.geomID[i], rays.hit.primID[i], rays.hit.u[i], rays.hit.v[i], directions[i]));
    }
  }

  void Single(int x, int y) const {
    RTCRayHit hit;
    KelRenderVec origin, direction;
    camera.Ray(x, y, origin, direction);
    hit.ray = {origin.x, origin.y, origin.z, 0.0f, direction.x, direction.y, direction.z, 0.0f,
               std::numeric_limits<float>::infinity(), ~0u, 0u, 0u};
    hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene.scene, &context, &hit);
    if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
      Put(x, y, shader.Background(y));
    else
      Put(x, y, shader.Shade(scene, hit.hit.geomID, hit.hit.primID, hit.hit.u, hit.hit.v, direction));
  }

  void Tile(int x0, int y0) const {
    // Steps of 4 fit because kTile is a multiple of 4; otherwise blocks would reach into the
    // neighbouring tile and two threads could write the same pixel.
    for (int y = y0; y < y0 + kTile && y < camera.height; y += 4)
      for (int x = x0; x < x0 + kTile && x < camera.width; x += 4) switch (scene.packetWidth) {
          case 16: Block<16>(x, y, 4); break;
          case 8: Block<8>(x, y, 4), Block<8>(x, y + 2, 4); break;
          case 4:
            for (int k = 0; k < 4; ++k) Block<4>(x, y + k, 4);
            break;
          default:
            // Single has no lane mask, so the picture's edges are checked here.
            for (int yy = y; yy < y + 4 && yy < camera.height; ++yy)
              for (int xx = x; xx < x + 4 && xx < camera.width; ++xx) Single(xx, yy);
        }
  }
};

}  // namespace

void KelRenderFrame(const KelRenderScene* scene, const KelRenderRequest& request, unsigned char* rgb) {
  // Also guards the divisions in Camera and keeps tiles at 1 or more, as the clamp below needs.
  if (request.width < 1 || request.height < 1) return;
  const Camera camera(request);
  const KelRenderShader shader(request, camera.right, camera.up, camera.forward);
  if (!scene) {
    for (int y = 0; y < request.height; ++y) {
      const KelRenderVec color = shader.Background(y);
      for (int x = 0; x < request.width; ++x) {
        unsigned char* p = rgb + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(request.width) + static_cast<std::size_t>(x));
        p[0] = Byte(color.x), p[1] = Byte(color.y), p[2] = Byte(color.z);
      }
    }
    return;
  }
  const Job job{*scene, camera, shader, rgb};

  const int columns = (request.width + kTile - 1) / kTile, rows = (request.height + kTile - 1) / kTile;
  const int tiles = columns * rows;
  // hardware_concurrency may return 0 when the count is unknown; the clamp raises that to 1.
  int threads = request.threads > 0 ? request.threads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, tiles);
  std::atomic<int> next{0};
  // Captures locals by reference, so no worker may still be running it when this function returns.
  const std::function<void()> work = [&] {
    // fetch_add gives each tile to one thread only. With 20 columns, tile 45 is column 5 of row 2
    // and starts at pixel (80, 32).
    for (int tile; (tile = next.fetch_add(1)) < tiles;) job.Tile(tile % columns * kTile, tile / columns * kTile);
  };
  KelRunOnWorkers(threads, work);
}
