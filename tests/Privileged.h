// Zelmora - network traffic monitor. Tests that need root or a capability: skipped where the
// machine does not grant it, failed where it must.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace zelmora::test {

// True where ZELMORA_REQUIRE_PRIVILEGED_TESTS=1 says that this machine grants what such tests
// need (CI runs as root and sets it): there a missing privilege is a fault of the machine's
// set-up, which a skip would hide.
inline bool PrivilegedTestsRequired() {
  const char* value = std::getenv("ZELMORA_REQUIRE_PRIVILEGED_TESTS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace zelmora::test

// Ends the running test for want of a privilege, named by `need`: reported as skipped, or as
// a failure where privileged tests are required. A return from the test body, like
// GTEST_SKIP, so it belongs in the test body itself.
#define ZELMORA_SKIP_WITHOUT_PRIVILEGE(need)                                            \
  do {                                                                                  \
    if (::zelmora::test::PrivilegedTestsRequired()) {                                   \
      FAIL() << "needs " << (need)                                                      \
             << ", and ZELMORA_REQUIRE_PRIVILEGED_TESTS=1 says this machine grants it"; \
    }                                                                                   \
    GTEST_SKIP() << "needs " << (need);                                                 \
  } while (false)
