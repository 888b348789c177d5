/*
 * Starts a program in a forked child with standard output and error sent to temporary files (or
 * output to a pipe with no reader) and standard input from /dev/null, waits for it, and returns
 * its exit status and captured text. The temporary files are made before the fork so the child
 * inherits their descriptors; the parent reads them back by path and removes them. Other helpers
 * read a process's I/O counters and its children from /proc, and strip times from log lines.
 */
#include "process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// `setenv` and `unsetenv` edit this array, so passing it to `execve` hands the changed environment
// to the program.
extern char** environ;

namespace corvelle::testing_support {

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

void exec_program(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::optional<std::string>>& env,
                  const std::optional<std::string>& cwd) {
  // Runs only in the forked child, so the test process's environment is never changed.
  for (const auto& [name, value] : env) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // `_exit` ends the child without the copied process's exit handlers or stdio flushes; 127 marks
  // a failure to start, for `chdir` as for `execve`.
  if (cwd && ::chdir(cwd->c_str()) != 0) {
    ::_exit(127);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), environ);
  ::_exit(127);
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::optional<std::string>& cwd, Stdout stdout_mode) {
  namespace fs = std::filesystem;
  // `mkstemp` writes the unique name into these arrays in place; the names are kept for reading
  // back and removal.
  char out_template[] = "/tmp/corvelle_out_XXXXXX";
  char err_template[] = "/tmp/corvelle_err_XXXXXX";
  int out_fd = ::mkstemp(out_template);
  const int err_fd = ::mkstemp(err_template);
  // With the read end closed, the program's writes to standard output fail; the temporary output
  // file is left empty and is still read and removed.
  if (stdout_mode == Stdout::ClosedPipe) {
    int ends[2];
    if (::pipe(ends) != 0) {
      throw std::runtime_error("pipe failed");
    }
    ::close(ends[0]);
    ::close(out_fd);
    out_fd = ends[1];
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    // An ignored SIGPIPE would stay ignored across `execve`, so the default is restored to let a
    // write to the closed pipe end the program.
    std::signal(SIGPIPE, SIG_DFL);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    exec_program(program, args, env, cwd);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  ::close(out_fd);
  ::close(err_fd);

  ProcessResult result;
  // A program killed by a signal, such as SIGPIPE in ClosedPipe mode, reports -1.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = slurp(out_template);
  result.err = slurp(err_template);
  fs::remove(out_template);
  fs::remove(err_template);
  return result;
}

std::uint64_t bytes_moved(pid_t pid, const std::string& field) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    // Matches lines such as "wchar: 1234"; gives 0 when the field is absent or the file cannot be
    // read.
    if (line.rfind(field + ": ", 0) == 0) {
      return std::stoull(line.substr(field.size() + 2));
    }
  }
  return 0;
}

std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    std::ifstream stat(std::filesystem::path("/proc") / entry->d_name / "stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line)) {
      continue;
    }
    // "pid (name) state ppid ...": the name may hold spaces, so read from its closing bracket.
    const auto open = line.find('(');
    // Searching from the end finds the bracket closing the name even if the name itself holds one.
    const auto close = line.rfind(')');
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent &&
        line.substr(open + 1, close - open - 1) == name) {
      found.push_back(pid);
    }
  }
  ::closedir(proc);
  return found;
}

std::string without_times(const std::string& log) {
  std::istringstream lines(log);
  std::string result;
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    // Removes from index 1 through the first space: "[T INFO x] m" has its space at 2, so erase(1,
    // 2) leaves "[INFO x] m".
    if (line.starts_with('[') && space != std::string::npos) {
      line.erase(1, space);
    }
    result += line + "\n";
  }
  return result;
}

}  // namespace corvelle::testing_support
