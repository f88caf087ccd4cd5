// Zelmora - network traffic monitor. The interface table read from /proc/net/dev.
#include "platform/linux/ProcNetDev.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

namespace zelmora {

namespace {

[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

[[nodiscard]] std::string_view NextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

[[nodiscard]] bool NextNumber(std::string_view& text, std::uint64_t& value) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc{}) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

}  // namespace

bool ParseProcNetDev(std::string_view text, TMIBIfArray& rows) {
  // The two heading lines ("Inter-|   Receive ..." and " face |bytes ...").
  if (NextLine(text).find('|') == std::string_view::npos) return false;
  if (NextLine(text).find('|') == std::string_view::npos) return false;
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    line.remove_prefix(colon + 1);
    // Received: bytes packets errs drop fifo frame compressed multicast; then sent bytes.
    std::uint64_t fields[9];
    for (std::uint64_t& field : fields) {
      if (!NextNumber(line, field)) return false;
    }
    // The file names no index; asking the kernel for each would cost a call per interface
    // and tick, on the path that exists for kernels too old for the cheap read.
    SetIfRow(rows.emplace_back(), name, fields[0], fields[8], 0);
  }
  return true;
}

bool TProcNetDevSource::GetIfTable(TMIBIfArray& rows) {
  std::string text;
  return ReadWholeFile(FPath, text) && ParseProcNetDev(text, rows);
}

}  // namespace zelmora
