// Zelmora - network traffic monitor. Tests of the write path that the settings and the usage
// totals share: whose links and folders it trusts, which files it refuses, and what a write
// keeps of the file it changes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "Privileged.h"
#include "platform/FileReadSeam.h"
#include "platform/FileWrite.h"
#include "platform/FileWriteSeam.h"
#include "platform/IniFiles.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using test::Perms;
using test::Put;
using test::Slurp;
using test::TTempFolder;
using test::TUmask;
using test::Utf16;

// "nobody" and "nogroup": the running user R of the cases that do not run as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Ids no account need have: "another user", a group R belongs to, a group R is not in.
constexpr uid_t kOther = 4711;
constexpr gid_t kShared = 4712;

constexpr const char* kAclName = "system.posix_acl_access";

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The file's access ACL as the kernel stores it; empty when it has none.
std::string AclOf(const fs::path& path) {
  std::string bytes(1024, '\0');
  const ssize_t size = ::getxattr(path.c_str(), kAclName, bytes.data(), bytes.size());
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return bytes;
}

// Sets an access ACL of one named user besides the owner, the group and the others, in the
// kernel's form (version 2, then tag, permissions and id of each entry, little-endian), so
// that no ACL tool is needed.
void GiveAcl(const fs::path& path, uid_t user, unsigned userPerms) {
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  struct Entry {
    std::uint16_t
        tag;  // ACL_USER_OBJ 1, ACL_USER 2, ACL_GROUP_OBJ 4, ACL_MASK 0x10, ACL_OTHER 0x20
    std::uint16_t perms;
    std::uint32_t id;
  };
  const Entry entries[] = {
      {0x01, 6, kNoId}, {0x02, static_cast<std::uint16_t>(userPerms), user},
      {0x04, 4, kNoId}, {0x10, 6, kNoId},
      {0x20, 4, kNoId},
  };
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const Entry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perms, 2);
    put(entry.id, 4);
  }
  ASSERT_EQ(::setxattr(path.c_str(), kAclName, bytes.data(), bytes.size(), 0), 0) << path;
}

// Who runs a write: root, or R, which is nobody with its group and the extra groups given.
struct TUser {
  bool root = false;
  std::vector<gid_t> groups;
};
const TUser kRoot{true, {}};
const TUser kR{false, {}};

// What step gives as user: in this process for root, else in a child process that has become
// that user and hands its text back through a pipe; nothing when the child could not.
std::optional<std::string> RunAs(const TUser& user, const std::function<std::string()>& step) {
  if (user.root) return step();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::vector<gid_t> groups = user.groups;
    groups.push_back(kNogroup);
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(kNogroup) != 0 ||
        ::setuid(kNobody) != 0) {
      ::_exit(1);
    }
    const std::string message = step();
    const bool sent =
        ::write(pipeFds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string message;
  char chunk[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof(chunk))) > 0;) {
    message.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return message;
}

// A result as "<errno> <path>" and back.
std::string Encoded(const TFileWriteResult& result) {
  return std::to_string(result.Error) + " " + result.Path;
}
TFileWriteResult Decoded(const std::optional<std::string>& message) {
  const std::size_t blank = message ? message->find(' ') : std::string::npos;
  if (blank == std::string::npos) return {-1, "the child could not become nobody"};
  return {std::stoi(message->substr(0, blank)), message->substr(blank + 1)};
}

// The result of the write of contents to path as user (see RunAs).
TFileWriteResult WriteAs(const TUser& user, const fs::path& path, std::string_view contents,
                         std::string_view lineEnd = "\n") {
  return Decoded(
      RunAs(user, [&] { return Encoded(WriteFileContents(path.string(), contents, lineEnd)); }));
}

// The result of making the folder at path as user (see RunAs).
TFileWriteResult MakeFoldersAs(const TUser& user, const fs::path& path, unsigned mode) {
  return Decoded(RunAs(user, [&] { return Encoded(MakeFolders(path.string(), mode)); }));
}

// The result of the read of path (at most maxSize bytes) as user (see RunAs): the outcome as
// for a write, then a NUL and the bytes read.
TFileReadResult ReadAs(const TUser& user, const fs::path& path, std::size_t maxSize) {
  const std::optional<std::string> message = RunAs(user, [&] {
    const TFileReadResult result = ReadFileContents(path.string(), maxSize);
    return Encoded({result.Error, result.Path}) + '\0' + result.Contents;
  });
  const std::size_t end = message ? message->find('\0') : std::string::npos;
  if (end == std::string::npos) return {-1, "the child could not become nobody", {}};
  const TFileWriteResult outcome = Decoded(message->substr(0, end));
  return {outcome.Error, outcome.Path, message->substr(end + 1)};
}

