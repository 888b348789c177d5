#include "corvelle/pdf/spawner.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvelle/core/error.hpp"

namespace corvelle::pdf::isolation {
namespace {

// What the spawner answers: the child it started, or why it could not.
struct Started {
  pid_t pid = -1;
  int error = 0;  // errno when `pid` is -1
};

// A fork of the calling process as a sibling of its own, going by `name` by the time this returns.
// The child names itself: were the caller to take the name for the fork, it would be found by it
// meanwhile among the children of its own parent.
pid_t fork_sibling_named(const char* name) {
  std::array<int, 2> named{};
  if (::pipe2(named.data(), O_CLOEXEC) != 0) {
    return -1;
  }
  // The raw call: the C library's fork has no form that gives the child the caller's parent.
  const auto pid = static_cast<pid_t>(
      ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    ::close(named[0]);
    ::close(named[1]);
    return 0;
  }
  const int error = errno;
  ::close(named[1]);
  char none = 0;
  // Returns once the child has closed its end, named.
  while (pid > 0 && ::read(named[0], &none, 1) < 0 && errno == EINTR) {
  }
  ::close(named[0]);
  errno = error;
  return pid;
}

// Sends `started` over `socket`, with `channel` (-1 for none) beside it.
void answer(int socket, const Started& started, int channel) {
  std::array<char, CMSG_SPACE(sizeof(int))> control{};
  iovec data{const_cast<Started*>(&started), sizeof started};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (channel >= 0) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &channel, sizeof channel);
  }
  ::sendmsg(socket, &message, MSG_NOSIGNAL);
}

// The spawner's work: a child started for each request of `parent` on `socket`, until the parent
// asks no more.
[[noreturn]] void serve(const std::function<void(const Sender&, const Receiver&)>& body,
                        const char* children_name, pid_t parent, int socket) {
  for (;;) {
    char request = 0;
    ssize_t got = 0;
    while ((got = ::recv(socket, &request, sizeof request, 0)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
      ::_exit(0);
    }
    std::array<int, 2> ends{};
    Started started;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
      started.error = errno;
      answer(socket, started, -1);
      continue;
    }
    started.pid = fork_sibling_named(children_name);
    if (started.pid == 0) {
      ::close(socket);
      ::close(ends[0]);
      run_child(body, parent, ends[1], ends[1]);
    }
    started.error = started.pid < 0 ? errno : 0;
    ::close(ends[1]);
    answer(socket, started, started.pid > 0 ? ends[0] : -1);
    ::close(ends[0]);
  }
}

}  // namespace

Spawner::Spawner(const std::function<void(const Sender&, const Receiver&)>& body, const char* name,
                 const char* children_name) {
  auto [ours, theirs] = socket_pair(SOCK_SEQPACKET);
  const pid_t parent = ::getpid();
  pid_ = fork_named(name);
  if (pid_ < 0) {
    throw start_failure("fork");
  }
  if (pid_ == 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(EXIT_FAILURE);
    }
    ::close(ours.get());
    serve(body, children_name, parent, theirs.get());
  }
  socket_.emplace(std::move(ours));
}

Spawner::~Spawner() {
  end();
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void Spawner::end() {
  if (socket_) {
    socket_.reset();
    ::kill(pid_, SIGKILL);
  }
}

std::unique_ptr<Child> Spawner::start(std::chrono::steady_clock::time_point deadline) {
  if (!socket_) {
    throw Error("Failed to start the page reader", {"the process that starts it has ended"});
  }
  const char request = 1;
  if (::send(socket_->get(), &request, sizeof request, MSG_NOSIGNAL) != sizeof request) {
    throw start_failure("send");
  }
  int waited = 0;
  while ((waited = poll_readable(socket_->get(), deadline)) < 0 && errno == EINTR) {
  }
  if (waited <= 0) {
    throw Error("Failed to start the page reader", {"the process that starts it did not answer"});
  }
  Started started;
  std::array<char, CMSG_SPACE(sizeof(int))> control{};
  iovec data{&started, sizeof started};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  const ssize_t got = ::recvmsg(socket_->get(), &message, MSG_CMSG_CLOEXEC);
  const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
    int channel = -1;
    std::memcpy(&channel, CMSG_DATA(header), sizeof channel);
    return std::unique_ptr<Child>(new Child(started.pid, file::Descriptor(channel)));
  }
  if (got != static_cast<ssize_t>(sizeof started)) {
    throw Error("Failed to start the page reader", {"the process that starts it has ended"});
  }
  errno = started.error;
  throw start_failure("fork");
}

}  // namespace corvelle::pdf::isolation
