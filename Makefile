# Thin wrapper over CMake for the README's commands.
#   make demo   install what is missing, build, solve examples/transport.lp
#   make test   install what is missing, build, run the tests, then run them
#               again in an AddressSanitizer + UndefinedBehaviorSanitizer build
# WERROR=ON turns compiler warnings into errors (CI sets it).

BUILD    := build
SANITIZE := build-sanitize
WERROR   ?= OFF
JOBS     := $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need.
PACKAGES := g++ cmake make libglpk-dev libgtest-dev
SUDO     := $(if $(filter 0,$(shell id -u)),,sudo)

# Keep the sub-makes that CMake runs from naming every directory.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build demo test clean

all: build

deps:
	@missing=; \
	for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' \
			|| missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing Debian packages:$$missing"; \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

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

clean:
	rm -rf $(BUILD) $(SANITIZE)
