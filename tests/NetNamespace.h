// Zelmora - network traffic monitor. Running test code in a network namespace of its own.
#pragma once

#include <sched.h>
#include <sys/mount.h>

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

// Gives the calling thread (one that RunInPrivateNetns runs) a mount namespace of its own with
// a fresh sysfs on /sys: a sysfs lists the interfaces of the network namespace it was mounted
// in, so the process's own /sys/class/net shows the host's. The mounts are made private first,
// so that nothing reaches the host's view; they go when the thread ends. False where that is
// not allowed.
inline bool MountOwnSysfs() {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

// Runs a shell command quietly; true when it exits with 0.
inline bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace zelmora::test
