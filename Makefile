# Front door of the project. `make run` and `make test` install what is missing,
# configure, build, and then run the main job or the whole test suite.

# One package a line, so that each addition stands on its own line (README says why each is here).
DEBIAN_PACKAGES := \
  cmake \
  ninja-build \
  g++ \
  pkg-config \
  libsqlite3-dev \
  libtiff-dev \
  libdeflate-dev \
  libjpeg62-turbo-dev \
  libpng-dev \
  libtomlplusplus-dev \
  libcli11-dev \
  libgtest-dev \
  libgmock-dev \
  libbenchmark-dev \
  imagemagick \
  qt6-base-dev \
  libembree-dev \
  libassimp-dev \
  libosmesa6-dev \
  xvfb \
  xauth \
  help2man \
  dpkg-dev \
  lintian \
  fonts-dejavu-core
JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan run desktop test bench install package clean

all: build

deps:
	@./scripts/install-deps.sh $(DEBIAN_PACKAGES)

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

# The main job with the embedded defaults: a fresh settings store and temporary directory under
# build/run each time, so the user's own settings are untouched and a second run can write again.
RUN_DIR := $(CURDIR)/build/run
run: build
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	KEL_SETTINGS_DIR=$(RUN_DIR) TMPDIR=$(RUN_DIR) ./build/bin/kelmat envmap

# The desktop program, with the user's own settings; it needs a display (X11 or Wayland).
desktop: build
	./build/bin/kelmat-desktop

test: build-asan
	@ctest --preset asan -j $(JOBS)

bench: build
	./build/bin/kel_bench_projection
	./build/bin/kel_bench_render
	./build/bin/kel_bench_envmap
	./build/bin/kel_bench_model_reading
	./build/bin/kel_bench_desktop

# Installs the optimised build under $(PREFIX) (default /usr/local), below $(DESTDIR) when given:
# make install PREFIX=/opt/kelmat DESTDIR=/tmp/stage
PREFIX ?= /usr/local
install: build
	@DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

# The Debian package of the optimised build, kelmat_VERSION_amd64.deb, here and in build/.
package: build
	@rm -f build/kelmat_*.deb
	@cd build && cpack -G DEB
	@cp build/kelmat_*.deb .

clean:
	rm -rf build
