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
      {"\xC4rger", "\xE4RGER", true},                  // Ä / ä
      {"\xDE", "\xFE", true},                          // Þ / þ
      {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", true},  // Š Œ Ž Ÿ / š œ ž ÿ
      {"\xD7", "\xF7", false},                         // × and ÷ are not letters
      {"\xDF", "SS", false},                           // ß has no single upper-case letter
      {"@", "`", false},                               // neighbours of A and a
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

TEST(Round, GoesToTheNearestIntegerAndExactHalvesToTheEvenOne) {
  struct Case {
    double value;
    std::int32_t rounded;
  };
  const Case cases[] = {
      {17.5, 18},
      {18.5, 18},
      {-2.5, -2},
      {-3.5, -4},
      {0.49999999999999994, 0},
      {2.5000000000000004, 3},
      {7.75, 8},
      {-0.5, 0},
      {1e9 + 0.5, 1'000'000'000},
      {2147483647.4, 2147483647},
      {-2147483648.5, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.value).Value(), c.rounded) << c.value;
    EXPECT_EQ(Round(static_cast<long double>(c.value)).Value(), c.rounded) << c.value;
  }
  // The product 50 * 0.71 taken exactly lies just below 35.5; as a double it is 35.5.
  EXPECT_EQ(Round(50.0L * 0.71).Value(), 35);
  EXPECT_EQ(Round(50.0 * 0.71).Value(), 36);
  for (const double outside : {2147483647.5, -2147483649.0, 1e300, -1e300}) {
    EXPECT_THROW((void)Round(outside), EIntOverflow) << outside;
  }
}

TEST(TInt32, RaisesWhereAResultLeavesTheRange) {
  EXPECT_EQ((TInt32(2'000'000'000) + 147'483'647).Value(), INT32_MAX);
  EXPECT_EQ((TInt32(-67) * 1).Value(), -67);
  EXPECT_EQ(Div(-67, 100).Value(), 0);
  EXPECT_EQ(Div(-134, 100).Value(), -1);
  EXPECT_THROW((void)(TInt32(INT32_MAX) + 1), EIntOverflow);
  EXPECT_THROW((void)(TInt32(INT32_MIN) - 1), EIntOverflow);
  EXPECT_THROW((void)(TInt32(65536) * 32768), EIntOverflow);
  EXPECT_THROW((void)Div(INT32_MIN, -1), EIntOverflow);
}

TEST(TStrings, IndexOfFindsTheFirstWholeMatchIgnoringCase) {
  TStrings items;
  for (const char* item : {"eth0", "Loopback", "LOOPBACK", "wlan0", "\xC4ther"}) items.Add(item);
  struct Case {
    const char* text;
    int index;
  };
  const Case cases[] = {
      {"eth0", 0},    {"loopback", 1}, {"LOOPBACK", 1}, {"wlan", -1},
      {"wlan00", -1}, {"", -1},        {"\xE4THER", 4}, {"Kein Netzwerk ausgew\xE4hlt", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(items.IndexOf(c.text), c.index) << c.text;
  EXPECT_EQ(TStrings().IndexOf(""), -1);
}

// A message with a file name, for a tooltip: what Windows-1252 has, the rest as '?'.
TEST(Utf8ToAnsi, KeepsWhatTheCodePageHas) {
  struct TCase {
    const char* Utf8;
    const char* Ansi;
  };
  for (const TCase& c :
       {TCase{"Permission denied: /home/j\xC3\xBCrgen", "Permission denied: /home/j\xFCrgen"},
        TCase{"\xE2\x82\xAC 5", "\x80 5"},  // the euro sign
        TCase{"\xE6\x97\xA5", "?"},         // no such character
        TCase{"\xF0\x9F\x98\x80!", "?!"},   // beyond 16 bits
        TCase{"a\xC3", "a?"},
        TCase{"\xFF"
              "b",
              "?b"}}) {  // broken
    EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi) << c.Utf8;
  }
}

// An interface name for the reports: each Windows-1252 byte as its character in UTF-8.
TEST(AnsiToUtf8, WritesEachByteAsItsCharacter) {
  struct TCase {
    const char* Ansi;
    const char* Utf8;
  };
  for (const TCase& c : {TCase{"eth0", "eth0"}, TCase{"", ""},
                         TCase{"wlan-j\xFCrgen", "wlan-j\xC3\xBCrgen"},  // two bytes
                         TCase{"\x80 5", "\xE2\x82\xAC 5"},              // the euro sign: three
                         TCase{"\x81", "\xC2\x81"},  // unassigned: the control character
                         TCase{"a\x01\x7F", "a\x01\x7F"}}) {
    EXPECT_EQ(AnsiToUtf8(c.Ansi), c.Utf8) << c.Ansi;
  }
  // One to one: every byte comes back from its character.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string ansi(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi) << byte;
  }
}

}  // namespace
}  // namespace zelmora
