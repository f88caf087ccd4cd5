// Zelmora - network traffic monitor. Running test code in a network namespace of its own.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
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

// A veth pair NAME0/NAME1, both up, NAME0 with 10.SUBNET.0.1/24 and a fixed neighbour
// 10.SUBNET.0.2 behind it: datagrams to that address leave through NAME0 and nothing comes
// back (no ARP exchange, and NAME1 has no address to answer from). IPv6 is off on links made
// from then on: its address set-up sends packets both ways at odd moments.
inline bool AddOneWayVeth(const std::string& name, int subnet) {
  const std::string net = "10." + std::to_string(subnet) + ".0.";
  std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << 1;
  return Shell("ip link add " + name + "0 type veth peer name " + name + "1") &&
         Shell("ip link set " + name + "0 up") && Shell("ip link set " + name + "1 up") &&
         Shell("ip address add " + net + "1/24 dev " + name + "0") &&
         Shell("ip neighbour add " + net + "2 lladdr 02:00:00:00:00:02 dev " + name +
               "0 nud permanent");
}

// Sends count UDP datagrams of size bytes each to the discard port of an IPv4 address.
inline void SendDatagrams(const char* to, int count, std::size_t size) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);
  ASSERT_EQ(::inet_pton(AF_INET, to, &peer.sin_addr), 1);
  const std::string payload(size, 'z');
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                       sizeof(peer)),
              static_cast<ssize_t>(size));
  }
  ::close(fd);
}

// The kernel's own count of an interface of this thread's namespace, once MountOwnSysfs has
// run: "rx_bytes" or "tx_bytes" from its statistics folder in sysfs.
inline std::uint64_t SysfsCounter(const std::string& interface, const char* counter) {
  std::ifstream in("/sys/class/net/" + interface + "/statistics/" + counter);
  std::uint64_t value = 0;
  EXPECT_TRUE(in >> value) << interface << " " << counter;
  return value;
}

}  // namespace zelmora::test
