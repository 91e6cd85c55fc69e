#include "machine/files/dos_names.h"

#include <gtest/gtest.h>

#include <map>

#include <optional>
#include <string>
#include <vector>

namespace {

using pc98::DirectoryNames;

std::string sjis(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(pc98::utf8ToShiftJis(utf8, out)) << utf8;
  return out;
}

std::string dosNameIn(const DirectoryNames& names, const std::string& host) {
  const DirectoryNames::Entry* entry = names.findByHostName(host);
  return entry ? entry->dosName : "<none>";
}

TEST(DosNames, HostNamesGetTheirDosNamesOrAliases) {
  struct Row {
    std::string host, dos;
  };
  const std::vector<Row> rows = {
      {"readme.txt", "README.TXT"},
      {"Notes.txt", "NOTES.TXT"},
      {"MAKEFILE", "MAKEFILE"},
      {"a~1.c", "A~1.C"},
      {"日本語.txt", sjis("日本語.TXT")},  // Shift-JIS letters stay; ASCII is upper-cased
      {"ｶﾅ.doc", sjis("ｶﾅ.DOC")},
      {"a long name.txt", "ALON~525.TXT"},  // the number comes from the host stem
      {"a long name.bak", "ALON~525.BAK"},  // the same for every extension of the stem
      {"a long name two.txt", "ALON~303.TXT"},
      {"archive.tar.gz", "ARCH~524.GZ"},
      {".bashrc", "BASH~528"},
      {".", "<none>"},
      {"name.", "NAME~222"},
      {"toolongname", "TOOL~320"},
      {"a+b", "A_B~473"},
      {"x.html", "X~595.HTM"},
      {"smile😀.txt", "SMIL~874.TXT"},  // no Shift-JIS form
      {"bad\xff", "BAD_~365"},         // not even UTF-8
      {"UPPER.TXT", "UPPER.TXT"},
      {"upper.txt", "UPPE~307.TXT"},  // the same DOS name is taken
      {"表示.c", sjis("表示.C")},     // 表 ends in 5Ch, which is no separator here
  };
  std::vector<std::string> hostNames;
  for (const Row& row : rows) {
    if (row.host != ".") hostNames.push_back(row.host);
  }
  DirectoryNames names;
  names.update(hostNames);
  for (const Row& row : rows) EXPECT_EQ(dosNameIn(names, row.host), row.dos) << row.host;
}

// An alias belongs to its host name: the same whatever else the directory holds, in every run;
// the backup of an alias-named file has the same alias stem. Only where two stems would share
// an alias stem does one of them move on, the same one every time.
TEST(DosNames, AnAliasDependsOnItsHostNameAlone) {
  const std::vector<std::vector<std::string>> folders = {
      {"my notes.txt"},
      {"my notes.txt", "my notes2.txt", "my notes.bak"},
      {"my note.txt", "my notes2.txt", "my notes.txt", "my notes3.txt", "mynote~1.bak"},
  };
  for (const std::vector<std::string>& folder : folders) {
    DirectoryNames names;
    names.update(folder);
    EXPECT_EQ(dosNameIn(names, "my notes.txt"), "MYNO~470.TXT") << folder.size();
    if (names.findByHostName("my notes.bak")) {
      EXPECT_EQ(dosNameIn(names, "my notes.bak"), "MYNO~470.BAK");
    }
    if (names.findByHostName("my notes2.txt")) {
      EXPECT_EQ(dosNameIn(names, "my notes2.txt"), "MYNO~684.TXT");
    }
  }
  // Two stems with one alias stem: the first in name order keeps it; the other stem moves on
  // with all its extensions.
  DirectoryNames names;
  const std::string a = "a long name.txt";
  names.update({a});
  const std::string stem = dosNameIn(names, a).substr(0, 8);
  std::string other;
  for (int i = 0; other.empty() && i < 100000; ++i) {
    DirectoryNames probe;
    const std::string candidate = "a long z" + std::to_string(i);
    probe.update({candidate + ".txt"});
    if (candidate > "a long name" && dosNameIn(probe, candidate + ".txt").substr(0, 8) == stem) {
      other = candidate;
    }
  }
  ASSERT_FALSE(other.empty());
  for (int run = 0; run < 2; ++run) {
    DirectoryNames both;
    both.update({other + ".txt", a, other + ".bak"});
    EXPECT_EQ(dosNameIn(both, a), stem + ".TXT");
    const std::string moved = dosNameIn(both, other + ".txt");
    EXPECT_NE(moved.substr(0, 8), stem);
    EXPECT_EQ(dosNameIn(both, other + ".bak"), moved.substr(0, 8) + ".BAK");
  }
}

TEST(DosNames, AliasesStayForTheRunAndNewNamesAvoidThem) {
  DirectoryNames names;
  names.update({"a long name.txt", "another long.txt"});
  EXPECT_EQ(dosNameIn(names, "a long name.txt"), "ALON~525.TXT");
  // The file goes away and a similar one comes: the old alias stays reserved for its name.
  names.update({"another long.txt", "a long name 2.txt"});
  EXPECT_EQ(dosNameIn(names, "a long name 2.txt"), "ALON~583.TXT");
  EXPECT_EQ(names.findByDosName("ALON~525.TXT"), nullptr);
  names.update({"a long name.txt", "a long name 2.txt", "another long.txt"});
  EXPECT_EQ(dosNameIn(names, "a long name.txt"), "ALON~525.TXT");
  // A host file whose own name equals an alias in use gets an alias itself.
  names.update({"a long name.txt", "alon~525.txt"});
  EXPECT_EQ(dosNameIn(names, "a long name.txt"), "ALON~525.TXT");
  EXPECT_NE(dosNameIn(names, "alon~525.txt"), "ALON~525.TXT");
  // An alias never takes the stem of a natural name that looks like one.
  DirectoryNames fresh;
  fresh.update({"alon~525.bak", "a long name.txt"});
  EXPECT_EQ(dosNameIn(fresh, "alon~525.bak"), "ALON~525.BAK");
  EXPECT_NE(dosNameIn(fresh, "a long name.txt").substr(0, 8), "ALON~525");
}

// One entry named without naming its directory gets what the directory's first naming would
// give it, or nothing; either way the directory's names come out as they would have.
TEST(DosNames, AnEntryClaimedAloneGetsTheNameItsDirectoryWouldGiveIt) {
  struct Row {
    std::string host, claimed;  // claimed empty: the entry is named with the others
  };
  const std::vector<std::string> listing = {"Bin",       "BIN", "bin2", "build", "tmp",
                                            "long name", "Lib", "lib",  "日本",  "smile😀.txt"};
  const std::vector<Row> rows = {
      {"build", "BUILD"}, {"tmp", "TMP"}, {"BIN", "BIN"},  // first in order of the two
      {"Bin", ""},                                         // "BIN" comes first and takes the name
      {"Lib", "LIB"},     {"lib", ""},    {"日本", sjis("日本")},
      {"long name", ""},   // an alias depends on the others
      {"smile😀.txt", ""},  // so does this one
      {"absent", ""},
  };
  DirectoryNames reference;
  reference.update(listing);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    DirectoryNames names;
    std::optional<std::string> claimed = names.claimNaturalName(row.host, listing);
    EXPECT_EQ(claimed.value_or(""), row.claimed);
    names.update(listing);
    ASSERT_EQ(names.entries().size(), reference.entries().size());
    for (const DirectoryNames::Entry& entry : reference.entries()) {
      EXPECT_EQ(dosNameIn(names, entry.hostName), entry.dosName) << entry.hostName;
    }
    // Only a directory nobody named yet is claimed from.
    EXPECT_FALSE(names.claimNaturalName("tmp", listing));
  }
  // The same from a DOS name: the entry it names, or that none has it, when that is sure without
  // the others.
  struct ByDosName {
    std::string dos, claimed;
    bool answered;
  };
  const std::vector<ByDosName> byDosName = {
      {"BIN", "BIN", true},      {"BUILD", "build", true}, {"LIB", "Lib", true},
      {"TMP", "tmp", true},      {"LONG~123", "", false},  {"ABSENT", "", true},
      {sjis("日本"), "", false},
  };
  std::vector<std::string> sorted = listing;
  std::sort(sorted.begin(), sorted.end());
  for (const ByDosName& row : byDosName) {
    SCOPED_TRACE(row.dos);
    DirectoryNames names;
    EXPECT_EQ(names.claimNaturalName("tmp", listing).value_or(""), "TMP");  // claims add up
    bool answered = false;
    const DirectoryNames::Entry* claimed = names.claimByDosName(row.dos, sorted, answered);
    EXPECT_EQ(claimed ? claimed->hostName : "", row.claimed);
    EXPECT_EQ(answered, row.answered);
    if (claimed) {
      EXPECT_EQ(dosNameIn(reference, claimed->hostName), row.dos);
    }
    names.update(listing);
    for (const DirectoryNames::Entry& entry : reference.entries()) {
      EXPECT_EQ(dosNameIn(names, entry.hostName), entry.dosName) << entry.hostName;
    }
  }
}

