.PHONY: deps build test demo

deps:
	scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release

test: build
	ctest --preset release
