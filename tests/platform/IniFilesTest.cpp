// Zelmora - network traffic monitor. Tests of the settings file.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "LanguageScope.h"
#include "Privileged.h"
#include "platform/FileUtils.h"
#include "platform/FileWrite.h"
#include "platform/FileWriteSeam.h"
#include "platform/IniFiles.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using test::Perms;
using test::Put;
using test::Slurp;
using test::TLanguageScope;
using test::TUmask;
using test::Utf16;

// Each test works in a folder of its own that it leaves no trace of.
class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zelmora-ini-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    Dir = name;
  }
  void TearDown() override { fs::remove_all(Dir); }

  // The file names in the test's folder.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path Dir;
};

// ---- The file the Windows program left behind -----------------------------------------

const char* const kWindowsFile = ZELMORA_TEST_DATA "/Config.ini";

TEST_F(IniFileTest, ReadsTheFileOfTheWindowsProgram) {
  const TIniFile ini(kWindowsFile);
  EXPECT_EQ(ini.ReadString("Graph", "Style", "3D"), "Balken");
  EXPECT_EQ(ini.ReadString("Graph", "Verbindung", ""), "Bluetooth-Ger\xE4t (PAN)");
  EXPECT_EQ(ini.ReadInteger("Trafic", "Breite", 169), 300);
  EXPECT_EQ(ini.ReadInteger("Trafic", "VLinks", 0), -5);
  EXPECT_EQ(ini.ReadInteger("Trafic", "VOben", 0), 20);
  EXPECT_EQ(ini.ReadString("GRAPH", "style", "3D"), "Balken");
}

TEST_F(IniFileTest, WritingIntoTheWindowsFileChangesOnlyTheValuesWritten) {
  const fs::path path = Dir / "Config.ini";
  fs::copy_file(kWindowsFile, path);
  TIniFile ini(path.string());
  ini.WriteInteger("Trafic", "Breite", 412);
  ini.WriteString("Graph", "Verbindung", "lo");
  ini.WriteString("Trafic", "Neu", "1");
  EXPECT_EQ(Slurp(path),
            "[Graph]\r\nStyle=Balken\r\nVerbindung=lo\r\n\r\n"
            "[Trafic]\r\nBreite=412\r\nVLinks=-5\r\nVOben=20\r\nNeu=1\r\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"Config.ini"});
}

// ---- Reads ----------------------------------------------------------------------------

TEST_F(IniFileTest, ReadStringFindsTheFirstMatchingSectionAndKey) {
  const std::string longValue(3000, 'v');
  struct Case {
    std::string file;
    const char* section;
    const char* ident;
    std::string expected;  // "<default>" when the default comes back
  };
  const Case cases[] = {
      {"[Graph]\nStyle=Linie\n", "Graph", "Style", "Linie"},
      {"[Graph]\r\nStyle=Linie\r\n", "Graph", "Style", "Linie"},
      {"[Graph]\nStyle=Linie", "Graph", "Style", "Linie"},  // no line end at the end
      {"[Graph]\nStyle=Linie\n", "Graph", "Verbindung", "<default>"},
      {"[Graph]\nStyle=Linie\n", "Trafic", "Style", "<default>"},
      {"", "Graph", "Style", "<default>"},
      // Letter case of names, also beyond ASCII (Windows-1252 Ä / ä), but not of values.
      {"[gRAPH]\nsTYLE=Linie\n", "Graph", "Style", "Linie"},
      {"[\xC4nderung]\nK=1\n", "\xE4NDERUNG", "k", "1"},
      {"[Graph]\nStyle=linie\n", "Graph", "Style", "linie"},
      // Blanks around names and values are not part of them; inside they are.
      {"  [ Graph ]  \n\t Style \t=  Linie 2 \t\n", "Graph", "Style", "Linie 2"},
      {"[Graph]\nStyle=\n", "Graph", "Style", ""},
      {"[Graph]\nStyle=   \n", "Graph", "Style", ""},
      // The value runs from the first "=" to the line end; one pair of matching quotes
      // around it is taken off, as the Windows profile functions do.
      {"[A]\nk=a=b;c\n", "A", "k", "a=b;c"},
      {"[A]\nk=\"quoted\"\n", "A", "k", "quoted"},
      {"[A]\nk= 'lo' \n", "A", "k", "lo"},
      {"[A]\nk=\"\"two\"\"\n", "A", "k", "\"two\""},
      {"[A]\nk=\"mixed'\n", "A", "k", "\"mixed'"},
      {"[A]\nk=\"\n", "A", "k", "\""},
      {"[A]\nk=\"\"\n", "A", "k", ""},
      // The first section and the first key of the name win.
      {"[A]\nk=1\nk=2\n", "A", "k", "1"},
      {"[A]\nx=1\n[B]\nk=2\n[a]\nk=3\n", "A", "k", "<default>"},
      // Comments, keys before any section, keys of other sections and text without "=".
      {"[A]\n;k=1\nk=2\n", "A", "k", "2"},
      {"k=1\n[A]\n", "A", "k", "<default>"},
      {"[B]\nk=1\n[A]\n", "A", "k", "<default>"},
      {"[A]\nk\nk=2\n", "A", "k", "2"},
      {"[A] trailing text\nk=1\n", "A", "k", "1"},
      // Windows-1252 bytes pass through unchanged.
      {"[Graph]\nVerbindung=Ger\xE4t \x80\n", "Graph", "Verbindung", "Ger\xE4t \x80"},
      // A value longer than 2047 characters comes back cut to its first 2047.
      {"[A]\nk=" + longValue + "\n", "A", "k", longValue.substr(0, 2047)},
      {"[A]\nk=" + longValue.substr(0, 2047) + "\n", "A", "k", longValue.substr(0, 2047)},
  };
  const fs::path path = Dir / "Config.ini";
  const TIniFile ini(path.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 60));
    Put(path, c.file);
    EXPECT_EQ(ini.ReadString(c.section, c.ident, "<default>"), c.expected);
  }
}

