// Zelmora - network traffic monitor. Running test code in a network namespace of its own.
#pragma once

#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace zelmora::test {

// Runs body on a thread that has moved into a new, empty network namespace (only a "lo"
// that is down). Programs that body starts inherit the namespace; it disappears when the
// thread ends, with every interface made in it. Returns false, without running body, where
// the process may not create namespaces (not root).
template <class F>
bool RunInPrivateNetns(F&& body) {
  bool entered = false;
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    entered = true;
    body();
  }).join();
  return entered;
}

// Runs a shell command quietly; true when it exits with 0.
inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace zelmora::test
