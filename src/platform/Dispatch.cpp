// Zelmora - network traffic monitor. The one entry of every event handler.
#include "platform/Dispatch.h"

#include <cstdio>
#include <utility>

#include "platform/Language.h"

namespace zelmora {

namespace {

TErrorHandler& Handler() {
  static TErrorHandler handler;
  return handler;
}

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return TrUtf8("Errors", "Unknown error");
  }
}

}  // namespace

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void SetErrorHandler(TErrorHandler handler) { Handler() = std::move(handler); }

void ShowErrorBox(const std::string& message) noexcept {
  try {
    if (Handler()) {
      Handler()(message);
    } else {
      std::fprintf(stderr, "Zelmora: %s\n", ErrorBoxText(message).c_str());
    }
  } catch (...) {
    // Showing the error failed too (out of memory); there is nobody left to tell.
  }
}

void HandleException(std::exception_ptr error) noexcept {
  try {
    ShowErrorBox(MessageOf(error));
  } catch (...) {
    // As above: the message could not even be copied.
  }
}

}  // namespace zelmora