TEST_F(IniFileTest, ReadSectionGivesEachKeyAsReadStringReadsIt) {
  using TValues = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string file;
    TValues expected;
  };
  const Case cases[] = {
      {"[Kontingent]\nwlan0=50\neth%3D1 = 7.5 \n", {{"wlan0", "50"}, {"eth%3D1", "7.5"}}},
      // Only the first section of the name, only the first key of a name (letter case aside),
      // no comments, no lines without "=", and values unquoted as ReadString does.
      {"[kontingent]\nA=1\n;b=2\nx\na=3\nB='4'\n[Kontingent]\nC=5\n", {{"A", "1"}, {"B", "4"}}},
      {"[Graph]\nk=1\n", {}},
      {"", {}},
      {"\xEF\xBB\xBF[Kontingent]\r\n\xE4th0=1\r\n", {{"\xE4th0", "1"}}},
  };
  const fs::path path = Dir / "Config.ini";
  const TIniFile ini(path.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Put(path, c.file);
    EXPECT_EQ(ini.ReadSection("Kontingent"), c.expected);
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(ini.ReadString("Kontingent", name, "<default>"), value);
    }
  }
  Put(path, Utf16(u"[Kontingent]\r\nGer\u00E4t=2\r\n"));
  EXPECT_EQ(ini.ReadSection("Kontingent"), (TValues{{"Ger\xE4t", "2"}}));
  EXPECT_EQ(TIniFile((Dir / "missing.ini").string()).ReadSection("Kontingent"), TValues{});
}

// Files saved by Windows programs and editors read as the Windows profile functions read
// them, with either line end, and a write keeps their encoding, mark and line ends.
TEST_F(IniFileTest, FilesFromWindowsAndEditorsReadAsWindowsReadsThem) {
  struct Case {
    const char* what;
    std::string mark;                // written before the text
    std::vector<std::string> lines;  // the file's lines
    const char* key;                 // in [Graph]
    std::string expected;            // "<default>" when the default comes back
    std::vector<std::string> after;  // the lines after writing Breite=300 into [Graph]
  };
  const std::string kUtf8Mark = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"a UTF-8 mark",
       kUtf8Mark,
       {"[Graph]", "Style=Linie"},
       "Style",
       "Linie",
       {"[Graph]", "Style=Linie", "Breite=300"}},
      {"double quotes",
       "",
       {"[Graph]", "Verbindung=\"lo\""},
       "Verbindung",
       "lo",
       {"[Graph]", "Verbindung=\"lo\"", "Breite=300"}},
      {"single quotes",
       "",
       {"[Graph]", "Style='3D'"},
       "Style",
       "3D",
       {"[Graph]", "Style='3D'", "Breite=300"}},
      {"a NUL in a line",
       "",
       {"[Graph]", std::string("Style=3D\0 and the rest", 22)},
       "Style",
       "3D",
       {"[Graph]", std::string("Style=3D\0 and the rest", 22), "Breite=300"}},
      {"a NUL after a heading",
       "",
       {std::string("[Graph]\0x", 9), "Style=3D"},
       "Style",
       "3D",
       {std::string("[Graph]\0x", 9), "Style=3D", "Breite=300"}},
      {"no closing bracket",
       "",
       {"[Graph", "Style=Linie"},
       "Style",
       "<default>",
       {"[Graph", "Style=Linie", "[Graph]", "Breite=300"}},
  };
  const fs::path path = Dir / "Config.ini";
  for (const auto& c : cases) {
    for (const std::string lineEnd : {"\r\n", "\n", "\r"}) {
      SCOPED_TRACE(std::string(c.what) + (lineEnd == "\r\n" ? ", CR LF"
                                          : lineEnd == "\n" ? ", LF"
                                                            : ", CR"));
      const auto join = [&](const std::vector<std::string>& lines) {
        std::string text = c.mark;
        for (const auto& line : lines) text += line + lineEnd;
        return text;
      };
      Put(path, join(c.lines));
      TIniFile ini(path.string());
      EXPECT_EQ(ini.ReadString("Graph", c.key, "<default>"), c.expected);
      ini.WriteInteger("Graph", "Breite", 300);
      EXPECT_EQ(Slurp(path), join(c.after));
      EXPECT_EQ(ini.ReadInteger("Graph", "Breite", 0), 300);
      EXPECT_EQ(ini.ReadString("Graph", c.key, "<default>"), c.expected);
    }
  }
}