// Each test works in a folder of its own that nobody may enter, and leaves no trace of it.
class FileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "zelmora-write-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    Dir = name;
    fs::permissions(Dir, static_cast<fs::perms>(0755));
  }
  void TearDown() override {
    SetFileWriteSeam({});
    SetFileReadSeam({});
    fs::remove_all(Dir);
  }

  // A folder in the test's folder, of this owner and mode.
  fs::path Folder(const char* name, uid_t owner, mode_t mode) const {
    const fs::path folder = Dir / name;
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    return folder;
  }

  // A file of this content, owner, group and mode.
  static void MakeFile(const fs::path& path, const std::string& content, uid_t owner, gid_t group,
                       mode_t mode) {
    Put(path, content);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // A symbolic link of this owner.
  static void MakeLink(const fs::path& target, const fs::path& link, uid_t owner) {
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, static_cast<gid_t>(-1)), 0);
  }

  // How a caller names a file: itself, or through a link in a shared sticky folder (where any
  // user may plant one) to the file or to its folder.
  enum class TLink { None, ForFile, ForFolder };

  // The path to file that a caller names, with a link of linkOwner's made as how says; the link
  // in link (empty for none).
  fs::path PathTo(const fs::path& file, TLink how, uid_t linkOwner, fs::path& link) const {
    const fs::path shared = Folder("shared", 0, 01777);
    link.clear();
    if (how == TLink::ForFile) {
      link = shared / file.filename();
      MakeLink(file, link, linkOwner);
      return link;
    }
    if (how == TLink::ForFolder) {
      link = shared / "zelmora";
      MakeLink(file.parent_path(), link, linkOwner);
      return link / file.filename();
    }
    return file;
  }

  std::set<std::string> Listing(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path Dir;
};

#define ZELMORA_NEEDS_ROOT()                                              \
  if (::geteuid() != 0) {                                                 \
    ZELMORA_SKIP_WITHOUT_PRIVILEGE("root, to make files of other users"); \
  }

// Whose links a write follows and into whose folder it writes. A link stands either for the
// file (Config.ini) or for the folder on the way to it, in a shared sticky folder where any
// user may plant one; it points into the folder that gets the file. Root follows only root's
// links and writes only into root's folders; R follows its own links and root's.
TEST_F(FileWriteTest, LinksAndFoldersOfOtherUsersAreRefused) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    bool asRoot;
    TLink link;
    uid_t linkOwner;
    uid_t folderOwner;  // of the folder that gets the file
    bool fileThere;     // the file is there, its folder owner's, readable by its owner only
    bool written;
  };
  const Case cases[] = {
      {"root, root's link to the file", true, TLink::ForFile, 0, 0, true, true},
      {"root, root's link to the folder", true, TLink::ForFolder, 0, 0, false, true},
      {"root, no link, root's folder", true, TLink::None, 0, 0, true, true},
      {"root, another user's link to a root-only file", true, TLink::ForFile, kOther, 0, true,
       false},
      {"root, another user's link to the folder", true, TLink::ForFolder, kOther, 0, false, false},
      {"root, R's link", true, TLink::ForFile, kNobody, 0, false, false},
      {"root, no link, a user's folder", true, TLink::None, 0, kNobody, false, false},
      {"root, no link, a user's folder with a file", true, TLink::None, 0, kNobody, true, false},
      {"root, root's link into a user's folder", true, TLink::ForFile, 0, kNobody, false, false},
      {"R, no link, R's folder", false, TLink::None, 0, kNobody, true, true},
      {"R, no link, root's shared folder", false, TLink::None, 0, 0, false, true},
      {"R, R's link to the file", false, TLink::ForFile, kNobody, kNobody, true, true},
      {"R, root's link to the folder", false, TLink::ForFolder, 0, 0, false, true},
      {"R, another user's link to the file", false, TLink::ForFile, kOther, 0, false, false},
      {"R, another user's link to R's file", false, TLink::ForFile, kOther, kNobody, true, false},
      {"R, another user's link to the folder", false, TLink::ForFolder, kOther, kNobody, false,
       false},
  };
  const std::string old = "[Secret]\nroot=only\n";
  const std::string written = "[Trafic]\nBreite=300\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dir / "shared");
    fs::remove_all(Dir / "store");
    const fs::path store = Folder("store", c.folderOwner, 01777);
    const fs::path file = store / "Config.ini";
    const gid_t group = c.folderOwner == 0 ? 0 : kNogroup;
    if (c.fileThere) MakeFile(file, old, c.folderOwner, group, 0600);
    fs::path link;
    const fs::path path = PathTo(file, c.link, c.linkOwner, link);
    // A link that is not followed is where the write stops; else it stops at the file.
    const bool linkTrusted = c.linkOwner == 0 || (!c.asRoot && c.linkOwner == kNobody);
    const fs::path refusedAt = c.link != TLink::None && !linkTrusted ? link : file;

    const TFileWriteResult result = WriteAs(c.asRoot ? kRoot : kR, path, written);
    if (c.written) {
      EXPECT_TRUE(result.Ok()) << result.Reason();
      EXPECT_EQ(Slurp(file), written);
    } else {
      EXPECT_EQ(result.Error, EACCES) << result.Reason();
      EXPECT_EQ(result.Path, refusedAt.string());
      EXPECT_EQ(fs::exists(file), c.fileThere);
      if (c.fileThere) {
        EXPECT_EQ(Slurp(file), old);
      }
    }
    if (c.link != TLink::None) {
      EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_EQ(Listing(store).size(), fs::exists(file) ? 1u : 0u);
  }
}

