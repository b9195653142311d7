// What reading a model in the contained reader process costs against reading it with the
// importer library in this process: a 1,000,000-triangle binary STL, made here, read both ways
// into the same parts (in process: import, lay out the parts, release the scene; contained:
// KelReadModelFile, which starts the reader, waits for it and checks and unpacks its answer).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "KelFiles.h"
#include "KelModel.h"
#include "KelModelScene.h"

namespace {

constexpr std::uint32_t kTriangles = 1000000;

// A wavy sheet of 500 × 1000 quads, two triangles each, as binary STL: 80-byte header, count,
// then per triangle a normal, three corners and a 2-byte attribute.
std::string MakeStl() {
  const std::string path = std::string(KelGetTempDirectory()) + "kel-bench-model-" + std::to_string(getpid()) + ".stl";
  std::ofstream out(path, std::ios::binary);
  char header[80] = "kelmat benchmark sheet";
  out.write(header, sizeof header);
  out.write(reinterpret_cast<const char*>(&kTriangles), 4);
  const int columns = 500, rows = 1000;
  auto height = [](float x, float y) { return 0.1f * std::sin(x * 0.05f) * std::cos(y * 0.03f); };
  std::vector<char> record(50, 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const float x0 = static_cast<float>(c), x1 = x0 + 1, y0 = static_cast<float>(r), y1 = y0 + 1;
      const float quad[2][9] = {{x0, y0, height(x0, y0), x1, y0, height(x1, y0), x1, y1, height(x1, y1)},
                                {x0, y0, height(x0, y0), x1, y1, height(x1, y1), x0, y1, height(x0, y1)}};
      for (const auto& corners : quad) {
        const float normal[3] = {0, 0, 1};
        std::memcpy(record.data(), normal, 12);
        std::memcpy(record.data() + 12, corners, 36);
        out.write(record.data(), 50);
      }
    }
  return path;
}

const std::string& Stl() {
  static const std::string path = MakeStl();
  return path;
}

// Reading in this process, into the parts the renderer gets.
bool ReadInProcess(const std::string& path, KelModel& model) {
  Assimp::Importer importer;
  KelKeepModelImporters(importer);
  const aiScene* scene = importer.ReadFile(path, KelModelImportSteps());
  if (!scene) return false;
  std::string reason;
  model = KelModel{};
  for (const KelScenePart& source : KelCollectParts(*scene, KelFormatHasMaterialColors(path), reason)) {
    KelMeshPart part;
    const std::size_t vertices = source.mesh->mNumVertices;
    part.positions.resize(3 * vertices);
    KelPartPositions(source, 0, vertices, part.positions.data());
    if (source.hasNormals) {
      part.normals.resize(3 * vertices);
      KelPartNormals(source, 0, vertices, part.normals.data());
    }
    if (source.hasColors) {
      part.colors.resize(3 * vertices);
      KelPartColors(source, 0, vertices, part.colors.data());
    }
    part.indices.resize(3 * std::size_t(source.triangleCount));
    if (source.sequential) std::iota(part.indices.begin(), part.indices.end(), 0u);
    else KelPartTriangles(source, 0, source.mesh->mNumFaces, part.indices.data());
    part.hasMaterialColor = source.hasMaterialColor;
    std::copy(source.materialColor, source.materialColor + 3, part.materialColor);
    model.parts.push_back(std::move(part));
  }
  return reason.empty();
}

std::size_t Triangles(const KelModel& model) {
  std::size_t triangles = 0;
  for (const KelMeshPart& part : model.parts) triangles += part.indices.size() / 3;
  return triangles;
}

void BM_ReadInProcess(benchmark::State& state) {
  for (auto _ : state) {
    KelModel model;
    if (!ReadInProcess(Stl(), model) || Triangles(model) != kTriangles) state.SkipWithError("in-process read failed");
    benchmark::DoNotOptimize(model.parts.data());
  }
}

void BM_ReadContained(benchmark::State& state) {
  for (auto _ : state) {
    KelModel model;
    std::string error;
    if (KelReadModelFile(Stl(), model, error) != 0 || Triangles(model) != kTriangles) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(model.parts.data());
  }
}

BENCHMARK(BM_ReadInProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadContained)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians, to tell the cost of containment at the end.
class CostReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CostReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::remove(Stl().c_str());
  const double inProcess = reporter.medians["BM_ReadInProcess"], contained = reporter.medians["BM_ReadContained"];
  if (inProcess > 0 && contained > 0)
    std::printf("1,000,000-triangle binary STL: in process %.1f ms, contained %.1f ms: containment costs %+.1f %% (at most 10 %%)\n",
                inProcess, contained, 100.0 * (contained / inProcess - 1.0));
  return 0;
}
