# The two set-up commands: `make run` and `make test`. Both install what they
# need first (idempotent), then build.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test deps build clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Opens the window with resources/ as the project root; state goes to build/data.
run: build
	KESTRELO_DATA_DIR=$${KESTRELO_DATA_DIR:-$(CURDIR)/$(BUILD)/data} $(BUILD)/wrenby

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
