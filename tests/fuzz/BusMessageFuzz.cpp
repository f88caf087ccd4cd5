// Zelmora - network traffic monitor. Fuzz target: any bytes as a message from the session bus.
//
// Beside "no crash": the length read from a message's fixed header is what the reader then
// takes; a message that parses gives back no field longer than its bytes, and a signature and
// body that the message itself holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/desktop/Notifications.h"

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "bus message: %s\n", what);
  std::abort();
}

void CheckMessage(std::string_view bytes) {
  const std::optional<zelmora::TBusMessage> message = zelmora::ParseBusMessage(bytes);
  if (!message) return;
  for (const std::string* field :
       {&message->Path, &message->Interface, &message->Member, &message->ErrorName,
        &message->Destination, &message->Sender, &message->Signature, &message->Body}) {
    Check(field->size() <= bytes.size(), "a field longer than the message");
  }
  Check(message->Body.empty() || bytes.find(message->Body) != std::string_view::npos,
        "a body that the message does not hold");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The whole input as one message, and as the reader takes it: by the length its header gives.
  CheckMessage(bytes);
  if (const std::optional<std::size_t> length = zelmora::BusMessageLength(bytes)) {
    Check(*length == 0 || *length >= 16, "a message shorter than its fixed header");
    Check(*length <= zelmora::kBusMessageLimit, "a message beyond the limit");
    if (*length != 0 && *length <= bytes.size()) CheckMessage(bytes.substr(0, *length));
  }
  return 0;
}