// The owner's write bit is the file's own protection: no caller replaces a file without it,
// root included, also when its group or an ACL would let the caller write.
TEST_F(FileWriteTest, AFileWithoutItsOwnersWriteBitIsNeverWritten) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    TUser user;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const Case cases[] = {
      {"root's own file", kRoot, 0, 0, 0444},
      {"R's file, as root", kRoot, kNobody, kNogroup, 0444},
      {"writable for the group, as its member", TUser{false, {kShared}}, kOther, kShared, 0464},
      {"writable for everyone", kR, kOther, kShared, 0466},
  };
  const fs::path folder = Folder("store", 0, 0777);
  const fs::path file = folder / "Config.ini";
  const std::string old = "[Graph]\nStyle=3D\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    MakeFile(file, old, c.owner, c.group, c.mode);
    const ino_t inode = StatOf(file).st_ino;
    const TFileWriteResult result = WriteAs(c.user, file, "[Graph]\nStyle=Balken\n");
    EXPECT_EQ(result.Error, EACCES) << result.Reason();
    EXPECT_EQ(result.Path, file.string());
    EXPECT_EQ(Slurp(file), old);
    EXPECT_EQ(StatOf(file).st_ino, inode);
    EXPECT_EQ(StatOf(file).st_mode & 07777, c.mode);
    EXPECT_EQ(Listing(folder), std::set<std::string>{"Config.ini"});
  }
}

// What a write keeps of the file: owner, group, mode and ACL always; and the file itself
// (inode, hard links) where the writer is not its owner and so rewrites it in place.
TEST_F(FileWriteTest, AWriteKeepsOwnerGroupModeAndAclAndAWriterWhoIsNoOwnerKeepsTheFile) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    TUser user;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::optional<uid_t> aclUser;  // an ACL entry that lets this user read and write
    bool inPlace;
  };
  const Case cases[] = {
      {"R in the file's group", TUser{false, {kShared}}, kOther, kShared, 0664, std::nullopt, true},
      {"R through an ACL", kR, kOther, kShared, 0644, kNobody, true},
      {"R, the owner, with an ACL for another user", TUser{false, {kShared}}, kNobody, kShared,
       0640, kOther, false},
      {"root, another user's file with an ACL", kRoot, kNobody, kShared, 0640, kOther, false},
      {"root, another user's file", kRoot, kOther, kShared, 0604, std::nullopt, false},
  };
  // A longer, then a shorter, then a longer content again: the in-place rewrite pads and
  // truncates, and grows the file.
  const std::string contents[] = {
      "[Graph]\r\nStyle=3D\r\nVerbindung=eth0\r\n",
      "[Graph]\r\nStyle=Linie\r\n",
      "[Graph]\r\nStyle=Balken\r\nVerbindung=wlan0\r\n[Trafic]\r\nBreite=300\r\n",
  };
  const fs::path folder = Folder("store", 0, 0777);
  const fs::path file = folder / "Config.ini";
  const fs::path hardLink = folder / "Config-hard.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    fs::remove(hardLink);
    // The folder is root's, or the owner's where R is the owner; anyone may write in it.
    const uid_t folderOwner = c.user.root || c.inPlace ? 0 : kNobody;
    ASSERT_EQ(::chown(folder.c_str(), folderOwner, static_cast<gid_t>(-1)), 0);
    MakeFile(file, "[Graph]\r\nStyle=3D\r\n", c.owner, c.group, c.mode);
    if (c.aclUser) GiveAcl(file, *c.aclUser, 6);
    if (c.inPlace) fs::create_hard_link(file, hardLink);
    const struct stat before = StatOf(file);
    const std::string acl = AclOf(file);
    ASSERT_EQ(acl.empty(), !c.aclUser);

    for (const std::string& content : contents) {
      // Held open, the file before the write keeps its inode number from being reused.
      const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      const TFileWriteResult result = WriteAs(c.user, file, content, "\r\n");
      ASSERT_TRUE(result.Ok()) << result.Reason();
      EXPECT_EQ(Slurp(file), content);
      const struct stat after = StatOf(file);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(AclOf(file), acl);
      EXPECT_EQ(static_cast<std::size_t>(after.st_size), content.size());
      if (c.inPlace) {
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(Slurp(hardLink), content);
      } else {
        struct stat previous {};
        ASSERT_EQ(::fstat(held, &previous), 0);
        EXPECT_NE(after.st_ino, previous.st_ino);
      }
      ::close(held);
    }
    EXPECT_EQ(Listing(folder).size(), c.inPlace ? 2u : 1u);
  }
}

