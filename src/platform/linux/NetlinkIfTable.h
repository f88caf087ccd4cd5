// Zelmora - network traffic monitor. The interface table read over rtnetlink.
#pragma once

#include <cstdint>

#include "platform/IPHLPAPI.h"
#include "platform/linux/Fd.h"
#include "platform/linux/RtnlReplies.h"

namespace zelmora {

enum class TIfReadResult {
  Ok,       // rows hold the whole table
  Failed,   // this read failed; the next one may succeed
  Refused,  // the kernel does not offer this way of reading at all
};

// A source that can tell a failed read from one the kernel will never serve.
class TProbingIfTableSource {
 public:
  TProbingIfTableSource() = default;
  TProbingIfTableSource(const TProbingIfTableSource&) = delete;
  TProbingIfTableSource& operator=(const TProbingIfTableSource&) = delete;
  virtual ~TProbingIfTableSource() = default;

  [[nodiscard]] virtual TIfReadResult Read(TMIBIfArray& rows) = 0;
};

// Counters from an RTM_GETSTATS dump filtered to IFLA_STATS_LINK_64: the cheapest complete
// read the kernel offers (counters only, keyed by interface index, in ascending index
// order). Names come from an RTM_GETLINK dump, which carries every attribute of every link,
// so it is taken at the first read; after that the kernel's notes of links made, renamed and
// deleted, which queue up on the socket between reads, keep it up to date, and a dump is
// taken again when a stats dump names an index that the map still lacks, and after notes
// were lost (a full queue) or a read failed. Notes that come in while a dump is read are
// kept and taken in after it. One socket serves the whole run; it is opened at the first
// read and again after a read that failed.
class TRtnlIfTable final : public TProbingIfTableSource {
 public:
  [[nodiscard]] TIfReadResult Read(TMIBIfArray& rows) override;

  // How many RTM_GETLINK dumps were taken so far.
  [[nodiscard]] int NameLoads() const noexcept { return FNameLoads; }
  // Makes the next read fail before it receives anything, as a kernel that does not answer
  // in time would: the kernel gives no way to make a read fail on demand.
  void FailNextReadForTesting() noexcept { FFailNextRead = true; }

 private:
  [[nodiscard]] TIfReadResult ReadWith(int socket, TMIBIfArray& rows);
  // Takes the names from a link dump, then the notes kept so far and those that came in
  // during the dump.
  [[nodiscard]] bool LoadNames(int socket, TLinkNotes& notes);

  TFd FSocket;
  std::uint32_t FSeq = 0;  // the last request's sequence number; answers to others are skipped
  TIfNames FNames;
  bool FNamesLoaded = false;
  int FNameLoads = 0;
  bool FFailNextRead = false;
};

}  // namespace zelmora
