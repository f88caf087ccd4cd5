// Zelmora - network traffic monitor. A monitor window over a scripted interface table, with
// its program folder in a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QString>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "LanguageScope.h"
#include "TableRows.h"
#include "monitor/Unit1.h"
#include "platform/Dispatch.h"
#include "platform/IniFiles.h"
#include "sampling/Readings.h"

namespace zelmora::test {

// Runs check(family) with each desktop face as the application's font (GNOME's, KDE's and
// Debian's: scripts/install-deps installs all three; one that is missing fails the test), in
// each language, and puts the font back.
template <class TCheck>
void ForEachFaceAndLanguage(const TCheck& check) {
  const QFont saved = QApplication::font();
  for (const char* family : {"Cantarell", "Noto Sans", "DejaVu Sans"}) {
    if (QFontInfo(QFont(QString::fromLatin1(family))).family() != QLatin1String(family)) {
      ADD_FAILURE() << family << " is not installed";
      continue;
    }
    QApplication::setFont(QFont(QString::fromLatin1(family)));
    for (const TLanguage language : {TLanguage::English, TLanguage::German}) {
      const TLanguageScope scope(language);
      check(family);
    }
  }
  QApplication::setFont(saved);
}

class MonitorTest : public testing::Test {
 protected:
  MonitorTest() {
    char pattern[] = "/tmp/zelmora-monitor-XXXXXX";
    Dir = ::mkdtemp(pattern);
    Dir += "/";
    Executable = Dir + "zelmora";
    User = {Dir + "bin/", Dir + "xdg", Dir + "home", Dir + "state"};
    SetErrorHandler([this](const std::string& message) { Shown.push_back(message); });
    std::filesystem::create_directories(Dir + "system/netns");
    std::ofstream(Dir + "system/machine-id") << "5b1c0d9e7f2a4c3b8d6e1f0a2b3c4d5e\n";
    Boot("1ca0f967-209a-4e0d-8a21-3557db67376a");
    Screen.SetSizeForTesting(std::pair{1024, 768});
  }
  ~MonitorTest() override {
    Form.reset();
    Form1 = nullptr;
    Unit1Finalization();
    RateIn = RateOut = TrendIn = TrendOut = ScaleDivisor = 0;
    SetErrorHandler(nullptr);
    Screen.SetSizeForTesting(std::nullopt);
    std::filesystem::remove_all(Dir);
  }

  // The settings file as the next start will find it.
  std::string ConfigPath() const { return Dir + "Config/Config.ini"; }
  void Settings(const std::string& text) {
    std::filesystem::create_directories(Dir + "Config");
    std::ofstream(ConfigPath(), std::ios::binary) << text;
  }
  std::string Stored(const char* section, const char* key) const {
    return TIniFile(ConfigPath()).ReadString(section, key, "<none>");
  }
  // Makes the settings folder a file, so that every write fails.
  void BreakSettingsFolder() {
    std::filesystem::remove_all(Dir + "Config");
    std::ofstream(Dir + "Config") << "not a folder";
  }

  // The machine, boot and network namespace of files of the test's own: the window's, and
  // that of a store a test reads the totals file with.
  TSystemIdentity Identity() const {
    return ReadIdentity(Dir + "system/machine-id", Dir + "system/boot_id", Dir + "system/netns");
  }

  // The kernel's boot that the next start finds: a new ID is a reboot.
  void Boot(const std::string& bootId) {
    std::ofstream(Dir + "system/boot_id", std::ios::trunc) << bootId << "\n";
  }

  // Builds the window the way start-up does: its description, then FormCreate, which takes
  // the first table; the sampling ticks get the later ones (or the first again).
  void Start(TMIBIfArray rows = {Row("lo", 0, 0), Row("enp3s0", 0, 0), Row("wlp2s0", 0, 0)},
             std::vector<TMIBIfArray> later = {}) {
    std::vector<std::optional<TMIBIfArray>> reads{rows};
    if (later.empty()) later = {rows, rows, rows};
    for (auto& table : later) reads.emplace_back(std::move(table));
    TForm1Environment environment;
    environment.IfTableSource = [reads] { return std::make_unique<TScriptedSource>(reads); };
    environment.ExecutablePath = [this] { return Executable; };
    environment.UserFolders = [this] { return User; };
    environment.Usage.Now = [this] { return Now; };
    // The machine, boot and network namespace of files of the test's own.
    environment.Usage.SystemIdentity = [this] { return Identity(); };
    environment.Usage.Notify = [this](const std::string& summary, const std::string& body,
                                      std::function<void()> dropped) {
      Notices.push_back(summary + " / " + body);
      Dropped.push_back(std::move(dropped));
    };
    environment.Usage.InputQuery = [this](const std::string& caption,
                                          std::vector<TInputField>& fields,
                                          const TInputValidator& validate, TForm*) {
      Asked.push_back(caption);
      if (!Answer || !Answer(fields, validate)) return false;
      // The dialog takes OK only with texts that its check accepts.
      std::vector<std::string> values;
      for (const TInputField& field : fields) values.push_back(field.Value);
      return !validate || validate(values).empty();
    };
    Form = std::make_unique<TForm1>(environment);
    Form1 = Form.get();
  }

  // One display tick at these rates (bytes in the last second), as the sampling tick leaves
  // them: the rates and the charts' hundredths of them.
  void DisplayTick(std::int64_t rateIn, std::int64_t rateOut) {
    RateIn = rateIn;
    RateOut = rateOut;
    TrendIn = rateIn / 100;
    TrendOut = rateOut / 100;
    Form->Timer8Timer();
  }

  std::string Dir;
  std::vector<std::string> Notices;  // the desktop notifications shown: "summary / body"
  // What each of them runs when no bus took it, in the same order.
  std::vector<std::function<void()>> Dropped;
  std::vector<std::string> Asked;  // the captions of the input dialogs shown
  // Answers an input dialog as the user would: fills in the fields, true for OK. Unset:
  // Cancel.
  std::function<bool(std::vector<TInputField>&, const TInputValidator&)> Answer;
  std::string Executable;        // where the program runs from: Dir, unless a test says otherwise
  TUserFolders User;             // the installed copy's folder and the user's, all inside Dir
  std::time_t Now = 1797508800;  // the usage totals' clock: 2026-12-17 12:00 UTC
  std::vector<std::string> Shown;
  std::unique_ptr<TForm1> Form;
};

}  // namespace zelmora::test
