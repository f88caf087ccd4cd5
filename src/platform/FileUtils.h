// Zelmora - network traffic monitor. File-system helpers: where the program lives, folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// The full path of the running executable, as the kernel names it in /proc/self/exe; empty
// when it cannot be read.
[[nodiscard]] std::string ExecutablePath();

// The inode number of what path names, its links followed (stat); nullopt when it cannot be
// looked up. For /proc/self/ns/net that is the number of the process's network namespace.
[[nodiscard]] std::optional<std::uint64_t> FileInode(const std::string& path);

// The leading part of path up to and including its last '/'; empty when it has none.
[[nodiscard]] std::string ExtractFilePath(std::string_view path);

// A file name as the user reads it, for messages: the file system's bytes taken as UTF-8 (the
// encoding of file names on every current Linux desktop), each byte that is no part of a
// valid UTF-8 sequence replaced by U+FFFD. The bytes themselves stay the name for the system.
[[nodiscard]] std::string FileNameText(std::string_view name);

// What decides where a copy of the program keeps its settings.
struct TUserFolders {
  // The bin folder of the install prefix this build was configured for, with its trailing
  // "/" and its links followed: a copy that runs from there is the installed one.
  std::string InstallBinDir;
  std::string ConfigHome;  // $XDG_CONFIG_HOME as it is set; used only when absolute
  std::string Home;        // $HOME, else the home folder the user database gives
  std::string StateHome;   // $XDG_STATE_HOME as it is set; used only when absolute

  [[nodiscard]] static TUserFolders OfThisProcess();
};

// A folder for the settings file, with its trailing "/".
struct TSettingsFolder {
  std::string Path;   // empty when no folder can be named at all (no home folder)
  unsigned Mode = 0;  // what it is made with: 0755 beside the program, 0700 for the
                      // user's configuration folder, which nobody else need read
};

// Where a copy that runs from programDir (its folder, with the trailing "/") keeps its
// settings. A copy in a folder of its own (the build folder, an unpacked one) keeps them
// beside itself, in "Config/". The installed copy keeps them in the user's configuration
// folder, $XDG_CONFIG_HOME/zelmora/ (~/.config/zelmora/ when the variable is unset or not
// absolute), because the folder it runs from is not the user's to write; and so does a copy
// that does not know its folder (no /proc), rather than the folder it was started from.
[[nodiscard]] TSettingsFolder SettingsFolder(std::string_view programDir, const TUserFolders& user);

// The settings file in a settings folder (with its trailing "/"); empty for no folder: never
// a file relative to wherever the program was started.
[[nodiscard]] std::string SettingsFileIn(std::string_view folder);

// Where that copy keeps its usage totals: beside its settings, in "Config/", except the
// installed copy, which keeps them with the user's state, $XDG_STATE_HOME/zelmora/
// (~/.local/state/zelmora/ when the variable is unset or not absolute), made 0700.
[[nodiscard]] TSettingsFolder TotalsFolder(std::string_view programDir, const TUserFolders& user);

}  // namespace zelmora
