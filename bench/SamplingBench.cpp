// Zelmora - network traffic monitor. One sampling tick against the kernel's table, next to
// the least any complete rtnetlink read can cost and next to the /proc/net/dev read that
// most monitors use. Run inside a namespace with a known number of interfaces
// (bench/sampling.sh makes them).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/IPHLPAPI.h"
#include "sampling/Statistics.h"

namespace {

using namespace zelmora;

// Snapshot and update, as the sampling timer runs them, watching the last interface.
void SamplingTick(benchmark::State& state) {
  auto source = CreateIfTableSource();
  TCustomComboBox interfaces;
  TTimer timer2;
  timer2.SetEnabled(false);
  TStatArr stats;
  std::int32_t rateIn = 0, rateOut = 0, trendIn = 0, trendOut = 0;
  TTrafficSampler sampler(*source, interfaces, timer2, {stats, rateIn, rateOut, trendIn, trendOut});
  sampler.CaptureMIBData(true);
  if (interfaces.Items().Count() > 0) interfaces.SetText(interfaces.Items()[interfaces.Items().Count() - 1]);
  for (auto _ : state) {
    sampler.CaptureMIBData(false);
    benchmark::DoNotOptimize(stats.data());
  }
  state.counters["interfaces"] = static_cast<double>(stats.size());
}
BENCHMARK(SamplingTick)->Unit(benchmark::kMicrosecond);

// The floor: one RTM_GETSTATS dump of IFLA_STATS_LINK_64 on a fresh socket, counters summed
// and nothing else kept.
void BareStatsDump(benchmark::State& state) {
  std::vector<char> buffer(32768);
  std::size_t rows = 0;
  for (auto _ : state) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    struct {
      nlmsghdr Header;
      if_stats_msg Body;
    } request{};
    request.Header.nlmsg_len = sizeof(request);
    request.Header.nlmsg_type = RTM_GETSTATS;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Header.nlmsg_seq = 1;
    request.Body.filter_mask = 1u << (IFLA_STATS_LINK_64 - 1);
    if (::send(fd, &request, sizeof(request), 0) < 0) state.SkipWithError("send");
    std::uint64_t sum = 0;
    rows = 0;
    for (bool done = false; !done;) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      std::size_t at = 0;
      while (at + sizeof(nlmsghdr) <= static_cast<std::size_t>(got)) {
        nlmsghdr header;
        std::memcpy(&header, buffer.data() + at, sizeof(header));
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        // if_stats_msg, then the IFLA_STATS_LINK_64 attribute (the only one asked for).
        const std::size_t stats = at + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(if_stats_msg)) + RTA_LENGTH(0);
        std::uint64_t rx = 0, tx = 0;
        std::memcpy(&rx, buffer.data() + stats + offsetof(rtnl_link_stats64, rx_bytes), 8);
        std::memcpy(&tx, buffer.data() + stats + offsetof(rtnl_link_stats64, tx_bytes), 8);
        sum += rx + tx;
        ++rows;
        at += NLMSG_ALIGN(header.nlmsg_len);
      }
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["interfaces"] = static_cast<double>(rows);
}
BENCHMARK(BareStatsDump)->Unit(benchmark::kMicrosecond);

// What most monitors do: read /proc/net/dev and take each line's name and byte counters.
void ProcNetDevRead(benchmark::State& state) {
  std::string text;
  std::vector<char> chunk(16384);
  struct Counters {
    std::string Name;
    std::uint64_t Rx, Tx;
  };
  std::vector<Counters> rows;
  for (auto _ : state) {
    text.clear();
    rows.clear();
    const int fd = ::open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
    for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
      text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::size_t line = text.find('\n', text.find('\n') + 1) + 1;  // past the two headings
    while (line < text.size()) {
      const std::size_t colon = text.find(':', line);
      const std::size_t end = text.find('\n', colon);
      const std::size_t name = text.find_first_not_of(' ', line);
      char* next = nullptr;
      const std::uint64_t rx = std::strtoull(text.c_str() + colon + 1, &next, 10);
      for (int field = 1; field < 8; ++field) std::strtoull(next, &next, 10);
      const std::uint64_t tx = std::strtoull(next, &next, 10);
      rows.push_back({text.substr(name, colon - name), rx, tx});
      line = end + 1;
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["interfaces"] = static_cast<double>(rows.size());
}
BENCHMARK(ProcNetDevRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the sampler's timer needs one
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