// The owner of a file in a folder that takes no new file from them (a Config/ at 0555, or a
// folder of root's) still writes their file: in place, as a writer who is not its owner does.
// Where there is no file to write, the folder is what the error names.
TEST_F(FileWriteTest, TheOwnerWritesTheirFileInPlaceWhereTheFolderTakesNoNewFile) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    bool fileThere;  // R's, 0644
  };
  const Case cases[] = {
      {"R's folder at 0555", kNobody, 0555, true},
      {"root's folder", 0, 0755, true},
      {"no file, R's folder at 0555", kNobody, 0555, false},
      {"no file, root's folder", 0, 0755, false},
  };
  const std::string old = "[Graph]\nStyle=3D\nVerbindung=eth0\n";
  const std::string written = "[Graph]\nStyle=Balken\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dir / "Config");
    const fs::path folder = Folder("Config", 0, 0755);
    const fs::path file = folder / "Config.ini";
    if (c.fileThere) MakeFile(file, old, kNobody, kNogroup, 0644);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const ino_t inode = c.fileThere ? StatOf(file).st_ino : 0;

    const TFileWriteResult result = WriteAs(kR, file, written);
    if (c.fileThere) {
      EXPECT_TRUE(result.Ok()) << result.Reason();
      EXPECT_EQ(Slurp(file), written);
      EXPECT_EQ(StatOf(file).st_ino, inode);
      EXPECT_EQ(StatOf(file).st_uid, kNobody);
      EXPECT_EQ(StatOf(file).st_mode & 07777, 0644u);
      EXPECT_EQ(Listing(folder), std::set<std::string>{"Config.ini"});
    } else {
      EXPECT_EQ(result.Error, EACCES) << result.Reason();
      EXPECT_EQ(result.Path, folder.string());
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

// Folders are made on the write's path and under its rules: root makes none inside a folder
// of another user (sudo -E with that user's HOME, here nobody's), at any depth, and follows
// only root's links; the user makes their own. The error names the folder that was not made.
TEST_F(FileWriteTest, FoldersAreMadeUnderTheRulesOfTheWrite) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    bool asRoot;
    const char* made;     // below the test's folder, or below home with "~/"
    const char* there;    // a folder of nobody's that is there already, or nullptr
    const char* linkTo;   // "link" in the test's folder, nobody's, leads here; or nullptr
    const char* refused;  // the folder the error names, or nullptr when it is made
  };
  const Case cases[] = {
      {"root, nobody's home", true, "~/.config/zelmora", nullptr, nullptr, "~/.config"},
      {"root, nobody's ~/.config", true, "~/.config/zelmora", "~/.config", nullptr,
       "~/.config/zelmora"},
      {"root, deep in nobody's home", true, "~/.local/state/zelmora", "~/.local", nullptr,
       "~/.local/state"},
      {"root, through nobody's link", true, "link/zelmora", nullptr, "root", "link"},
      {"root, its own folder", true, "root/.config/zelmora", nullptr, nullptr, nullptr},
      {"R, its own home", false, "~/.config/zelmora", "~/.config", nullptr, nullptr},
      {"R, through its own link", false, "link/zelmora", nullptr, "home", nullptr},
  };
  const auto at = [this](std::string_view relative) {
    return relative.starts_with("~/") ? Dir / "home" / relative.substr(2) : Dir / relative;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"home", "root", "link"}) fs::remove_all(Dir / name);
    const fs::path home = Folder("home", kNobody, 0755);
    Folder("root", 0, 0755);
    if (c.there != nullptr) {
      fs::create_directories(at(c.there));
      ASSERT_EQ(::chown(at(c.there).c_str(), kNobody, kNogroup), 0);
    }
    if (c.linkTo != nullptr) MakeLink(at(c.linkTo), Dir / "link", kNobody);
    const std::set<std::string> before = Listing(home);

    const TFileWriteResult result = MakeFoldersAs(c.asRoot ? kRoot : kR, at(c.made), 0700);
    if (c.refused == nullptr) {
      EXPECT_TRUE(result.Ok()) << result.Reason();
      const struct stat made = StatOf(fs::canonical(at(c.made)));
      EXPECT_TRUE(S_ISDIR(made.st_mode));
      EXPECT_EQ(made.st_uid, c.asRoot ? 0u : kNobody);
      EXPECT_EQ(made.st_mode & 07777, 0700u);
    } else {
      EXPECT_EQ(result.Error, EACCES) << result.Reason();
      EXPECT_EQ(result.Path, at(c.refused).string());
      EXPECT_EQ(Listing(home), before);
      if (c.there != nullptr) {
        EXPECT_TRUE(fs::is_empty(at(c.there)));
      }
      EXPECT_TRUE(fs::is_empty(Dir / "root"));
    }
  }
}