// What DOS creates in a directory looked up by claims (a save's files, whatever names they get)
// leaves it so: later names are still found alone, and a full naming gives every name as the
// claims and the records did.
TEST(DosNames, ADirectoryLookedUpByClaimsStaysSoWhileDosCreatesInIt) {
  std::vector<std::string> listing = {"TEXT.TXT", "notes.txt", "text.txt", "text.txt.save"};
  DirectoryNames names;
  bool answered = false;
  ASSERT_NE(names.claimByDosName("NOTES.TXT", listing, answered), nullptr);
  names.recordCreated("text.txt.save", "9C5495EC");  // a natural-looking name it does not have
  names.recordCreated("a long name.bak", "ALON~123.BAK");
  listing.push_back("a long name.bak");
  std::sort(listing.begin(), listing.end());
  const DirectoryNames::Entry* found = names.claimByDosName("TEXT.TXT", listing, answered);
  ASSERT_TRUE(answered);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->hostName, "TEXT.TXT");  // first in order of the two
  found = names.claimByDosName("9C5495EC", listing, answered);
  ASSERT_TRUE(answered);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->hostName, "text.txt.save");
  EXPECT_EQ(names.claimByDosName("TEXT.BAK", listing, answered), nullptr);
  EXPECT_TRUE(answered);
  names.update(listing);
  const std::map<std::string, std::string> expected = {{"TEXT.TXT", "TEXT.TXT"},
                                                       {"notes.txt", "NOTES.TXT"},
                                                       {"text.txt.save", "9C5495EC"},
                                                       {"a long name.bak", "ALON~123.BAK"}};
  for (const auto& [host, dos] : expected) EXPECT_EQ(dosNameIn(names, host), dos) << host;
  EXPECT_NE(dosNameIn(names, "text.txt"), "TEXT.TXT");
}

