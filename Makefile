# SPDX-License-Identifier: GPL-3.0-or-later
#
# Thin wrapper over CMake for the commands of the README and docs/install.md.
# On a machine without make, `sh build.sh TARGET` installs what is missing,
# make included, and runs the same target.
#   make demo     build dxdy alone and solve examples/transport.lp
#   make test     build everything, run the tests, then run them again in
#                 an AddressSanitizer + UndefinedBehaviorSanitizer build;
#                 last, which tests skipped in each, and why
#   make bench    time dxdy against GLPK's read and solve alone, and on a
#                 small model against the job's floor and glpsol; writes
#                 bench/results.md
#   make install  install dxdy, its manual page and docs under PREFIX
#   make package  build the Debian package build/dxdy_VERSION_ARCH.deb
#                 with dpkg-buildpackage, from a copy of the source in
#                 build/package/ (dpkg-buildpackage writes beside the source)
#   make dist     release archives: build/dxdy-VERSION.tar.gz (the source),
#                 build/dxdy-VERSION-ARCH-linux.tar.gz (the static program)
#                 and build/SHA256SUMS
#   make fresh-check  the README's two commands, as root, in a minimal
#                 Debian bookworm made with debootstrap (tests/fresh_check.sh);
#                 says why and passes where that cannot be done
#   make fuzz     build GLPK and dxdy with AFL++ in build-fuzz/, fuzz for
#                 FUZZ_SECONDS (600) on one core, then replay what the
#                 fuzzer kept through the oracles of fuzz/replay.sh
# Each first installs the Debian packages it needs that are missing.
# WERROR=ON turns compiler warnings into errors (CI sets it).

BUILD     := build
SANITIZE  := build-sanitize
FUZZ      := build-fuzz
FUZZ_SECONDS ?= 600
WERROR    ?= OFF
PREFIX    ?= /usr/local
JOBS      := $(shell nproc 2>/dev/null || echo 2)
CONFIGURE  = cmake -S . -B $(BUILD) -DDXDY_WERROR=$(WERROR)

# Keep the sub-makes that CMake runs from naming every directory.
MAKEFLAGS += --no-print-directory

.PHONY: all demo test bench install package dist fuzz fresh-check clean

all: demo

demo:
	@sh build.sh --deps demo
	@$(CONFIGURE) -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BUILD) --target dxdy -j $(JOBS)
	@rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	@echo "== cd $(BUILD)/demo && ../dxdy < ../../examples/transport.lp"
	@cd $(BUILD)/demo && { ../dxdy < ../../examples/transport.lp; status=$$?; \
		for f in dxf.txt dyf.txt obj.txt; do echo "== $$f"; cat $$f; done; \
		echo "== exit status $$status"; exit $$status; }

test:
	@sh build.sh --deps test
	$(CONFIGURE) -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) || \
		{ sh tests/skipped.sh $(BUILD); exit 1; }
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DDXDY_SANITIZE=ON -DDXDY_WERROR=$(WERROR)
	cmake --build $(SANITIZE) -j $(JOBS)
	ctest --test-dir $(SANITIZE) --output-on-failure --no-tests=error -j $(JOBS) || \
		{ sh tests/skipped.sh $(BUILD) $(SANITIZE); exit 1; }
	@sh tests/skipped.sh $(BUILD) $(SANITIZE)

bench:
	@sh build.sh --deps bench
	$(CONFIGURE)
	cmake --build $(BUILD) --target bench-tools -j $(JOBS)
	bash bench/run.sh $(BUILD)

install:
	@sh build.sh --deps install
	$(CONFIGURE)
	cmake --build $(BUILD) --target dxdy gzipped_docs -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

package:
	@sh build.sh --deps package
	rm -rf $(BUILD)/package && mkdir -p $(BUILD)/package/dxdy
	tar -cf - --exclude=./.git --exclude=./$(BUILD) --exclude=./build --exclude='./build-*' --exclude='./obj-*' . | \
		tar -xf - -C $(BUILD)/package/dxdy
	cd $(BUILD)/package/dxdy && dpkg-buildpackage -us -uc -b
	mv $(BUILD)/package/*.deb $(BUILD)/package/*.buildinfo $(BUILD)/package/*.changes $(BUILD)/
	rm -rf $(BUILD)/package
	@ls $(BUILD)/*.deb

dist:
	@sh build.sh --deps dist
	$(CONFIGURE)
	cmake --build $(BUILD) --target dist -j $(JOBS)

fresh-check:
	@sh tests/fresh_check.sh .

fuzz:
	@sh build.sh --deps fuzz
	sh fuzz/build.sh $(FUZZ)
	sh fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE) $(FUZZ)
