// Zelmora - network traffic monitor. Tests of the file-system helpers: where the program
// lives, file names as the user reads them, folders made, and where a copy keeps its settings
// and its usage totals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Files.h"
#include "platform/FileUtils.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using test::Perms;
using test::Put;
using test::TTempFolder;
using test::TUmask;

// A name and what a helper makes of it.
struct TNameCase {
  const char* Name;
  const char* Expected;
};

TEST(ExtractFilePath, KeepsEverythingUpToTheLastSlash) {
  const TNameCase cases[] = {
      {"/opt/zelmora/zelmora", "/opt/zelmora/"},
      {"/opt/zelmora/", "/opt/zelmora/"},
      {"/zelmora", "/"},
      {"bin/zelmora", "bin/"},
      {"zelmora", ""},
      {"", ""},
      {"C:\\Programme\\Zelmora.exe", ""},  // a backslash is part of a Linux file name
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractFilePath(c.Name), c.Expected) << c.Name;
}

TEST(ExecutablePath, NamesTheRunningTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(fs::path(path).filename(), "platform_tests");
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

TEST(FileNameText, KeepsUtf8AndMarksBytesThatAreNone) {
  const TNameCase cases[] = {
      {"/home/anna/Config.ini", "/home/anna/Config.ini"},
      {"/home/j\xC3\xBCrgen", "/home/j\xC3\xBCrgen"},  // ü
      {"/home/Bal\xC5\x91", "/home/Bal\xC5\x91"},      // ő, not in Windows-1252
      {"/tmp/\xE4\xB8\xAD/\xF0\x9F\x93\x81", "/tmp/\xE4\xB8\xAD/\xF0\x9F\x93\x81"},  // 中, 📁
      {"/home/j\xFCrgen", "/home/j\xEF\xBF\xBDrgen"},                            // a Latin-1 name
      {"a\xC3", "a\xEF\xBF\xBD"},                                                // cut at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameText(c.Name), c.Expected) << c.Name;
}

// Where a copy runs from and the user's folders, and the folder that SettingsFolder or
// TotalsFolder should name for them.
struct TFolderCase {
  const char* ProgramDir;
  const char* XdgHome;  // $XDG_CONFIG_HOME for the settings, $XDG_STATE_HOME for the totals
  const char* Home;
  const char* Folder;
  unsigned Mode;
};

void ExpectFolder(const TSettingsFolder& folder, const TFolderCase& c) {
  const std::string trace = std::string(c.ProgramDir) + " " + c.XdgHome + " " + c.Home;
  EXPECT_EQ(folder.Path, c.Folder) << trace;
  EXPECT_EQ(folder.Mode, c.Mode) << trace;
}

TEST(SettingsFolder, BesideTheProgramUnlessItIsTheInstalledCopy) {
  const TFolderCase cases[] = {
      // A copy in a folder of its own: beside it, whatever the user's folders.
      {"/home/anna/zelmora/build/", "/home/anna/.cfg", "/home/anna",
       "/home/anna/zelmora/build/Config/", 0755},
      {"/usr/local/bin/sub/", "", "/home/anna", "/usr/local/bin/sub/Config/", 0755},
      // The installed copy: the user's configuration folder.
      {"/usr/local/bin/", "/home/anna/.cfg", "/home/anna", "/home/anna/.cfg/zelmora/", 0700},
      {"/usr/local/bin/", "/home/anna/.cfg/", "/home/anna", "/home/anna/.cfg/zelmora/", 0700},
      {"/usr/local/bin/", "", "/home/anna", "/home/anna/.config/zelmora/", 0700},
      {"/usr/local/bin/", "relative/cfg", "/home/anna/", "/home/anna/.config/zelmora/", 0700},
      // A copy that does not know where it is: the same, never the working folder.
      {"", "/home/anna/.cfg", "/home/anna", "/home/anna/.cfg/zelmora/", 0700},
      {"", "", "/root", "/root/.config/zelmora/", 0700},
      // No folder to name at all.
      {"", "", "", "", 0},
      {"/usr/local/bin/", "cfg", "home", "", 0},
  };
  for (const auto& c : cases) {
    const TUserFolders user{"/usr/local/bin/", c.XdgHome, c.Home, ""};
    ExpectFolder(SettingsFolder(c.ProgramDir, user), c);
  }
}

TEST(SettingsFolder, TheInstalledCopyIsFoundWithItsLinksFollowed) {
  const TUserFolders user = TUserFolders::OfThisProcess();
  ASSERT_FALSE(user.InstallBinDir.empty());
  EXPECT_EQ(user.InstallBinDir.back(), '/');
  EXPECT_TRUE(fs::path(user.InstallBinDir).is_absolute());
  if (fs::exists(user.InstallBinDir)) {
    EXPECT_EQ(fs::canonical(user.InstallBinDir).string() + "/", user.InstallBinDir);
  }
}

// The installed copy keeps its totals with the user's state; any other copy beside its
// settings.
TEST(TotalsFolder, TheInstalledCopyKeepsItsTotalsWithTheUsersState) {
  using TCase = TFolderCase;
  for (const TCase& c : {
           TCase{"/home/anna/zelmora/build/", "/s", "/home/anna",
                 "/home/anna/zelmora/build/Config/", 0755},
           TCase{"/usr/local/bin/", "/home/anna/st", "/home/anna", "/home/anna/st/zelmora/", 0700},
           TCase{"/usr/local/bin/", "", "/home/anna", "/home/anna/.local/state/zelmora/", 0700},
           TCase{"/usr/local/bin/", "st", "/home/anna/", "/home/anna/.local/state/zelmora/", 0700},
           TCase{"", "", "/root", "/root/.local/state/zelmora/", 0700},
           TCase{"/usr/local/bin/", "", "", "", 0},
       }) {
    const TUserFolders user{"/usr/local/bin/", "/home/anna/.cfg", c.Home, c.XdgHome};
    ExpectFolder(TotalsFolder(c.ProgramDir, user), c);
  }
}

}  // namespace
}  // namespace zelmora
