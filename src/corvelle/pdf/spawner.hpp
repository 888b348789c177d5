#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "corvelle/core/file.hpp"
#include "corvelle/pdf/isolation.hpp"

// Children forked by a small process on the caller's behalf. Private to the pdf module.
namespace corvelle::pdf::isolation {

// A small process, forked when this is made, that forks children running `body` for the caller
// afterwards: such a child costs what forking that small process costs, however much memory the
// caller holds by then (a fork of it would share all of it, and make every page the caller writes
// afterwards fault). Each child is the caller's own, as if the caller had forked it (the spawner
// forks it as a sibling of its own, with CLONE_PARENT), and is a Child of the two-way kind. The
// spawner goes by `name`, its children by `children_name`. Killed and reaped when destroyed.
// Throws Error when it cannot be started.
class Spawner {
 public:
  Spawner(const std::function<void(const Sender&, const Receiver&)>& body, const char* name,
          const char* children_name);
  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // A new child running the body. Throws Error when the spawner does not start one by `deadline`
  // (it may have ended, or be held): it is then of no further use.
  std::unique_ptr<Child> start(std::chrono::steady_clock::time_point deadline);

  // Kills the spawner, and leaves it to be reaped when this is destroyed: no child is started any
  // more.
  void end();

 private:
  pid_t pid_ = -1;
  std::optional<file::Descriptor> socket_;  // the caller's end of what it asks the spawner
};

}  // namespace corvelle::pdf::isolation
