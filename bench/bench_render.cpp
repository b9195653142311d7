// The 3D viewers' renderer against Mesa's CPU OpenGL renderer (llvmpipe, through OSMesa), both
// drawing the same mesh at 1280 x 720 in the same run: llvmpipe with fixed-function lighting
// (two lights) and sphere-map texturing, ours with its own shading and the environment map.
//
// For 100,000 and 1,000,000 triangles it prints the median frame time of each over frames
// turned 3 degrees apart, the time from a triangle soup (what a binary STL gives) to the first
// frame (normals made, acceleration structure built, frame drawn), and the bytes the scene holds
// per triangle. Targets: a frame at least 3x (100k) and 10x (1M) faster than llvmpipe, the first
// frame of 1M triangles within 1 s, at most 200 bytes a triangle.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KelModel.h"
#include "KelRenderApi.h"

namespace {

// An odd frame count gives the median a true middle value; at 3 degrees a step, 15 frames cover 45
// degrees.
constexpr int kWidth = 1280, kHeight = 720, kFrames = 15;
constexpr double kPi = 3.14159265358979;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
// Takes its argument by value, so the sort leaves the caller's list alone. With 15 values it picks
// index 7, the eighth smallest; an even count would give the upper of the middle two. The list
// must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A bumpy ball of about `triangles` triangles as a soup: three vertices of its own per triangle.
KelModel BumpyBall(std::size_t triangles) {
  // A grid of rings x segments quads holds 2 * rings * segments triangles, and segments is about
  // twice rings, hence the division by 4. For 1,000,000 this gives 500 rings and 1000 segments,
  // exactly the number asked; for 100,000 it gives 158 and 316, so 99,856 triangles. Fewer than 4
  // triangles would make rings zero and the next line divide by it.
  const int rings = static_cast<int>(std::sqrt(static_cast<double>(triangles) / 4.0));
  const int segments = static_cast<int>(triangles / (2 * static_cast<std::size_t>(rings)));
  // r runs from pole to pole and s once around. At the poles cos(7 * theta) is practically zero,
  // which takes the phi term out of the radius, so all segments meet in one point there. The
  // radius stays at or below 1.09.
  auto point = [&](int r, int s) {
    const double theta = kPi * r / rings - kPi / 2, phi = 2 * kPi * s / segments;
    const double radius = 1.0 + 0.06 * std::sin(9 * phi) * std::cos(7 * theta) + 0.03 * std::sin(23 * theta);
    return std::vector<float>{static_cast<float>(radius * std::cos(theta) * std::sin(phi)),
                              static_cast<float>(radius * std::sin(theta)),
                              static_cast<float>(radius * std::cos(theta) * std::cos(phi))};
  };
  KelModel model;
  model.parts.emplace_back();
  KelMeshPart& part = model.parts.back();
  // Each quad yields six vertices of three floats and six indices; reserving both up front avoids
  // regrowing arrays that reach 9,000,000 floats at the larger size.
  part.positions.reserve(static_cast<std::size_t>(rings) * segments * 18);
  part.indices.reserve(static_cast<std::size_t>(rings) * segments * 6);
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s)
      for (auto [dr, ds] : {std::pair{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}}) {
        // The corner order runs counterclockwise seen from outside, so the cross products taken
        // from these triangles later point outward.
        const std::vector<float> p = point(r + dr, s + ds);
        // The index must be taken before the position is appended: size / 3 is then the number of
        // the vertex about to be added.
        part.indices.push_back(static_cast<std::uint32_t>(part.positions.size() / 3));
        part.positions.insert(part.positions.end(), p.begin(), p.end());
      }
  return model;
}

// Puts the eye on a circle of radius 3.2 around the ball, at height zero, looking at the centre.
// At 3 degrees the eye is at about (0.167, 0, 3.196), and forward is the same direction negated at
// unit length. The environment is left for the caller to set.
KelRenderRequest Request(double degrees) {
  KelRenderRequest request;
  request.width = kWidth;
  request.height = kHeight;
  const double a = degrees * kPi / 180.0;
  request.view.eye[0] = static_cast<float>(3.2 * std::sin(a));
  request.view.eye[1] = 0.0f;
  request.view.eye[2] = static_cast<float>(3.2 * std::cos(a));
  request.view.forward[0] = static_cast<float>(-std::sin(a));
  request.view.forward[1] = 0.0f;
  request.view.forward[2] = static_cast<float>(-std::cos(a));
  request.view.fovY = 45.0f;
  return request;
}