// A rewrite in place that is killed between its write and its truncate leaves the new content
// padded to the old length with empty lines in the file's own line end and encoding, as the
// caller gives it: the file reads as the new content.
TEST_F(FileWriteTest, ARewriteKilledBeforeItsTruncateLeavesOnlyEmptyLinesAfterTheNewContent) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    std::string old;
    std::string contents;
    std::string lineEnd;  // the caller's
    std::string left;     // the file after the kill
  };
  const std::string utf16CrLf = Utf16(u"\r\n").substr(2);
  const Case cases[] = {
      {"CR LF", "[A]\r\nk=1234567\r\n", "[A]\r\nk=1\r\n", "\r\n", "[A]\r\nk=1\r\n\r\n\r\n\r\n"},
      {"LF", "[A]\nk=1234567\n", "[A]\nk=1\n", "\n", "[A]\nk=1\n\n\n\n\n\n\n"},
      {"a lone CR", "[A]\rk=123456\r", "[A]\rk=1\r", "\r", "[A]\rk=1\r\r\r\r\r\r"},
      {"CR LF, an odd length", "[A]\r\nk=123456\r\n", "[A]\r\nk=1\r\n", "\r\n",
       "[A]\r\nk=1\r\n\r\n\r\n\r"},
      {"no line end at the end", "[A]\nk=1234567", "[A]\nk=1", "\n", "[A]\nk=1\n\n\n\n\n\n"},
      {"UTF-16", Utf16(u"[A]\r\nk=1234567\r\n"), Utf16(u"[A]\r\nk=1\r\n"), utf16CrLf,
       Utf16(u"[A]\r\nk=1\r\n\r\n\r\n\r\n")},
      // The write knows no line ends of its own: the caller's go in, whatever the content has.
      {"the caller's line end", "[A]\nk=1234567\n", "[A]\nk=1\n", "\r\n", "[A]\nk=1\n\r\n\r\n\r\n"},
  };
  const fs::path folder = Folder("store", 0, 0755);
  const fs::path file = folder / "Config.ini";
  SetFileWriteSeam({false, nullptr, [] { ::raise(SIGKILL); }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    MakeFile(file, c.old, kOther, kShared, 0664);
    const TFileWriteResult result = WriteAs(TUser{false, {kShared}}, file, c.contents, c.lineEnd);
    EXPECT_EQ(result.Error, -1) << "the writer was not killed";
    EXPECT_EQ(Slurp(file), c.left);
    EXPECT_EQ(TIniFile(file.string()).ReadString("A", "k", ""), "1");
  }
}

// A rewrite in place that cannot grow the file (a size limit here; a full disk alike) fails
// before it changes a byte.
TEST_F(FileWriteTest, ARewriteThatCannotGrowTheFileLeavesItAsItWas) {
  ZELMORA_NEEDS_ROOT();
  const fs::path file = Folder("store", 0, 0755) / "Config.ini";
  const std::string old = "[Graph]\r\nStyle=3D\r\n";
  MakeFile(file, old, kOther, kShared, 0664);
  // The writer, a child process, inherits the limit, and SIGXFSZ ignored, so that a write past
  // the limit fails with EFBIG rather than ending it.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limited{64, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const TFileWriteResult result =
      WriteAs(TUser{false, {kShared}}, file, "[Graph]\r\nStyle=" + std::string(200, 'x') + "\r\n");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result.Error, EFBIG) << result.Reason();
  EXPECT_EQ(Slurp(file), old);
}

// A pid that no process has in this PID namespace, to give a writer in a namespace of its own:
// one below pid_max, the limit of both namespaces.
pid_t FreePid() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  pid_t max = 32768;
  in >> max;
  for (pid_t pid = max - 2; pid > 300; --pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
  }
  return 0;
}

