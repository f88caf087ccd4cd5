// Zelmora - network traffic monitor. Tests of the start's startup ID and activation token.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop/Activation.h"

namespace zelmora {
namespace {

TEST(ActivationTest, TheTimeOfAStartupIdIsTheDecimalAfterItsLastTimeMark) {
  struct Case {
    const char* id;
    std::optional<std::uint32_t> time;
  };
  const Case cases[] = {
      {"gnome-shell-1234-host-zelmora-1_TIME4567", 4567},
      {"kde;host;1;2;3_TIME4294967295", 4294967295u},  // the largest X server time
      {"a_TIME1_TIME22", 22},
      {"a_TIME4294967296", std::nullopt},  // beyond 32 bits
      {"a_TIME0", std::nullopt},           // "now" in a request, no time of an action
      {"a_TIME", std::nullopt},
      {"a_TIME12x", std::nullopt},
      {"a_TIME-12", std::nullopt},
      {"a_time12", std::nullopt},
      {"no-time-at-all", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(StartupIdTime(c.id), c.time) << c.id;
}

TEST(ActivationTest, ATokenIsOneWordOfPrintableAscii) {
  EXPECT_TRUE(IsActivationToken("a"));
  EXPECT_TRUE(IsActivationToken("host-1234_TIME5678"));
  EXPECT_TRUE(IsActivationToken(std::string(kMaxActivationToken, '~')));
  EXPECT_FALSE(IsActivationToken(std::string(kMaxActivationToken + 1, 'a')));
  EXPECT_FALSE(IsActivationToken(""));
  EXPECT_FALSE(IsActivationToken("two words"));
  EXPECT_FALSE(IsActivationToken("line\nend"));
  EXPECT_FALSE(IsActivationToken("caf\xC3\xA9"));
  EXPECT_FALSE(IsActivationToken(std::string("nul\0inside", 10)));
}

}  // namespace
}  // namespace zelmora