// A 256 x 256 sphere map with something to reflect: a sky over a checkered floor.
std::vector<unsigned char> EnvironmentMap() {
  std::vector<unsigned char> map(256 * 256 * 3);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      unsigned char* p = &map[3 * (static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x))];
      const bool check = ((x / 16) + (y / 16)) % 2 != 0;
      // Rows above 128 get the gradient, the others squares of 16 pixels. The brightest gradient
      // values, at y = 255, are 175 and 183, so nothing wraps in a byte.
      p[0] = static_cast<unsigned char>(y > 128 ? 90 + y / 3 : (check ? 200 : 60));
      p[1] = static_cast<unsigned char>(y > 128 ? 120 + y / 4 : (check ? 190 : 60));
      p[2] = static_cast<unsigned char>(y > 128 ? 230 : (check ? 170 : 70));
    }
  return map;
}

// The soup as a binary STL file: 80 bytes of header, the count, 50 bytes a triangle.
bool WriteBinaryStl(const KelModel& model, const std::string& path) {
  const KelMeshPart& part = model.parts[0];
  const std::uint32_t count = static_cast<std::uint32_t>(part.indices.size() / 3);
  // Zero filling supplies the header, the normals and the attribute bytes, so just the count and
  // the corners need writing. For 1,000,000 triangles this is 50,000,084 bytes.
  std::vector<char> bytes(84 + 50 * static_cast<std::size_t>(count), 0);
  std::memcpy(bytes.data() + 80, &count, 4);
  for (std::uint32_t t = 0; t < count; ++t) {
    // Records are 50 bytes long, so the floats in them are not generally aligned and have to go in
    // through memcpy. The corners of triangle 1 start at 84 + 50 + 12 = 146, its third corner at
    // 170.
    char* at = bytes.data() + 84 + 50 * static_cast<std::size_t>(t) + 12;  // normal left zero
    for (int k = 0; k < 3; ++k) std::memcpy(at + 12 * k, &part.positions[3 * part.indices[3 * t + static_cast<std::uint32_t>(k)]], 12);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Open (the contained reader), build, first frame: what a person waits for after File > Open.
double OpenToFirstFrame(const std::string& path, const std::vector<unsigned char>& map, std::string& error) {
  const KelRenderApi* api = KelRenderGetApi();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const auto start = Clock::now();
  KelModel model;
  if (KelReadModelFile(path, model, error) < 0) return -1;
  KelRenderScene* scene = api->createScene(model, error);
  if (!scene) return -1;
  // Frees the parts before drawing, inside the timed span, so the frame is drawn from what the
  // scene itself holds.
  model = KelModel();
  KelRenderRequest request = Request(0);
  request.environment = {map.data(), 256, 256};
  api->render(scene, request, rgb.data());
  const double elapsed = Since(start);
  api->destroyScene(scene);
  return elapsed;
}

// Resident memory of the whole process as the kernel reports it. The number follows the six
// characters of "VmRSS:"; stol skips the blanks before it and stops at the unit. The result is 0
// if the line is not found.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Ours {
  double firstFrameMs = 0, frameMs = 0, bytesPerTriangle = 0, peakGrowthPerTriangle = 0;
  std::size_t triangles = 0;
};

Ours RunOurs(const KelModel& model, const std::vector<unsigned char>& map) {
  const KelRenderApi* api = KelRenderGetApi();
  // The vector writes zeros to its 2,764,800 bytes, so these pages are already resident before the
  // first memory reading and do not count as growth of the scene.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  Ours result;
  const long before = ResidentKiB();
  const auto start = Clock::now();
  std::string error;
  KelRenderScene* scene = api->createScene(model, error);
  if (!scene) {
    std::fprintf(stderr, "bench_render: %s\n", error.c_str());
    return result;
  }
  KelRenderRequest request = Request(0);
  request.environment = {map.data(), 256, 256};
  api->render(scene, request, rgb.data());
  result.firstFrameMs = Since(start);
  // Holds the growth in bytes for now and is divided once the triangle count is known. It is read
  // after the clock, so parsing the status file does not add to the first frame's time.
  result.peakGrowthPerTriangle = (ResidentKiB() - before) * 1024.0;
  result.triangles = api->getTriangleCount(*scene);
  result.bytesPerTriangle = static_cast<double>(api->getMemoryBytes(*scene)) / static_cast<double>(result.triangles);
  result.peakGrowthPerTriangle /= static_cast<double>(result.triangles);
  std::vector<double> times;
  // Starts at 1 because the view at 0 degrees was the first frame. Each request is built before
  // its timer starts, so the times cover the render call alone.
  for (int frame = 1; frame <= kFrames; ++frame) {
    KelRenderRequest turned = Request(3.0 * frame);
    turned.environment = request.environment;
    const auto t = Clock::now();
    api->render(scene, turned, rgb.data());
    times.push_back(Since(t));
  }
  result.frameMs = Median(times);
  api->destroyScene(scene);
  return result;
}

// llvmpipe: the same triangles with per-vertex normals (made the same way, so both shade the
// same smooth surface), in vertex buffers, two fixed-function lights and a sphere-mapped texture.
double RunLlvmpipe(const KelModel& model, const std::vector<unsigned char>& map, std::string& renderer) {
  OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (!context) return -1;
  std::vector<unsigned char> buffer(static_cast<std::size_t>(kWidth) * kHeight * 4);
  if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) return -1;
  // glGetString needs a current context, and the text is copied because it must outlast the
  // context.
  renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));

  // Smooth normals for the soup: the position's average face normal (the ball has no creases).
  const KelMeshPart& part = model.parts[0];
  std::vector<float> normals(part.positions.size(), 0.0f);
  {
    const KelRenderApi* api = KelRenderGetApi();
    (void)api;
    for (std::size_t t = 0; t < part.indices.size() / 3; ++t) {
      const float* a = &part.positions[3 * part.indices[3 * t]];
      const float* b = &part.positions[3 * part.indices[3 * t + 1]];
      const float* c = &part.positions[3 * part.indices[3 * t + 2]];
      // The cross product of two edges, whose length is twice the triangle's area. It is stored
      // unscaled, which is why GL_NORMALIZE is switched on below.
      const float n[3] = {(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                          (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                          (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])};
      for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 3; ++v) normals[3 * part.indices[3 * t + static_cast<std::size_t>(k)] + static_cast<std::size_t>(v)] = n[v];
    }
  }
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(part.positions.size() * sizeof(float)), part.positions.data(), GL_STATIC_DRAW);
  // With a buffer bound, the null pointer means offset 0 in it. The call records the buffer bound
  // at that moment, so each bind must come before its pointer call.
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(normals.size() * sizeof(float)), normals.data(), GL_STATIC_DRAW);
  glNormalPointer(GL_FLOAT, 0, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(part.indices.size() * sizeof(std::uint32_t)), part.indices.data(),
               GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);

  glEnable(GL_DEPTH_TEST);
  glEnable(GL_NORMALIZE);
  glEnable(GL_LIGHTING);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) glEnable(light);
  const GLfloat head[4] = {0, 0, 1, 0}, key[4] = {0.35f, 1, 1, 0}, strength[4] = {0.6f, 0.6f, 0.6f, 1};
  // GL transforms a light position by the modelview matrix in force at this call. That is still
  // the identity here, so both lights stay fixed to the eye while the ball turns. A fourth
  // component of 0 makes them directional.
  glLightfv(GL_LIGHT0, GL_POSITION, head);
  glLightfv(GL_LIGHT1, GL_POSITION, key);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, strength);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, strength);
  glLightfv(GL_LIGHT0, GL_SPECULAR, strength);
  glLightfv(GL_LIGHT1, GL_SPECULAR, strength);
  const GLfloat grey[4] = {0.6f, 0.6f, 0.62f, 1}, white[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 82.0f);

  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter expects mipmaps. Just level 0 is uploaded, so without this line
  // the texture would be incomplete and not applied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // A row is 768 bytes, a multiple of GL's default row alignment of 4, so tightly packed rows are
  // read correctly.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, map.data());
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_2D);

  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The half angle of a 45 degree field of view is 45 * pi / 360, giving top = 0.207 and right =
  // 0.368, the same field as in Request. The ball spans depths of about 2.1 to 4.3, well inside
  // near and far.
  const double near = 0.5, far = 10.0, top = near * std::tan(45.0 * kPi / 360.0), right = top * kWidth / kHeight;
  glFrustum(-right, right, -top, top, near, far);
  std::vector<double> times;
  for (int frame = 0; frame <= kFrames; ++frame) {
    const auto t = Clock::now();
    glClearColor(0.4f, 0.45f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0, 0, -3.2);
    // Turning the ball by -3 degrees a frame shows the same view as moving the eye by +3 degrees,
    // as Request does, so both renderers draw matching frames.
    glRotated(-3.0 * frame, 0, 1, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.indices.size()), GL_UNSIGNED_INT, nullptr);
    // Waits until the picture is complete; without it the timer could stop while drawing is still
    // under way.
    glFinish();
    if (frame > 0) times.push_back(Since(t));  // the first frame sets the pipeline up
  }
  // The GL objects are deleted while their context is still current, before it is destroyed.
  glDeleteTextures(1, &texture);
  glDeleteBuffers(3, buffers);
  OSMesaDestroyContext(context);
  return Median(times);
}

}  // namespace