// Notepad's "Unicode": UTF-16LE with its mark. Reads give Windows-1252 text ('?' for what
// the code page lacks); a write changes one value and keeps every other character.
TEST_F(IniFileTest, AUtf16FileReadsAsWindows1252AndKeepsItsEncodingOnWrite) {
  const fs::path path = Dir / "Config.ini";
  for (const std::u16string_view lineEnd : {u"\r\n", u"\n"}) {
    SCOPED_TRACE(lineEnd.size() == 2 ? "CR LF" : "LF");
    const std::u16string nl(lineEnd);
    Put(path, Utf16(u"[Graph]" + nl + u"Verbindung=Ger\u00E4t \u20AC" + nl + u"Style='Linie'" + nl +
                    u"Name=\u03A9 \U0001F4C1" + nl));
    TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("graph", "VERBINDUNG", ""), "Ger\xE4t \x80");
    EXPECT_EQ(ini.ReadString("Graph", "Style", ""), "Linie");
    EXPECT_EQ(ini.ReadString("Graph", "Name", ""), "? ?");
    ini.WriteString("Graph", "Verbindung", "wl\xE4n0");
    ini.WriteInteger("Trafic", "Breite", 300);
    EXPECT_EQ(Slurp(path),
              Utf16(u"[Graph]" + nl + u"Verbindung=wl\u00E4n0" + nl + u"Style='Linie'" + nl +
                    u"Name=\u03A9 \U0001F4C1" + nl + u"[Trafic]" + nl + u"Breite=300" + nl));
    EXPECT_EQ(ini.ReadString("Graph", "Verbindung", ""), "wl\xE4n0");
    EXPECT_EQ(ini.ReadInteger("Trafic", "Breite", 0), 300);
  }
}

TEST_F(IniFileTest, ReadsOfAFileThatIsNotThereGiveTheDefaultAndMakeNothing) {
  Put(Dir / "plain", "x");
  fs::create_directory(Dir / "folder");
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  const fs::path paths[] = {
      Dir / "Config.ini",             // no file
      Dir / "Config" / "Config.ini",  // no folder
      Dir / "plain" / "Config.ini",   // a regular file where the folder should be
      Dir / "folder",                 // a folder where the file should be
      Dir / "fifo",                   // no regular file, and no writer behind it
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path.string());
    const TIniFile ini(path.string());
    EXPECT_EQ(ini.FileName(), path.string());
    EXPECT_EQ(ini.ReadString("Graph", "Verbindung", "Kein Netzwerk ausgew\xE4hlt"),
              "Kein Netzwerk ausgew\xE4hlt");
    EXPECT_EQ(ini.ReadInteger("Trafic", "Breite", 169), 169);
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"plain", "folder", "fifo"}));
}

// A settings file is read up to 16 MiB; a larger one reads as one that cannot be read (every
// value its default) and is never written over, so that what it holds is not lost; nor is a
// write made that would take the file past the limit.
TEST_F(IniFileTest, AFileOverSixteenMebibytesIsNeitherReadNorWritten) {
  constexpr std::size_t kLimit = 16u << 20;
  struct Case {
    const char* what;
    std::size_t size;
    bool read;
  };
  const Case cases[] = {
      {"16 MiB", kLimit, true},
      {"one byte more", kLimit + 1, false},
  };
  const fs::path path = Dir / "Config.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The value, then a comment to make up the size.
    std::string text = "[Graph]\nStyle=Balken\n;";
    text += std::string(c.size - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), c.size);
    Put(path, text);
    TIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("Graph", "Style", "3D"), c.read ? "Balken" : "3D");
    // Nor is a file written that the next start could not read.
    EXPECT_THROW(ini.WriteString("Graph", "Style", "Balken und mehr"), EIniFileException);
    EXPECT_TRUE(Slurp(path) == text) << "written over";  // 16 MiB: not for the log
    if (!c.read) {
      EXPECT_THROW(ini.WriteString("Graph", "Style", "Linie"), EIniFileException);
      EXPECT_TRUE(Slurp(path) == text) << "written over";
    } else {
      ini.WriteString("Graph", "Style", "Linie");
      EXPECT_EQ(ini.ReadString("Graph", "Style", "3D"), "Linie");
    }
  }
}

