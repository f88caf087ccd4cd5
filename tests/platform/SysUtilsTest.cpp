// Zelmora - network traffic monitor. Tests of the run-time helpers and the string list.
#include <gtest/gtest.h>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace zelmora {
namespace {

TEST(Trim, RemovesBlanksAndControlCharactersAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Ethernet adapter  ", "Ethernet adapter"},
      {std::string("\t\r\n\x01lo\x1f ", 8), "lo"},
      {std::string("\0eth0\0", 6), "eth0"},
      {"a  b", "a  b"},
      {"\xA0nbsp\xA0", "\xA0nbsp\xA0"},  // 160 is above 32: kept
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << '"' << c.in << '"';
}

TEST(AnsiSameText, FoldsWindows1252LettersAndNothingElse) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Loopback", "LOOPBACK", true},
      {"lo", "lo ", false},
      {"lo", "l", false},
      {"", "", true},
      {"\xC4rger", "\xE4RGER", true},        // Ä / ä
      {"\xDE", "\xFE", true},                // Þ / þ
      {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", true},  // Š Œ Ž Ÿ / š œ ž ÿ
      {"\xD7", "\xF7", false},               // × and ÷ are not letters
      {"\xDF", "SS", false},                 // ß has no single upper-case letter
      {"@", "`", false},                     // neighbours of A and a
      {"[", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiSameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(CheckedInt32, RaisesAboveTheSignedRange) {
  EXPECT_EQ(CheckedInt32(0), 0);
  EXPECT_EQ(CheckedInt32(2'147'483'647u), 2'147'483'647);
  EXPECT_THROW((void)CheckedInt32(2'147'483'648u), ERangeError);
  EXPECT_THROW((void)CheckedInt32(4'294'967'295u), ERangeError);
}

TEST(TStrings, IndexOfFindsTheFirstWholeMatchIgnoringCase) {
  TStrings items;
  for (const char* item : {"eth0", "Loopback", "LOOPBACK", "wlan0", "\xC4ther"}) items.Add(item);
  struct Case {
    const char* text;
    int index;
  };
  const Case cases[] = {
      {"eth0", 0},   {"loopback", 1}, {"LOOPBACK", 1}, {"wlan", -1},
      {"wlan00", -1}, {"", -1},       {"\xE4THER", 4}, {"Kein Netzwerk ausgew\xE4hlt", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(items.IndexOf(c.text), c.index) << c.text;
  EXPECT_EQ(TStrings().IndexOf(""), -1);
}

}  // namespace
}  // namespace zelmora
