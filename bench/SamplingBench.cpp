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
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/IPHLPAPI.h"
#include "sampling/Statistics.h"

namespace {

using namespace zelmora;

// Sends one rtnetlink request and waits for its acknowledgement; false on an error.
bool LinkRequest(int fd, std::uint16_t type, std::uint16_t flags, const std::string& name,
                 bool ifb) {
  alignas(nlmsghdr) char message[256]{};
  auto* header = reinterpret_cast<nlmsghdr*>(message);
  header->nlmsg_type = type;
  header->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
  header->nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  const auto add = [&](std::uint16_t attribute, const void* data, std::size_t size) {
    auto* rta = reinterpret_cast<rtattr*>(message + NLMSG_ALIGN(header->nlmsg_len));
    rta->rta_type = attribute;
    rta->rta_len = static_cast<std::uint16_t>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(rta), data, size);
    header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(rta->rta_len);
    return rta;
  };
  add(IFLA_IFNAME, name.c_str(), name.size() + 1);
  if (ifb) {
    rtattr* info = add(IFLA_LINKINFO, nullptr, 0);
    add(IFLA_INFO_KIND, "ifb", 4);
    info->rta_len =
        static_cast<std::uint16_t>(message + header->nlmsg_len - reinterpret_cast<char*>(info));
  }
  if (::send(fd, message, header->nlmsg_len, 0) < 0) return false;
  char answer[1024];
  const ssize_t got = ::recv(fd, answer, sizeof(answer), 0);
  if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return false;
  nlmsgerr error{};
  std::memcpy(&error, answer + NLMSG_HDRLEN, sizeof(error));
  return error.error == 0;
}

// One RTM_GETSTATS dump of IFLA_STATS_LINK_64 on fd, counters summed and nothing else
// kept; gives the number of rows.
std::size_t BareDump(int fd, std::vector<char>& buffer, benchmark::State& state) {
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
  std::size_t rows = 0;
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
      const std::size_t stats =
          at + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(if_stats_msg)) + RTA_LENGTH(0);
      std::uint64_t rx = 0, tx = 0;
      std::memcpy(&rx, buffer.data() + stats + offsetof(rtnl_link_stats64, rx_bytes), 8);
      std::memcpy(&tx, buffer.data() + stats + offsetof(rtnl_link_stats64, tx_bytes), 8);
      sum += rx + tx;
      ++rows;
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
  benchmark::DoNotOptimize(sum);
  return rows;
}

// Deletes 1% of bench/sampling.sh's ifb devices zb1 .. zb<count - 1> (at least one) and makes
// them anew under their names, so that each has a new index; a different set each round.
class TChurn {
 public:
  explicit TChurn(int count)
      : FCount(count),
        FChanged(std::max(1, count / 100)),
        FFd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  TChurn(const TChurn&) = delete;
  TChurn& operator=(const TChurn&) = delete;
  ~TChurn() { ::close(FFd); }

  // Untimed: the benchmark measures what follows the change, not the change.
  void Apply(benchmark::State& state) {
    state.PauseTiming();
    for (int i = 0; i < FChanged; ++i) {
      const int device = 1 + (FRound * FChanged + i * (FCount / FChanged)) % (FCount - 1);
      const std::string name = "zb" + std::to_string(device);
      if (!LinkRequest(FFd, RTM_DELLINK, 0, name, false) ||
          !LinkRequest(FFd, RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, name, true)) {
        state.SkipWithError("could not make the interfaces anew");
      }
    }
    ++FRound;
    state.ResumeTiming();
  }

 private:
  int FCount;
  int FChanged;
  int FFd;
  int FRound = 0;
};

// Snapshot and update, as the sampling timer runs them, watching the last interface; with
// churn, each right after 1% of the interfaces were made anew: their names come from the
// kernel's link notes and their records start from their new counters.
template <bool kChurn>
void SamplingTick(benchmark::State& state) {
  auto source = CreateIfTableSource();
  TCustomComboBox interfaces;
  TTimer timer2;
  timer2.SetEnabled(false);
  TStatArr stats;
  std::int64_t rateIn = 0, rateOut = 0, trendIn = 0, trendOut = 0;
  TTrafficSampler sampler(*source, interfaces, timer2, {stats, rateIn, rateOut, trendIn, trendOut});
  sampler.CaptureMIBData(true);
  const int count = interfaces.Items().Count();
  if (count > 0) interfaces.SetText(interfaces.Items()[count - 1]);
  if (kChurn && count < 2) {
    state.SkipWithError("no interfaces to change");
    return;
  }
  TChurn churn(count);
  for (auto _ : state) {
    if (kChurn) churn.Apply(state);
    sampler.CaptureMIBData(false);
    benchmark::DoNotOptimize(stats.data());
  }
  state.counters["interfaces"] = static_cast<double>(stats.size());
}

// The floor: a bare stats dump on a socket kept open, as the tick keeps its own; with churn,
// after the same change as the tick's.
template <bool kChurn>
void BareStatsDump(benchmark::State& state) {
  std::vector<char> buffer(32768);
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  std::size_t rows = BareDump(fd, buffer, state);
  if (kChurn && rows < 2) {
    state.SkipWithError("no interfaces to change");
    ::close(fd);
    return;
  }
  TChurn churn(static_cast<int>(rows));
  for (auto _ : state) {
    if (kChurn) churn.Apply(state);
    rows = BareDump(fd, buffer, state);
  }
  ::close(fd);
  state.counters["interfaces"] = static_cast<double>(rows);
}

// Each change of 4000 interfaces costs the kernel tens of milliseconds, so the churn runs are
// held to a fixed count.
constexpr int kChurnRounds = 10;
BENCHMARK_TEMPLATE(SamplingTick, false)->Name("SamplingTick")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BareStatsDump, false)->Name("BareStatsDump")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(SamplingTick, true)
    ->Name("SamplingTickAfterChurn")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kChurnRounds);
BENCHMARK_TEMPLATE(BareStatsDump, true)
    ->Name("BareStatsDumpAfterChurn")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kChurnRounds);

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