TEST_F(IniFileTest, ReadIntegerTakesDecimalAndHexadecimalTextThatFits32Bits) {
  constexpr std::int32_t kDefault = 4711;
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* stored;
    std::int32_t value;
  };
  const Case cases[] = {
      {"300", 300},
      {"-5", -5},
      {"+7", 7},
      {"0", 0},
      {"007", 7},
      {"  12", 12},
      {"2147483647", 2147483647},
      {"-2147483648", kMin},
      {"2147483648", kDefault},
      {"-2147483649", kDefault},
      {"99999999999", kDefault},
      // Hexadecimal: every prefix, either letter case, the 32-bit pattern, "-" negates it.
      {"0x12C", 300},
      {"0X12c", 300},
      {"$FF", 255},
      {"$ff", 255},
      {"x1A", 26},
      {"X1a", 26},
      {"-$10", -16},
      {"-0x10", -16},
      {"+$10", 16},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", kMin},
      {"-$80000000", kMin},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$00000000FF", 255},  // leading zeros do not count against the 32 bits
      {"$100000000", kDefault},
      // Anything else gives the default.
      {"", kDefault},
      {"-", kDefault},
      {"+", kDefault},
      {"$", kDefault},
      {"0x", kDefault},
      {"-0x", kDefault},
      {"42abc", kDefault},
      {"1 2", kDefault},
      {"--5", kDefault},
      {"+-5", kDefault},
      {"5-", kDefault},
      {"1e3", kDefault},
      {"12.5", kDefault},
      {"$G", kDefault},
      {"$-5", kDefault},
      {"00x1", kDefault},
      {"0x0x1", kDefault},
      {"\xB2", kDefault},  // superscript two is no digit
  };
  const fs::path path = Dir / "Config.ini";
  const TIniFile ini(path.string());
  for (const auto& c : cases) {
    Put(path, std::string("[Trafic]\nBreite=") + c.stored + "\n");
    EXPECT_EQ(ini.ReadInteger("Trafic", "Breite", kDefault), c.value) << '"' << c.stored << '"';
  }
}

// ---- Writes ---------------------------------------------------------------------------

