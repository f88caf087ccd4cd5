// Zelmora - network traffic monitor. The one entry of every event handler.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace zelmora {

// What the error box says for a message: the message, with "." appended when its last
// character sorts after "." (so "Disk full" gets a full stop, "Fehler." and "Fehler!" keep theirs).
[[nodiscard]] std::string ErrorBoxText(std::string_view message);

// Who shows an error that reached the end of a handler. The application installs its error
// box here; until then errors go to standard error. Receives the raw message, in UTF-8.
using TErrorHandler = std::function<void(const std::string& message)>;
void SetErrorHandler(TErrorHandler handler);

// Shows a UTF-8 message in the error box (error icon, one OK button). Never throws.
void ShowErrorBox(const std::string& message) noexcept;

// Reports an exception through the installed handler. Never throws.
void HandleException(std::exception_ptr error) noexcept;

// Runs one event handler. An exception that escapes it is shown and goes no further, so none
// ever crosses the event loop; the handler's own clean-up has run by then (RAII).
template <class F>
void Dispatch(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

// Runs an event handler that may not be assigned (then nothing happens), through Dispatch.
inline void Fire(const std::function<void()>& handler) noexcept {
  Dispatch([&handler] {
    if (handler) handler();
  });
}

}  // namespace zelmora
