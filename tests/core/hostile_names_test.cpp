// Names and command lines full of shell metacharacters, through the whole editor: files opened
// from the file selector (by alias and from the list), edited and saved under their own host
// names, and DOS commands whose arguments hold such characters. Nothing runs that the user did
// not type as a command: a command line given to COMMAND.COM is the user's own shell command,
// run once as typed; any other program gets its words as arguments, never through a shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/editor_main.h"
#include "machine/files/dos_files.h"
#include "machine/machine.h"
#include "support/host_files.h"
#include "support/test_machine.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::key;

const char WEIRD_NAME[] = "$(touch PWNED) `touch PWNED`; a|b & 'q' \"d\"\nx.txt";
const char SPACED_NAME[] = "my notes; 'x' & y.txt";

class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::writeHostFile(host(WEIRD_NAME), "old one\r\n");
    testing_support::writeHostFile(host(SPACED_NAME), "old two\r\n");
  }
  std::string host(const std::string& name) const { return dir.path + "/" + name; }

  void type(const std::string& text) {
    for (const char c : text) keys.push_back({PhysicalKey::Character, static_cast<uint8_t>(c)});
  }
  void press(PhysicalKey physical) { keys.push_back(key(physical)); }

  // Runs the editor without a file name on the keys typed so far; `environment` is the host's.
  void runEditor(std::vector<std::string> environment = {}) {
    testing_support::TestMachine test(settings(environment));
    test.backend.keys = keys;
    char program[] = "KIVA";
    char* argv[] = {program, nullptr};
    try {
      editorMain(1, argv);
    } catch (const pc98::ProgramExit&) {
    }
    keysLeft = test.backend.keys.size();
  }
  pc98::MachineSettings settings(std::vector<std::string> environment = {}) const {
    pc98::MachineSettings settings;
    settings.drives = {{'A', dir.path}};
    settings.hostWorkingDirectory = dir.path;
    environment.push_back("PATH=/usr/bin:/bin");
    environment.push_back("SHELL=/bin/sh");
    settings.hostEnvironment = environment;
    return settings;
  }
  std::string dosNameOf(pc98::Machine& machine, const std::string& hostName) {
    std::string dosPath;
    EXPECT_TRUE(machine.files().dosPathOfHostPath(host(hostName), dosPath));
    return dosPath;
  }

  void expectNothingRanUnasked() {
    EXPECT_FALSE(std::filesystem::exists(host("PWNED")));
    EXPECT_FALSE(std::filesystem::exists(host("P")));
    EXPECT_FALSE(std::filesystem::exists("PWNED"));
  }

  testing_support::TempDirectory dir{"kiva-hostile-names"};
  std::vector<KeyEvent> keys;
  std::string weirdDosName, spacedDosName;
  size_t keysLeft = 0;
};

TEST_F(HostileNames, FilesOpenAndSaveUnderTheirOwnNamesAndCommandsRunAsTyped) {
  // The aliases, as the listing will show them.
  {
    testing_support::TestMachine test(settings());
    weirdDosName = dosNameOf(*test.machine, WEIRD_NAME);
    spacedDosName = dosNameOf(*test.machine, SPACED_NAME);
  }
  ASSERT_EQ(weirdDosName.substr(0, 3), "A:\\");

  // The start's file selector: type the alias of the first name.
  type(weirdDosName.substr(3));  // without "A:\"
  press(PhysicalKey::Return);
  type("new ");
  // F1 N: RET lists A:\, the other name is picked from the list (in DOS name order).
  press(PhysicalKey::F1);
  type("N");
  press(PhysicalKey::Return);
  if (spacedDosName > weirdDosName) press(PhysicalKey::Down);
  press(PhysicalKey::Return);
  type("new ");
  // F2 E: a shell command whose arguments hold every metacharacter, quoted by the user.
  press(PhysicalKey::F2);
  type("E");
  // (The input line holds 63 bytes.)
  type("printf '%s|' '$(touch PWNED)' \"\\`touch P\\`\" ';&' \"'\" >O");
  press(PhysicalKey::Return);
  type("x");  // the pause
  // F1 A: save both and end.
  press(PhysicalKey::F1);
  type("A");
  runEditor();

  EXPECT_EQ(keysLeft, 0u);
  EXPECT_EQ(testing_support::readHostFile(host("O")), "$(touch PWNED)|`touch P`|;&|'|");
  EXPECT_EQ(testing_support::readHostFile(host(WEIRD_NAME)), "new old one\r\n\x1a");
  EXPECT_EQ(testing_support::readHostFile(host(SPACED_NAME)), "new old two\r\n\x1a");
  std::vector<std::string> backups;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename();
    if (name.ends_with(".bak")) backups.push_back(testing_support::readHostFile(entry.path()));
  }
  std::sort(backups.begin(), backups.end());
  EXPECT_EQ(backups, (std::vector<std::string>{"old one\r\n", "old two\r\n"}));
  expectNothingRanUnasked();
}

// A command processor that is a program of its own: the command line reaches it as words, the
// metacharacters untouched, and no shell sees them.
TEST_F(HostileNames, ACommandProcessorThatIsAProgramGetsTheWordsAsArguments) {
  testing_support::writeHostFile(host("SHOWARGS.COM"),
                                 "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done >>args.txt\n");
  std::filesystem::permissions(host("SHOWARGS.COM"), std::filesystem::perms::owner_all);
  press(PhysicalKey::Return);  // the start's selector lists A:\ ...
  press(PhysicalKey::Return);  // ... and its first entry opens
  press(PhysicalKey::F2);
  type("E");
  type("$(touch PWNED) `touch PWNED`;|& 'q' \"d\" $HOME");
  press(PhysicalKey::Return);
  press(PhysicalKey::F1);
  type("Q");
  runEditor({"COMSPEC=A:\\SHOWARGS.COM"});

  EXPECT_EQ(keysLeft, 0u);
  EXPECT_EQ(testing_support::readHostFile(host("args.txt")),
            "[/C]\n[$(touch]\n[PWNED)]\n[`touch]\n[PWNED`;|&]\n['q']\n[\"d\"]\n[$HOME]\n"
            "[/C]\n[PAUSE]\n");
  expectNothingRanUnasked();
}

}  // namespace
