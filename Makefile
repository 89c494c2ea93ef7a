# Thin wrapper over CMake for the README's commands.
#   make demo   install what is missing, build, solve examples/transport.lp
#   make test   install what is missing, build, run the tests, then run them
#               again in an AddressSanitizer + UndefinedBehaviorSanitizer build
#   make bench  time dxdy against GLPK's read and solve alone; writes
#               bench/results.md
#   make install    install dxdy, its manual page and docs under PREFIX
#   make package    build the Debian package build/dxdy_VERSION_ARCH.deb
# WERROR=ON turns compiler warnings into errors (CI sets it).

BUILD    := build
SANITIZE := build-sanitize
WERROR   ?= OFF
PREFIX   ?= /usr/local
JOBS     := $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build, the tests and the package need, and those
# the benchmark adds.
PACKAGES       := g++ cmake make libglpk-dev libgtest-dev groff-base dpkg-dev file
BENCH_PACKAGES := hyperfine time valgrind
SUDO     := $(if $(filter 0,$(shell id -u)),,sudo)

# Keep the sub-makes that CMake runs from naming every directory.
MAKEFLAGS += --no-print-directory

.PHONY: all deps bench-deps build demo test bench install package clean

all: build

# $(call install,PACKAGES): apt-get install those that are not installed.
define install
	@missing=; \
	for p in $(1); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' \
			|| missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing Debian packages:$$missing"; \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi
endef

deps:
	$(call install,$(PACKAGES))

bench-deps:
	$(call install,$(BENCH_PACKAGES))

build: deps
	cmake -S . -B $(BUILD) -DDXDY_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	@echo "== cd $(BUILD)/demo && ../dxdy < ../../examples/transport.lp"
	@cd $(BUILD)/demo && { ../dxdy < ../../examples/transport.lp; status=$$?; \
		for f in dxf.txt dyf.txt obj.txt; do echo "== $$f"; cat $$f; done; \
		echo "== exit status $$status"; exit $$status; }

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DDXDY_SANITIZE=ON -DDXDY_WERROR=$(WERROR)
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure --no-tests=error -j $(JOBS)

bench: build bench-deps
	bash bench/run.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(SANITIZE)