// Where there are no unnamed temporary files (NFS), a write names its temporary file at once,
// and a killed write leaves it behind for the next write to remove. A writer in a container
// (a PID namespace of its own) has a process id that means nothing outside it: its live file
// must survive another writer's clean-up all the same, and its write must go through.
TEST_F(FileWriteTest, ALiveWritersTemporaryFileSurvivesTheCleanUpOfAWriterOutsideItsContainer) {
  ZELMORA_NEEDS_ROOT();
  const fs::path file = Dir / "Config.ini";
  Put(file, "[Graph]\nStyle=3D\n");
  const pid_t writerPid = FreePid();
  ASSERT_GT(writerPid, 0);
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);

  // The container: a child that makes a PID namespace, in which its first child (pid 1) starts
  // the writer under the chosen pid.
  const pid_t container = ::fork();
  ASSERT_GE(container, 0);
  if (container == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(100);
    const pid_t init = ::fork();
    if (init == 0) {
      std::ofstream("/proc/sys/kernel/ns_last_pid") << writerPid - 1;
      const pid_t writer = ::fork();
      if (writer == 0) {
        if (::getpid() != writerPid) ::_exit(101);
        SetFileWriteSeam({true,
                          [&] {
                            (void)::write(ready[1], "r", 1);
                            char byte = 0;
                            (void)::read(go[0], &byte, 1);
                          },
                          nullptr});
        ::_exit(WriteFileContents(file.string(), "[Graph]\nStyle=Container\n", "\n").Error);
      }
      int status = 0;
      ::_exit(writer > 0 && ::waitpid(writer, &status, 0) == writer && WIFEXITED(status)
                  ? WEXITSTATUS(status)
                  : 102);
    }
    int status = 0;
    ::_exit(init > 0 && ::waitpid(init, &status, 0) == init && WIFEXITED(status)
                ? WEXITSTATUS(status)
                : 103);
  }
  ::close(ready[1]);
  ::close(go[0]);

  // The writer has its file named and waits; another write of the same file cleans up.
  pollfd wait{ready[0], POLLIN, 0};
  const bool waiting = ::poll(&wait, 1, 10000) == 1;
  EXPECT_TRUE(waiting) << "the writer did not get to its rename";
  std::set<std::string> names = Listing(Dir);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(
      std::next(names.begin())->starts_with("Config.ini.tmp-" + std::to_string(writerPid) + "-"))
      << *std::next(names.begin());
  SetFileWriteSeam({true, nullptr, nullptr});
  const TFileWriteResult outside =
      WriteFileContents(file.string(), "[Graph]\nStyle=Outside\n", "\n");
  EXPECT_TRUE(outside.Ok()) << outside.Reason();
  EXPECT_EQ(Listing(Dir), names) << "the live writer's file was removed";

  ::close(go[1]);  // the writer goes on
  int status = 0;
  ASSERT_EQ(::waitpid(container, &status, 0), container);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer's error, or 100 and up for the container";
  EXPECT_EQ(Slurp(file), "[Graph]\nStyle=Container\n");
  EXPECT_EQ(Listing(Dir), std::set<std::string>{"Config.ini"});
  ::close(ready[0]);
}

// The error names the errno value and the path where the write stopped, for a tooltip.
TEST_F(FileWriteTest, AnErrorNamesItsCauseAndThePathWhereTheWriteStopped) {
  Put(Dir / "plain", "x");
  fs::create_directory(Dir / "folder");
  fs::create_symlink("loop", Dir / "loop");
  struct Case {
    std::string path;
    int error;
    std::string at;
  };
  const Case cases[] = {
      {(Dir / "missing" / "Config.ini").string(), ENOENT, (Dir / "missing").string()},
      {(Dir / "plain" / "Config.ini").string(), ENOTDIR, (Dir / "plain").string()},
      {(Dir / "folder").string(), EISDIR, (Dir / "folder").string()},
      {(Dir / "loop").string(), ELOOP, (Dir / "loop").string()},
      {"", EINVAL, ""},
  };
  for (const auto& c : cases) {
    const TFileWriteResult result = WriteFileContents(c.path, "x", "\n");
    EXPECT_EQ(result.Error, c.error) << c.path;
    EXPECT_EQ(result.Path, c.at) << c.path;
  }
  const TFileWriteResult missing = WriteFileContents(cases[0].path, "x", "\n");
  EXPECT_EQ(missing.Reason(), "No such file or directory: " + cases[0].at);
  EXPECT_EQ(Listing(Dir), (std::set<std::string>{"plain", "folder", "loop"}));
}

// ---- The read ------------------------------------------------------------------------

using FileReadTest = FileWriteTest;

// A read follows the links that a write follows, and no others: a link that another user
// planted in a shared folder, for the file or for a folder on the way, is not followed, so
// that the file it points to is not taken for the program's own. Unlike a write, a read
// may look into another user's folder.
TEST_F(FileReadTest, LinksOfOtherUsersAreNotFollowed) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    bool asRoot;
    TLink link;
    uid_t linkOwner;
    uid_t folderOwner;  // of the folder that holds the file
    bool read;
  };
  const Case cases[] = {
      {"root, root's link to the file", true, TLink::ForFile, 0, 0, true},
      {"root, root's link to the folder", true, TLink::ForFolder, 0, 0, true},
      {"root, no link, a user's folder", true, TLink::None, 0, kNobody, true},
      {"root, another user's link to the file", true, TLink::ForFile, kOther, 0, false},
      {"root, another user's link to the folder", true, TLink::ForFolder, kOther, 0, false},
      {"root, R's link to the file", true, TLink::ForFile, kNobody, kNobody, false},
      {"R, R's link to the file", false, TLink::ForFile, kNobody, kNobody, true},
      {"R, root's link to the folder", false, TLink::ForFolder, 0, 0, true},
      {"R, another user's link to the file", false, TLink::ForFile, kOther, 0, false},
      {"R, another user's link to the folder", false, TLink::ForFolder, kOther, kNobody, false},
  };
  const std::string content = "2026-12-17\tlo\t1000\t2000\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dir / "shared");
    fs::remove_all(Dir / "store");
    const fs::path store = Folder("store", c.folderOwner, 0755);
    const fs::path file = store / "Totals.txt";
    MakeFile(file, content, c.folderOwner, c.folderOwner == 0 ? 0 : kNogroup, 0644);
    fs::path link;
    const fs::path path = PathTo(file, c.link, c.linkOwner, link);
    const TFileReadResult result = ReadAs(c.asRoot ? kRoot : kR, path, 1024);
    if (c.read) {
      EXPECT_TRUE(result.Ok()) << result.Reason();
      EXPECT_EQ(result.Path, path.string());
      EXPECT_EQ(result.Contents, content);
    } else {
      EXPECT_EQ(result.Error, EACCES) << result.Reason();
      EXPECT_FALSE(result.Missing());
      EXPECT_EQ(result.Path, link.string());
      EXPECT_EQ(result.Contents, "");
    }
  }
}