TEST_F(IniFileTest, WriteStringChangesOneLineOrAddsItAndKeepsEveryOtherByte) {
  struct Case {
    std::optional<std::string> before;  // std::nullopt: no file yet
    const char* section;
    const char* ident;
    std::string value;
    std::string after;
  };
  const Case cases[] = {
      // A new file gets LF line ends.
      {std::nullopt, "Graph", "Style", "3D", "[Graph]\nStyle=3D\n"},
      {"", "Graph", "Style", "3D", "[Graph]\nStyle=3D\n"},
      // An existing key: only its value changes; its name keeps the file's spelling.
      {"[Graph]\nStyle=3D\n", "Graph", "Style", "Linie", "[Graph]\nStyle=Linie\n"},
      {"[Graph]\r\nStyle=3D\r\n", "graph", "STYLE", "Linie", "[Graph]\r\nStyle=Linie\r\n"},
      {"[Graph]\n  Style = 3D  \n", "Graph", "Style", "Linie", "[Graph]\n  Style = Linie\n"},
      {"[A]\nk=old\n", "A", "k", "", "[A]\nk=\n"},
      {"[A]\nk=\nx=1\n", "A", "k", "new", "[A]\nk=new\nx=1\n"},
      // Blanks around the names given are not part of them either.
      {"[Graph]\nStyle=3D\n", " Graph ", "Style\t", "Linie", "[Graph]\nStyle=Linie\n"},
      // A new key goes after the last key of its section, in the file's line-end style.
      {"[Graph]\r\nStyle=3D\r\n", "Graph", "Verbindung", "lo",
       "[Graph]\r\nStyle=3D\r\nVerbindung=lo\r\n"},
      {"[Graph]\nStyle=3D\n; closing comment\n\n[Trafic]\nBreite=1\n", "Graph", "Verbindung", "lo",
       "[Graph]\nStyle=3D\nVerbindung=lo\n; closing comment\n\n[Trafic]\nBreite=1\n"},
      {"[Graph]\n\n[Trafic]\n", "Graph", "Style", "3D", "[Graph]\nStyle=3D\n\n[Trafic]\n"},
      // A new section goes at the end.
      {"[Graph]\r\nStyle=3D\r\n", "Trafic", "Breite", "300",
       "[Graph]\r\nStyle=3D\r\n[Trafic]\r\nBreite=300\r\n"},
      // A last line without its line end gets one before anything is added after it.
      {"[Graph]\nStyle=3D", "Graph", "Verbindung", "lo", "[Graph]\nStyle=3D\nVerbindung=lo\n"},
      {"[A]\r\nx=1", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
      {"[A]", "A", "k", "v", "[A]\nk=v\n"},
      {"[A]\r\nx=1\r", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
      // Comments, unknown sections and keys, and later keys of the same name stay as they are.
      {"; Zelmora\n[Other]\nStyle=x\n[Graph]\n;Style=old\nFoo=bar\nStyle=3D\nStyle=dup\n", "Graph",
       "Style", "Balken",
       "; Zelmora\n[Other]\nStyle=x\n[Graph]\n;Style=old\nFoo=bar\nStyle=Balken\nStyle=dup\n"},
      // Only the first section of the name is written to.
      {"[Graph]\nA=1\n[Trafic]\n[graph]\nStyle=3D\n", "Graph", "Style", "Linie",
       "[Graph]\nA=1\nStyle=Linie\n[Trafic]\n[graph]\nStyle=3D\n"},
      // Bytes pass through; a value never adds lines: it ends at its first CR or LF.
      {std::nullopt, "Graph", "Verbindung", "Ger\xE4t \x80", "[Graph]\nVerbindung=Ger\xE4t \x80\n"},
      {std::nullopt, "A", "k", "one\r\ntwo", "[A]\nk=one\n"},
      {"[A]\nk=1\n", "A", "k", "one\ntwo\n[B]", "[A]\nk=one\n"},
      // Nor at a NUL, where a C string ends and a line's text does when it is read.
      {std::nullopt, "A", "k", std::string("one\0two", 7), "[A]\nk=one\n"},
      // Blanks around a value would not read back: the value goes in quotes.
      {std::nullopt, "A", "k", " two blanks ", "[A]\nk=\" two blanks \"\n"},
      {std::nullopt, "A", "k", "\tx", "[A]\nk=\"\tx\"\n"},
  };
  const fs::path path = Dir / "Config.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("<no file>"));
    fs::remove(path);
    if (c.before) Put(path, *c.before);
    TIniFile(path.string()).WriteString(c.section, c.ident, c.value);
    EXPECT_EQ(Slurp(path), c.after);
    EXPECT_EQ(Listing(), std::set<std::string>{"Config.ini"});
  }
}

TEST_F(IniFileTest, AFileWeWriteReadsBackToWhatWeWrote) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::string texts[] = {
      "Kein Netzwerk ausgew\xE4hlt", "a=b;c",    "[x]", "\"q\"",   "'x'", "\"", "\"\"", "", "$FF",
      std::string(2047, '\xFF'),     " blanks ", "x\t", " \"q\" ", "' '"};
  const std::int32_t numbers[] = {0, -5, 300, kMin, kMax};
  const fs::path path = Dir / "Config" / "Config.ini";
  fs::create_directory(Dir / "Config");
  TIniFile ini(path.string());
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    ini.WriteString("Texte", "T" + std::to_string(i), texts[i]);
  }
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    ini.WriteInteger("Zahlen", "Z" + std::to_string(i), numbers[i]);
  }
  const TIniFile again(path.string());
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(again.ReadString("Texte", "T" + std::to_string(i), "<default>"), texts[i]) << i;
  }
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    EXPECT_EQ(again.ReadInteger("Zahlen", "Z" + std::to_string(i), 4711), numbers[i]) << i;
  }
  // The decimal form, with "-" before negative values.
  EXPECT_NE(Slurp(path).find("\nZ1=-5\nZ2=300\nZ3=-2147483648\n"), std::string::npos);
}

TEST_F(IniFileTest, AWriteThatCannotReachTheDiskRaisesAndLeavesNothingBehind) {
  Put(Dir / "plain", "x");
  fs::create_directory(Dir / "folder");
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  const std::string paths[] = {
      (Dir / "Config" / "Config.ini").string(),  // the folder is missing
      (Dir / "plain" / "Config.ini").string(),   // a regular file where the folder should be
      (Dir / "folder").string(),                 // a folder where the file should be
      (Dir / "fifo").string(),  // something there that cannot be read is never replaced
      "",
  };
  for (const auto& path : paths) {
    TIniFile ini(path);
    try {
      ini.WriteString("Graph", "Style", "Balken");
      ADD_FAILURE() << "no exception for " << path;
    } catch (const EIniFileException& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot write to " + path);
    }
    // In German as the error box has always said it.
    try {
      const TLanguageScope german(TLanguage::German);
      ini.WriteString("Graph", "Style", "Linie");
      ADD_FAILURE() << "no exception for " << path;
    } catch (const EIniFileException& error) {
      EXPECT_EQ(std::string(error.what()), "In " + path + " kann nicht geschrieben werden");
    }
    EXPECT_THROW(ini.WriteInteger("Trafic", "Breite", 300), Exception) << path;
  }
  EXPECT_EQ(Slurp(Dir / "plain"), "x");
  EXPECT_EQ(Listing(), (std::set<std::string>{"plain", "folder", "fifo"}));
  EXPECT_TRUE(fs::is_empty(Dir / "folder"));
  EXPECT_TRUE(fs::is_fifo(Dir / "fifo"));
}

