/*
 * Sets machine variables in the process environment, calls readMachineSettings and checks the
 * settings or the error text it gives back. The whole process shares the environment, so the
 * fixture saves and unsets the listed variables before a test and restores them after it. The
 * table tests set one variable per case and unset it at the end of the pass, so the other
 * variables stay at their defaults.
 */
#include "machine/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// SetUp fills saved_ in this order, and TearDown relies on it: entry i there belongs to name i
// here.
const char* const VARIABLES[] = {"KIVA_MEMORY",         "KIVA_EMS",    "KIVA_LUMEN",
                                 "KIVA_SCREEN",         "KIVA_DRIVES", "KIVA_TEXT_FORMATS",
                                 "KIVA_NEW_TEXT_FORMAT"};

// Clears the machine variables for a test and puts back what the process had.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : VARIABLES) {
      const char* value = getenv(name);
      // An unset variable and one set to an empty string are kept apart, because TearDown must
      // unset the first and set the second. The value is copied before unsetenv, after which the
      // pointer from getenv may no longer hold.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(VARIABLES[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(VARIABLES[i]);
      }
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(SettingsTest, DefaultsWithNothingSet) {
  pc98::MachineSettings settings;
  std::string error;
  // This name is not in VARIABLES, so the test removes it itself. It is gone again before the
  // checks, so hostEnvironment must hold what was there at the call.
  setenv("KIVA_TEST_MARK", "1", 1);
  ASSERT_TRUE(pc98::readMachineSettings(settings, error)) << error;
  unsetenv("KIVA_TEST_MARK");
  EXPECT_EQ(settings.conventionalKiB, 600);
  EXPECT_EQ(settings.emsPages, 512);
  EXPECT_TRUE(settings.lumenResident);
  EXPECT_FALSE(settings.screenSizeGiven);
  EXPECT_TRUE(settings.drives.empty());
  EXPECT_TRUE(settings.textFormats);
  EXPECT_EQ(settings.newTextFormat, 0);  // DOS's own
  EXPECT_FALSE(settings.hostWorkingDirectory.empty());
  EXPECT_NE(std::find(settings.hostEnvironment.begin(), settings.hostEnvironment.end(),
                      "KIVA_TEST_MARK=1"),
            settings.hostEnvironment.end());
}

