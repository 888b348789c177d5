.PHONY: deps build test demo

DEMO_STATEMENT := tests/fixtures/statements/en_us_checking.pdf

deps:
	scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release

test: build
	ctest --preset release

demo: build
	build/corvelle -i $(DEMO_STATEMENT)