TEST(DosNames, NewDosNamesTakeTheHostNameThatLastCarriedThem) {
  DirectoryNames names;
  names.update({"Notes.txt", "a long name.txt"});
  names.update({});
  EXPECT_EQ(names.hostNameForNewDosName("NOTES.TXT"), "Notes.txt");
  EXPECT_EQ(names.hostNameForNewDosName("ALON~525.TXT"), "a long name.txt");
  EXPECT_EQ(names.hostNameForNewDosName("NEW.TXT"), "new.txt");
  EXPECT_EQ(names.hostNameForNewDosName(sjis("日本.TXT")), "日本.txt");
  EXPECT_FALSE(names.ownershipOf("NOTES.TXT"));
  names.recordVacated("NOTES.TXT", {0600, 1, 2});
  ASSERT_TRUE(names.ownershipOf("NOTES.TXT"));
  EXPECT_EQ(names.ownershipOf("NOTES.TXT")->mode, 0600u);
}

TEST(DosNames, MasksMatchFieldByField) {
  struct Row {
    const char* name;
    const char* mask;
    bool matches;
  };
  const Row rows[] = {
      {"FILE.C", "*.*", true},
      {"FILE", "*.*", true},
      {"FILE.C", "*.C", true},
      {"FILE.CC", "*.C", false},
      {"FILE", "*", true},
      {"FILE.C", "*", false},
      {"FILE.C", "F*.C", true},
      {"FILE.C", "?ILE.?", true},
      {"FILE.C", "FI?.C", false},
      {"AB.C", "A*B.C", true},
      {"..", "*.*", true},
      {".", "*.C", false},
      {"README.TXT", "readme.txt", true},
      {"FILE.C", "FILE.C", true},
      {"FILE.C", "FILE.H", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pc98::matchesDosMask(row.name, row.mask), row.matches)
        << row.name << " against " << row.mask;
  }
}

TEST(DosNames, ShortNameValidityAndCase) {
  EXPECT_TRUE(pc98::isValidShortName("ABCDEFGH.TXT"));
  EXPECT_TRUE(pc98::isValidShortName("abc.t"));
  EXPECT_FALSE(pc98::isValidShortName("ABCDEFGHI.TXT"));
  EXPECT_FALSE(pc98::isValidShortName("A.TEXT"));
  EXPECT_FALSE(pc98::isValidShortName("A.B.C"));
  EXPECT_FALSE(pc98::isValidShortName(".A"));
  EXPECT_FALSE(pc98::isValidShortName("A B"));
  EXPECT_FALSE(pc98::isValidShortName("A*"));
  // A lead byte as the eighth byte would cut its character.
  EXPECT_FALSE(pc98::isValidShortName("ABCDEFG\x95"));
  // The second byte of a pair is never a letter to change.
  const std::string hyo = sjis("表a");
  EXPECT_EQ(pc98::upperDosName(hyo), sjis("表A"));
  const std::string pa = "\x83\x61";  // a pair whose second byte is 'a'
  EXPECT_EQ(pc98::upperDosName(pa), pa);
}

}  // namespace