int main() {
  const std::vector<unsigned char> map = EnvironmentMap();
  std::printf("renderer bench: %d x %d, median of %d frames turned 3 degrees apart\n", kWidth, kHeight, kFrames);
  bool met = true;
  for (std::size_t triangles : {std::size_t{100000}, std::size_t{1000000}}) {
    const KelModel model = BumpyBall(triangles);
    const Ours ours = RunOurs(model, map);
    std::string renderer;
    const double theirs = RunLlvmpipe(model, map, renderer);
    const double speedup = theirs / ours.frameMs;
    const double wanted = triangles >= 1000000 ? 10.0 : 3.0;
    std::printf("%zu triangles:\n", ours.triangles);
    std::printf("  ours: frame %.2f ms; soup to first frame %.1f ms; scene %.1f bytes/triangle (resident growth %.1f)\n",
                ours.frameMs, ours.firstFrameMs, ours.bytesPerTriangle, ours.peakGrowthPerTriangle);
    std::printf("  %s: frame %.2f ms\n", renderer.c_str(), theirs);
    std::printf("  speed-up %.1fx (target %.0fx)%s\n", speedup, wanted, speedup >= wanted ? "" : "  NOT MET");
    // The speed and memory targets count at both sizes, the opening time just at the larger one.
    // One miss makes the exit status 1.
    met = met && speedup >= wanted && ours.bytesPerTriangle <= 200.0;
    if (triangles >= 1000000) {
      // The process id in the name keeps benches running at the same time from overwriting each
      // other's file.
      const std::string stl = (std::filesystem::temp_directory_path() / ("kel-bench-" + std::to_string(getpid()) + ".stl")).string();
      std::string error;
      const double open = WriteBinaryStl(model, stl) ? OpenToFirstFrame(stl, map, error) : -1;
      std::filesystem::remove(stl);
      if (open < 0) std::fprintf(stderr, "bench_render: %s\n", error.c_str());
      std::printf("  binary STL (%zu MB) opened, built and drawn: %.1f ms (target 1000 ms)%s\n",
                  (84 + 50 * triangles) >> 20, open, open >= 0 && open <= 1000.0 ? "" : "  NOT MET");
      std::printf("  memory %.1f bytes/triangle (target 200)%s\n", ours.bytesPerTriangle,
                  ours.bytesPerTriangle <= 200.0 ? "" : "  NOT MET");
      met = met && open >= 0 && open <= 1000.0;
    }
  }
  return met ? 0 : 1;
}