// Limits the size of files this process writes, with SIGXFSZ ignored so that a write past
// the limit fails with EFBIG instead of ending the process. This fails a write midway even
// for root, who passes every permission check.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{bytes, FOld.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

TEST_F(IniFileTest, AWriteThatFailsMidwayKeepsTheOldFileWhole) {
  const fs::path path = Dir / "Config.ini";
  const std::string old = "[Graph]\r\nStyle=3D\r\n";
  Put(path, old);
  TIniFile ini(path.string());
  {
    const TFileSizeLimit limit(64);
    EXPECT_THROW(ini.WriteString("Graph", "Verbindung", std::string(200, 'x')), EIniFileException);
  }
  EXPECT_EQ(Slurp(path), old);
  EXPECT_EQ(Listing(), std::set<std::string>{"Config.ini"});
}

TEST_F(IniFileTest, ANewFileIsReadableByAllAndAnOldFileKeepsItsMode) {
  const TUmask umask(022);
  const fs::path path = Dir / "Config.ini";
  TIniFile ini(path.string());
  ini.WriteString("Graph", "Style", "3D");
  EXPECT_EQ(Perms(path), static_cast<fs::perms>(0644));
  for (const auto mode : {0600, 0664}) {
    fs::permissions(path, static_cast<fs::perms>(mode));
    ini.WriteString("Graph", "Style", "Linie");
    EXPECT_EQ(Perms(path), static_cast<fs::perms>(mode)) << std::oct << mode;
  }
}

// ---- Writes that keep what the user set up ----------------------------------------------

// "nobody": the user a root test becomes to meet the permission checks as a user does.
constexpr uid_t kNobody = 65534;