// What is read, and what stops a read: the error names its cause and the path where the read
// stopped, and only a regular file within the size limit is read.
TEST_F(FileReadTest, ReadsARegularFileWithinItsLimitAndNamesWhatStoppedIt) {
  Put(Dir / "plain", "12345678");
  fs::create_directory(Dir / "folder");
  fs::create_symlink("loop", Dir / "loop");
  fs::create_symlink("plain", Dir / "own-link");
  fs::create_symlink("gone", Dir / "dangling");
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::string path;
    std::size_t maxSize;
    int error;
    std::string at;  // the path the result names
    bool missing;
  };
  const std::string plain = (Dir / "plain").string();
  const Case cases[] = {
      {"a regular file", plain, 100, 0, plain, false},
      {"a file of the limit's size", plain, 8, 0, plain, false},
      {"a file over the limit", plain, 7, EFBIG, plain, false},
      {"an empty file within a limit of 0", (Dir / "empty").string(), 0, 0,
       (Dir / "empty").string(), false},
      {"a link of the running user", (Dir / "own-link").string(), 8, 0, (Dir / "own-link").string(),
       false},
      {"a missing file", (Dir / "missing").string(), 8, ENOENT, (Dir / "missing").string(), true},
      {"a missing folder", (Dir / "missing" / "Totals.txt").string(), 8, ENOENT,
       (Dir / "missing").string(), true},
      {"a link to nothing", (Dir / "dangling").string(), 8, ENOENT, (Dir / "gone").string(), true},
      {"a file where a folder should be", plain + "/Totals.txt", 8, ENOTDIR, plain, true},
      {"a folder", (Dir / "folder").string(), 8, EISDIR, (Dir / "folder").string(), false},
      {"a FIFO, which must not block", (Dir / "fifo").string(), 8, EINVAL, (Dir / "fifo").string(),
       false},
      {"a link to itself", (Dir / "loop").string(), 8, ELOOP, (Dir / "loop").string(), false},
      {"no path", "", 8, EINVAL, "", false},
  };
  Put(Dir / "empty", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TFileReadResult result = ReadFileContents(c.path, c.maxSize);
    EXPECT_EQ(result.Error, c.error) << result.Reason();
    EXPECT_EQ(result.Path, c.at);
    EXPECT_EQ(result.Missing(), c.missing);
    // Every file read here is "plain" but the empty one.
    EXPECT_EQ(result.Contents, c.error == 0 && c.maxSize > 0 ? "12345678" : "");
  }
  EXPECT_EQ(ReadFileContents(plain, 7).Reason(), "File too large: " + plain);
}

// A read that fails part of the way through the file (a failing disk) gives its error and
// none of the bytes it had; the next read, without the fault, gives them all.
TEST_F(FileReadTest, AReadThatFailsPartWayGivesItsErrorAndNoBytes) {
  const fs::path file = Dir / "Totals.txt";
  std::string content;
  for (int i = 0; content.size() < (3u << 20); ++i) content += "# line " + std::to_string(i) + "\n";
  Put(file, content);
  std::vector<std::size_t> asked;
  SetFileReadSeam({[&asked](std::size_t done) {
    asked.push_back(done);
    return done >= (1u << 20) ? EIO : 0;
  }});
  const TFileReadResult failed = ReadFileContents(file.string(), 4u << 20);
  EXPECT_EQ(failed.Error, EIO);
  EXPECT_EQ(failed.Path, file.string());
  EXPECT_EQ(failed.Contents, "");
  EXPECT_EQ(failed.Reason(), "Input/output error: " + file.string());
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), 1u << 20) << "the fault came after the first mebibyte was read";
  SetFileReadSeam({});
  const TFileReadResult read = ReadFileContents(file.string(), 4u << 20);
  EXPECT_TRUE(read.Ok()) << read.Reason();
  EXPECT_EQ(read.Contents, content);
}

