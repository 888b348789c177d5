#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvelle::testing_support {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Where the program's standard output goes: a file read back into `ProcessResult::out`, or a pipe
// whose read end is closed before the program starts (`out` then stays empty).
enum class Stdout { Captured, ClosedPipe };

// In a child just forked: executes `program` with `args` (argv[0] is the program path), the
// environment changed by `env` (a value of nullopt removes the variable), in `cwd` when given;
// ends the child with status 127 when it cannot.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env,
                               const std::optional<std::string>& cwd);

// Runs `program` with `args` (argv[0] is the program path), the environment of this process
// changed by `env` (a value of nullopt removes the variable), in `cwd` when given, with SIGPIPE at
// its default action.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::optional<std::string>& cwd = std::nullopt,
                          Stdout stdout_mode = Stdout::Captured);

// The bytes process `pid` has written ("wchar") or read ("rchar") so far.
std::uint64_t bytes_moved(pid_t pid, const std::string& field);

// The log without the time of each line: "[<time> <LEVEL> <target>] ..." becomes
// "[<LEVEL> <target>] ...", as scripts/record-outputs stores it.
std::string without_times(const std::string& log);

// The children of process `parent` that go by `name` in the system's process lists.
std::vector<pid_t> children_named(pid_t parent, const std::string& name);

}  // namespace corvelle::testing_support