TEST_F(SettingsTest, GoodValues) {
  struct Case {
    const char* name;
    const char* value;
    // A lambda that captures nothing converts to this plain function pointer.
    void (*check)(const pc98::MachineSettings&);
  } cases[] = {
      {"KIVA_MEMORY", "16", [](auto& s) { EXPECT_EQ(s.conventionalKiB, 16); }},
      {"KIVA_MEMORY", "600", [](auto& s) { EXPECT_EQ(s.conventionalKiB, 600); }},
      {"KIVA_EMS", "0", [](auto& s) { EXPECT_EQ(s.emsPages, 0); }},
      {"KIVA_EMS", "2048", [](auto& s) { EXPECT_EQ(s.emsPages, 2048); }},
      {"KIVA_LUMEN", "0", [](auto& s) { EXPECT_FALSE(s.lumenResident); }},
      {"KIVA_LUMEN", "1", [](auto& s) { EXPECT_TRUE(s.lumenResident); }},
      {"KIVA_SCREEN", "120x40",
       [](auto& s) {
         EXPECT_EQ(s.screenColumns, 120);
         EXPECT_EQ(s.screenRows, 40);
         EXPECT_TRUE(s.screenSizeGiven);
       }},
      {"KIVA_SCREEN", "255x100", [](auto& s) { EXPECT_EQ(s.screenColumns, 255); }},
      {"KIVA_SCREEN", "80x21", [](auto& s) { EXPECT_EQ(s.screenRows, 21); }},
      {"KIVA_DRIVES", "A=/tmp/x;b=/;C=/data/",
       [](auto& s) {
         // ASSERT returns from this lambda alone, so a wrong count skips the indexing below but
         // the loop still unsets the variable. The entries show how roots and letters are
         // normalised: b becomes B, /data/ loses its last slash, and / stays whole.
         ASSERT_EQ(s.drives.size(), 3u);
         EXPECT_EQ(s.drives[0].letter, 'A');
         EXPECT_EQ(s.drives[0].hostRoot, "/tmp/x");
         EXPECT_EQ(s.drives[1].letter, 'B');
         EXPECT_EQ(s.drives[1].hostRoot, "/");
         EXPECT_EQ(s.drives[2].hostRoot, "/data");
       }},
      {"KIVA_DRIVES", "Z=/does/not/exist;", [](auto& s) { EXPECT_EQ(s.drives.size(), 1u); }},
      {"KIVA_TEXT_FORMATS", "0", [](auto& s) { EXPECT_FALSE(s.textFormats); }},
      {"KIVA_NEW_TEXT_FORMAT", "utf8-lf", [](auto& s) { EXPECT_EQ(s.newTextFormat, 0x0B); }},
      {"KIVA_NEW_TEXT_FORMAT", "dos", [](auto& s) { EXPECT_EQ(s.newTextFormat, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    setenv(c.name, c.value, 1);
    pc98::MachineSettings settings;
    std::string error;
    EXPECT_TRUE(pc98::readMachineSettings(settings, error)) << error;
    c.check(settings);
    unsetenv(c.name);
  }
}

TEST_F(SettingsTest, BadValuesAreRefusedWithAMessageNamingTheVariable) {
  // Several values miss a limit by one: 15 and 601 lie just outside the 16 to 600 that GoodValues
  // accepts, and 79x25, 256x25, 80x20 and 80x101 each break one bound of the screen size.
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"KIVA_MEMORY", "abc"},
      {"KIVA_MEMORY", "15"},
      {"KIVA_MEMORY", "601"},
      {"KIVA_MEMORY", "-1"},
      {"KIVA_MEMORY", "600k"},
      {"KIVA_MEMORY", "99999999999"},
      {"KIVA_EMS", "2049"},
      {"KIVA_EMS", " 5"},
      {"KIVA_LUMEN", "2"},
      {"KIVA_LUMEN", "yes"},
      {"KIVA_SCREEN", "79x25"},
      {"KIVA_SCREEN", "256x25"},
      {"KIVA_SCREEN", "80x20"},
      {"KIVA_SCREEN", "80x101"},
      {"KIVA_SCREEN", "80"},
      {"KIVA_SCREEN", "80x"},
      {"KIVA_SCREEN", "x25"},
      {"KIVA_DRIVES", "A=relative"},
      {"KIVA_DRIVES", "1=/x"},
      {"KIVA_DRIVES", "A/x"},
      {"KIVA_DRIVES", "A=/x;A=/y"},
      {"KIVA_DRIVES", "AB=/x"},
      {"KIVA_TEXT_FORMATS", "off"},
      {"KIVA_NEW_TEXT_FORMAT", "utf8"},
      {"KIVA_NEW_TEXT_FORMAT", "DOS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    setenv(c.name, c.value, 1);
    pc98::MachineSettings settings;
    std::string error;
    EXPECT_FALSE(pc98::readMachineSettings(settings, error));
    // A backward search from position 0 can match only at the start, so this tests that the
    // message begins with the name.
    EXPECT_EQ(error.rfind(std::string(c.name) + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find(c.value), std::string::npos) << error;
    unsetenv(c.name);
  }
}

// New files in UTF-8 need the formats on: with them off every file is a DOS text.
TEST_F(SettingsTest, NewFilesInUtf8NeedTheTextFormats) {
  // GoodValues accepts each of these values alone; only the pair is refused. The error belongs to
  // the second variable but must also name the setting that would allow it.
  setenv("KIVA_TEXT_FORMATS", "0", 1);
  setenv("KIVA_NEW_TEXT_FORMAT", "utf8-lf", 1);
  pc98::MachineSettings settings;
  std::string error;
  EXPECT_FALSE(pc98::readMachineSettings(settings, error));
  EXPECT_EQ(error.rfind("KIVA_NEW_TEXT_FORMAT: ", 0), 0u) << error;
  EXPECT_NE(error.find("KIVA_TEXT_FORMATS=1"), std::string::npos) << error;
}

}  // namespace