// A file that grows after the read looked at its size (a writer appends to it) is read to its
// end, the bytes after that size too, or refused once it passes the limit. The read sizes its
// block from that first look: growth by one byte fits in it, more needs it to grow.
TEST_F(FileReadTest, AFileThatGrowsWhileItIsReadIsReadToItsEnd) {
  struct TCase {
    const char* What;
    std::size_t Added;    // bytes appended before the first read()
    std::size_t MaxSize;  // the read's limit
    int Error;
  };
  const std::string start(40000, 'a');
  const TCase cases[] = {
      {"one byte more", 1, 1u << 20, 0},
      {"a few bytes more", 100, 1u << 20, 0},
      {"several blocks of a read more", 70000, 1u << 20, 0},
      {"past the limit", 70000, 100000, EFBIG},
  };
  const fs::path file = Dir / "Totals.txt";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Put(file, start);
    const std::string added(c.Added, 'b');
    SetFileReadSeam({[&](std::size_t done) {
      if (done == 0) std::ofstream(file, std::ios::app | std::ios::binary) << added;
      return 0;
    }});
    const TFileReadResult read = ReadFileContents(file.string(), c.MaxSize);
    SetFileReadSeam({});
    EXPECT_EQ(read.Error, c.Error) << read.Reason();
    // Sizes first: a failure then says how much was missed rather than printing it all.
    const std::string expected = c.Error == 0 ? start + added : "";
    EXPECT_EQ(read.Contents.size(), expected.size());
    EXPECT_TRUE(read.Contents == expected);
  }
}

// A damaged file is moved aside by a rename in its folder, walked as a write walks it: never
// over a name that is taken (another start moved a file aside meanwhile), never through
// another user's link, and by root never in another user's folder. A link as the file is
// renamed itself; what it points to stays where it is.
TEST_F(FileWriteTest, ARenameReplacesNothingAndKeepsTheWritesRules) {
  ZELMORA_NEEDS_ROOT();
  struct Case {
    const char* what;
    uid_t folderOwner;
    bool nameTaken;
    bool fileIsLink;    // Totals.txt is root's link to data.txt beside it
    bool folderByLink;  // the path reaches the folder through a link of nobody's
    int error;          // 0: renamed
  };
  const Case cases[] = {
      {"a file in root's folder", 0, false, false, false, 0},
      {"the new name is taken", 0, true, false, false, EEXIST},
      {"the file is a link", 0, false, true, false, 0},
      {"another user's folder", kNobody, false, false, false, EACCES},
      {"another user's link to the folder", 0, false, false, true, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dir / "store");
    fs::remove_all(Dir / "via");
    const fs::path folder = Folder("store", c.folderOwner, 0755);
    if (c.fileIsLink) {
      Put(folder / "data.txt", "old");
      MakeLink("data.txt", folder / "Totals.txt", 0);
    } else {
      Put(folder / "Totals.txt", "old");
    }
    if (c.nameTaken) Put(folder / "aside.txt", "taken");
    if (c.folderByLink) MakeLink(folder, Dir / "via", kNobody);
    const fs::path path = (c.folderByLink ? Dir / "via" : folder) / "Totals.txt";
    const TFileWriteResult result = RenameFile(path.string(), "aside.txt");
    EXPECT_EQ(result.Error, c.error) << result.Reason();
    const bool renamed = c.error == 0;
    EXPECT_EQ(fs::is_symlink(folder / "aside.txt"), renamed && c.fileIsLink);
    EXPECT_EQ(Slurp(folder / "aside.txt"), renamed ? "old" : c.nameTaken ? "taken" : "");
    EXPECT_EQ(fs::exists(fs::symlink_status(folder / "Totals.txt")), !renamed);
    if (c.fileIsLink) {
      EXPECT_EQ(Slurp(folder / "data.txt"), "old");
    }
  }
}

TEST(MakeFolders, MakesEveryMissingFolder) {
  const TTempFolder temp;
  const fs::path dir = temp.Path();
  const TUmask umask(022);
  Put(dir / "plain", "x");
  const fs::path deep = dir / "a" / "b" / "c";
  EXPECT_TRUE(MakeFolders(deep.string(), 0755).Ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(Perms(dir / "a"), static_cast<fs::perms>(0755));
  EXPECT_EQ(Perms(deep), static_cast<fs::perms>(0755));
  EXPECT_TRUE(MakeFolders(deep.string(), 0755).Ok());  // there already
  EXPECT_TRUE(MakeFolders((dir / "d" / "Config/").string(), 0755).Ok());
  EXPECT_TRUE(fs::is_directory(dir / "d" / "Config"));
  EXPECT_FALSE(MakeFolders((dir / "plain" / "Config").string(), 0755).Ok());
  EXPECT_FALSE(MakeFolders((dir / "plain").string(), 0755).Ok());
  EXPECT_FALSE(MakeFolders("", 0755).Ok());
  // The user's configuration folder and a missing parent are private to the user.
  const fs::path userConfig = dir / "home" / ".config" / "zelmora";
  EXPECT_TRUE(MakeFolders((userConfig.string() + "/"), 0700).Ok());
  EXPECT_EQ(Perms(dir / "home"), static_cast<fs::perms>(0700));
  EXPECT_EQ(Perms(userConfig), static_cast<fs::perms>(0700));
}

}  // namespace
}  // namespace zelmora