// Runs check as a user who is not root: here when this process is not root, else in a child
// process that has become nobody. Gives check's result; false when it could not run.
bool AsNormalUser(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child == 0) {
    const bool became = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    ::_exit(became && check() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(IniFileTest, AFileTheUserMayNotWriteRefusesTheWriteAndStaysAsItWas) {
  const bool root = ::geteuid() == 0;
  // The folder is the user's to write in, so a rename over the file would go through.
  if (root) fs::permissions(Dir, static_cast<fs::perms>(0777));
  struct Case {
    const char* what;
    bool ownedByUser;
    mode_t mode;
  };
  const Case cases[] = {
      {"write-protected", true, 0444},
      {"another user's", false, 0644},
  };
  const fs::path path = Dir / "Config.ini";
  const std::string old = "[Graph]\r\nStyle=3D\r\n";
  for (const auto& c : cases) {
    if (!c.ownedByUser && !root) {
      ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to make a file of another user");
    }
    Put(path, old);
    const uid_t owner = !root ? ::geteuid() : c.ownedByUser ? kNobody : 0;
    ASSERT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const bool refused = AsNormalUser([&] {
      try {
        TIniFile(path.string()).WriteString("Graph", "Style", "Balken");
        return false;
      } catch (const EIniFileException& error) {
        return std::string(error.what()) == "Cannot write to " + path.string();
      }
    });
    EXPECT_TRUE(refused) << c.what;
    EXPECT_EQ(Slurp(path), old) << c.what;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, owner) << c.what;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(Listing(), std::set<std::string>{"Config.ini"}) << c.what;
    fs::remove(path);
  }
}

TEST_F(IniFileTest, AWriteThroughASymbolicLinkChangesTheFileItNamesAndKeepsTheLink) {
  const fs::path config = Dir / "Config";
  const fs::path dotfiles = Dir / "dotfiles";
  const fs::path link = config / "Config.ini";
  struct Case {
    const char* what;
    std::string linkText;  // what Config/Config.ini points to
    fs::path target;       // the file that must get the value
    bool targetExists;
  };
  const Case cases[] = {
      {"relative", "../dotfiles/zelmora.ini", dotfiles / "zelmora.ini", true},
      {"absolute", (dotfiles / "absolute.ini").string(), dotfiles / "absolute.ini", true},
      {"chain", "hop.ini", dotfiles / "chained.ini", true},
      {"dangling", "../dotfiles/new.ini", dotfiles / "new.ini", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(config);
    fs::remove_all(dotfiles);
    fs::create_directories(config);
    fs::create_directories(dotfiles);
    if (c.targetExists) Put(c.target, "[Graph]\nStyle=3D\n");
    fs::create_symlink(c.linkText, link);
    if (c.linkText == "hop.ini") fs::create_symlink("../dotfiles/chained.ini", config / "hop.ini");

    TIniFile ini(link.string());
    ASSERT_NO_THROW(ini.WriteString("Graph", "Style", "Balken")) << c.what;
    EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    EXPECT_EQ(fs::read_symlink(link).string(), c.linkText) << c.what;
    EXPECT_EQ(Slurp(c.target), "[Graph]\nStyle=Balken\n") << c.what;
    EXPECT_EQ(ini.ReadString("Graph", "Style", ""), "Balken") << c.what;
    // The temporary file was made beside the target and is gone.
    for (const fs::path& folder : {config, dotfiles}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
      }
    }
  }

  fs::remove(link);
  fs::create_symlink("Config.ini", link);  // a link to itself
  EXPECT_THROW(TIniFile(link.string()).WriteString("Graph", "Style", "3D"), EIniFileException);
}

// A user who may write the file but does not own it changes it in place, padding a shorter
// content with empty lines before the truncate. Killed between the two, the file is the new
// content and empty lines in the file's own line end and encoding, and reads as the new one.
TEST_F(IniFileTest, AnInPlaceWriteKilledBeforeItsTruncateLeavesEmptyLinesOfTheFilesKind) {
  if (::geteuid() != 0) ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to make a file of another user");
  struct Case {
    const char* what;
    std::string old;
    std::string left;  // after WriteString("A", "k", "1") was killed before its truncate
  };
  const Case cases[] = {
      {"CR LF", "[A]\r\nk=1234567\r\n", "[A]\r\nk=1\r\n\r\n\r\n\r\n"},
      {"LF", "[A]\nk=1234567\n", "[A]\nk=1\n\n\n\n\n\n\n"},
      {"a lone CR", "[A]\rk=123456\r", "[A]\rk=1\r\r\r\r\r\r"},
      {"UTF-8 with its mark, CR LF", "\xEF\xBB\xBF[A]\r\nk=1234567\r\n",
       "\xEF\xBB\xBF[A]\r\nk=1\r\n\r\n\r\n\r\n"},
      {"UTF-16, CR LF", Utf16(u"[A]\r\nk=1234567\r\n"), Utf16(u"[A]\r\nk=1\r\n\r\n\r\n\r\n")},
      {"UTF-16, LF", Utf16(u"[A]\nk=1234567\n"), Utf16(u"[A]\nk=1\n\n\n\n\n\n\n")},
  };
  fs::permissions(Dir, static_cast<fs::perms>(0755));
  const fs::path path = Dir / "Config.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(path, c.old);
    // Root's file, which everyone may write: the writer, nobody, rewrites it in place.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    (void)AsNormalUser([&] {
      SetFileWriteSeam({false, nullptr, [] { ::raise(SIGKILL); }});
      TIniFile(path.string()).WriteString("A", "k", "1");
      return false;  // not reached
    });
    EXPECT_EQ(Slurp(path), c.left);
    EXPECT_EQ(TIniFile(path.string()).ReadString("A", "k", ""), "1");
  }
}

// How a write in a traced child process ended (RunKilledAtSystemCall).
struct TTracedWrite {
  std::string Error;     // what went wrong with the tracing itself; empty when nothing did
  bool Refused = false;  // this process may not trace its child (a sandbox forbids ptrace)
  bool Killed = false;   // killed at the system call asked for; else over before it
  int Status = 0;        // the child's end, as waitpid gives it
};

// The exit code of a child that may not be traced.
constexpr int kNotTraced = 86;

// Runs write in a child process that this one traces (ptrace) from one system call to the
// next, and kills the child as it enters its system call number `at` (from 0), before that
// call does anything. A file changes by system calls only, so the kills at 0, 1, 2, ... until
// the write is over leave each state that a kill between two calls can leave, none by chance.
// The child exits with 0 once write has returned, 1 when it threw.
TTracedWrite RunKilledAtSystemCall(int at, const std::function<void()>& write) {
  const pid_t child = ::fork();
  if (child < 0) return {std::string("fork: ") + std::strerror(errno)};
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNotTraced);
    ::raise(SIGSTOP);  // until the tracer is ready
    try {
      write();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  TTracedWrite run;
  const auto failed = [&](const char* what) {
    run.Error = std::string(what) + ": " + std::strerror(errno);
    ::kill(child, SIGKILL);
    (void)::waitpid(child, &run.Status, 0);
    return run;
  };
  if (::waitpid(child, &run.Status, 0) != child) return failed("waitpid");
  if (WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == kNotTraced) {
    run.Refused = true;
    return run;
  }
  if (!WIFSTOPPED(run.Status) || WSTOPSIG(run.Status) != SIGSTOP) return failed("no first stop");
  // Stops at system calls come as SIGTRAP | 0x80, set apart from a real SIGTRAP; a child left
  // behind by a test that dies is killed with it.
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(options)) != 0)
    return failed("PTRACE_SETOPTIONS");
  int entered = 0;
  bool inCall = false;  // stops come at each call's entry and again at its exit
  long signal = 0;      // one the child got, passed on to it
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(signal)) != 0)
      return failed("PTRACE_SYSCALL");
    if (::waitpid(child, &run.Status, 0) != child) return failed("waitpid");
    if (!WIFSTOPPED(run.Status)) return run;  // over
    signal = 0;
    if (WSTOPSIG(run.Status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(run.Status);
      continue;
    }
    inCall = !inCall;
    if (inCall && entered++ == at) {
      ::kill(child, SIGKILL);
      if (::waitpid(child, &run.Status, 0) != child) return failed("waitpid");
      run.Killed = true;
      return run;
    }
  }
}

