// Zelmora - network traffic monitor. The sampling tick against the real kernel: bytes moved
// over a TCP connection on 127.0.0.1 between two snapshots show up on "lo".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/IPHLPAPI.h"
#include "sampling/Statistics.h"

namespace zelmora {
namespace {

struct TSysCounters {
  std::uint64_t In = 0, Out = 0;
};

std::uint64_t ReadSysCounter(const char* file) {
  std::ifstream in(std::string("/sys/class/net/lo/statistics/") + file);
  std::uint64_t value = 0;
  in >> value;
  return value;
}

TSysCounters ReadSys() { return {ReadSysCounter("rx_bytes"), ReadSysCounter("tx_bytes")}; }

// True when value lies between the readings taken before and after it.
bool Between(std::uint64_t before, std::uint64_t value, std::uint64_t after) {
  return before <= value && value <= after;
}

// Sends `bytes` from a client to a server over 127.0.0.1 and waits until all arrived.
void MoveBytesOverLoopback(std::size_t bytes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  std::size_t received = 0;
  std::thread server([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    char buffer[65536];
    for (ssize_t got; (got = ::recv(connection, buffer, sizeof(buffer), 0)) > 0;) {
      received += static_cast<std::size_t>(got);
    }
    ::close(connection);
  });
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string chunk(65536, 'z');
  for (std::size_t sent = 0; sent < bytes;) {
    const ssize_t put = ::send(client, chunk.data(), std::min(chunk.size(), bytes - sent), 0);
    ASSERT_GT(put, 0);
    sent += static_cast<std::size_t>(put);
  }
  ::close(client);
  server.join();
  ::close(listener);
  EXPECT_EQ(received, bytes);
}

TEST(SamplingOnLoopback, TheLoopbackRowCountsTheBytesMovedBetweenTwoSnapshots) {
  constexpr std::size_t kBytes = 3'000'000;
  auto source = CreateIfTableSource();
  TCustomComboBox ComboBox1;
  TTimer Timer2;
  TStatArr Stats;
  std::int64_t RateIn = 0, RateOut = 0, TrendIn = 0, TrendOut = 0;
  TTrafficSampler sampler(*source, ComboBox1, Timer2, {Stats, RateIn, RateOut, TrendIn, TrendOut});

  const TSysCounters before1 = ReadSys();
  sampler.CaptureMIBData(true);
  const TSysCounters after1 = ReadSys();
  const int lo = ComboBox1.Items().IndexOf("lo");
  ASSERT_GE(lo, 0) << "the table has no row lo";
  ComboBox1.SetText("lo");
  const TStatRec first = Stats[static_cast<std::size_t>(lo)];
  EXPECT_TRUE(Between(before1.In, first.CounterIn, after1.In));
  EXPECT_TRUE(Between(before1.Out, first.CounterOut, after1.Out));

  MoveBytesOverLoopback(kBytes);

  const TSysCounters before2 = ReadSys();
  sampler.Timer2Timer();
  const TSysCounters after2 = ReadSys();
  const TStatRec second = Stats[static_cast<std::size_t>(lo)];
  EXPECT_TRUE(Between(before2.In, second.CounterIn, after2.In));
  EXPECT_TRUE(Between(before2.Out, second.CounterOut, after2.Out));

  // Between the two snapshots the kernel counted at least what it counted between the end of
  // the first and the start of the second, and at most what it counted from the start of the
  // first to the end of the second: the bytes moved and whatever else used lo meanwhile.
  struct Case {
    const char* what;
    std::int64_t value;
    std::uint64_t least, most;
    std::int64_t divisor;
  };
  const Case cases[] = {
      {"DeltaIn", static_cast<std::int64_t>(second.DeltaIn), before2.In - after1.In,
       after2.In - before1.In, 1},
      {"DeltaOut", static_cast<std::int64_t>(second.DeltaOut), before2.Out - after1.Out,
       after2.Out - before1.Out, 1},
      {"RateIn", RateIn, before2.In - after1.In, after2.In - before1.In, 1},
      {"RateOut", RateOut, before2.Out - after1.Out, after2.Out - before1.Out, 1},
      {"TrendIn", TrendIn, before2.In - after1.In, after2.In - before1.In, 100},
      {"TrendOut", TrendOut, before2.Out - after1.Out, after2.Out - before1.Out, 100},
  };
  for (const auto& c : cases) {
    EXPECT_GE(c.value, static_cast<std::int64_t>(c.least) / c.divisor) << c.what;
    EXPECT_LE(c.value, static_cast<std::int64_t>(c.most) / c.divisor) << c.what;
  }
  EXPECT_GE(before2.In - after1.In, kBytes) << "the bytes moved are in the kernel's count";
}

}  // namespace
}  // namespace zelmora
