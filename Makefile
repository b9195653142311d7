# Front door of the project. `make run` and `make test` install what is missing,
# configure, build, and then run the main job or the whole test suite.

DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config \
  libsqlite3-dev libtiff-dev libjpeg62-turbo-dev libpng-dev \
  libtomlplusplus-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev \
  imagemagick
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan run test bench clean

all: build

deps:
	@./scripts/install-deps.sh $(DEBIAN_PACKAGES)

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

run: build
	./build/bin/kelmat envmap

test: build-asan
	@ctest --preset asan -j $(JOBS)

bench: build
	./build/bin/kel_bench_projection

clean:
	rm -rf build