// Sets the write path's seam for as long as it lives.
struct TWriteSeamScope {
  explicit TWriteSeamScope(TFileWriteSeam seam) { SetFileWriteSeam(std::move(seam)); }
  ~TWriteSeamScope() { SetFileWriteSeam({}); }
};

// A write killed at any moment leaves the file whole, with the old value or the new one, and
// after the next write nothing else is left in the folder. The writer is killed at each of its
// system calls in turn, with unnamed temporary files and with named ones, as on a file system
// without the former (NFS), where a killed write leaves its temporary file behind.
TEST_F(IniFileTest, WritesKilledAtAnyMomentLeaveOneWholeFileAndNothingElse) {
  struct Case {
    const char* what;
    bool namedTemporaryFiles;
  };
  const Case cases[] = {{"unnamed temporary files", false}, {"named temporary files", true}};
  // More system calls than one write makes: one that never ends fails the test.
  constexpr int kMaxCalls = 900;
  const fs::path path = Dir / "Config.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put(path, "[Graph]\r\nStyle=3D\r\n");
    const TWriteSeamScope seam({c.namedTemporaryFiles, nullptr, nullptr});
    std::int32_t stored = 1000;  // the width in the file: the default before the first write
    int kills = 0;
    int leftBehind = 0;
    int keptOld = 0;  // kills that left the old width
    for (int at = 0;; ++at) {
      ASSERT_LT(at, kMaxCalls) << "the write never ended";
      const std::int32_t written = 1001 + at;  // each write a new width, between 1000 and 1999
      const TTracedWrite run = RunKilledAtSystemCall(
          at, [&] { TIniFile(path.string()).WriteInteger("Trafic", "Breite", written); });
      ASSERT_EQ(run.Error, "");
      if (run.Refused) ZELMORA_SKIP_WITHOUT_PRIVILEGE("the right to trace a child (ptrace)");
      const std::string text = Slurp(path);
      const std::int32_t width = TIniFile(path.string()).ReadInteger("Trafic", "Breite", 1000);
      if (!run.Killed) {
        ASSERT_TRUE(WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0)
            << "the write failed: " << run.Status;
        const std::string whole = "[Graph]\r\nStyle=3D\r\n[Trafic]\r\nBreite=";
        EXPECT_EQ(text, whole + std::to_string(written) + "\r\n");
        EXPECT_EQ(Listing(), std::set<std::string>{"Config.ini"});
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(run.Status) && WTERMSIG(run.Status) == SIGKILL)
          << "the writer stopped by itself: " << run.Status;
      ++kills;

      ASSERT_TRUE(text.starts_with("[Graph]\r\nStyle=3D\r\n")) << text;
      ASSERT_TRUE(width >= 1000 && width < 2000) << text;
      ASSERT_TRUE(width == stored || width == written)
          << "killed at system call " << at << ": " << text;
      ASSERT_TRUE(text.ends_with("\r\n")) << text;
      keptOld += width == stored ? 1 : 0;
      stored = width;
      leftBehind += static_cast<int>(Listing().size()) - 1;

      TIniFile(path.string()).WriteString("Graph", "Style", "3D");
      ASSERT_EQ(Listing(), std::set<std::string>{"Config.ini"}) << "after a kill at call " << at;
    }
    EXPECT_GT(kills, 20);
    // The kills came before the new content took the file's place, after it, and between a
    // temporary file's name and its rename.
    EXPECT_GT(keptOld, 0);
    EXPECT_LT(keptOld, kills);
    EXPECT_GT(leftBehind, 0);
    RecordProperty(std::string("kills, ") + c.what, kills);
    RecordProperty(std::string("leftBehindUntilTheNextWrite, ") + c.what, leftBehind);
  }
}

}  // namespace
}  // namespace zelmora
