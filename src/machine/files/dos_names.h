// DOS names over host names. A host directory entry keeps one DOS name for the whole run: its
// name in Shift-JIS with ASCII letters upper-cased when that is a valid 8.3 name, otherwise an
// alias BASE~N.EXT unique in its directory. DOS names are Shift-JIS bytes; host names UTF-8.
// What DOS makes of one name is in dos_name_rules.cpp, the names of a directory in dos_names.cpp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "machine/base/shift_jis.h"
#include "machine/base/sjis_bytes.h"
namespace pc98 {

// ASCII letters changed, the second byte of a Shift-JIS pair never.
std::string upperDosName(const std::string& sjis);
std::string lowerDosName(const std::string& sjis);

// A name DOS accepts as it stands (letters of either case): base 1-8 bytes, optionally '.' and an
// extension of 1-3 bytes, no character DOS refuses, no Shift-JIS pair cut.
bool isValidShortName(const std::string& sjis);
// True for an ASCII byte DOS refuses in a name: control codes, space and " * + , . / : ; < = > ?
// [ \ ] |.
bool isRefusedInDosName(uint8_t byte);
// True for a name DOS gives a device, whatever its extension (NUL, CON, AUX, PRN, COM1-4, LPT1-3,
// $LUMEN$; upper-case): a host entry of that name gets an alias, and the name the device.
bool isDosDeviceName(const std::string& dosName);
// The DOS name a host name has without an alias, if it has one (Shift-JIS round trip, 8.3, no
// device's name).
std::optional<std::string> naturalDosName(const std::string& hostName);
// The part of a host name before its extension: up to the last '.' that is not a leading one.
std::string_view hostStemOf(std::string_view hostName);
// The host name's stem with the DOS extension `dosExtension`, in the case its own extension had
// ("my notes.txt" and BAK: "my notes.bak"; "A.TXT": "A.BAK"). Empty when it has no host form.
std::string hostNameWithExtension(std::string_view hostName, const std::string& dosExtension);

// The 11-byte name field form of a name or a mask: base padded to 8, extension padded to 3; '*'
// fills the rest of its field with '?'. "." and ".." keep their dots in the base field.
std::string nameFieldForm(const std::string& sjis);
// DOS wildcard matching, field by field ('?' matches any byte of the field, padding included).
bool matchesDosMask(const std::string& dosName, const std::string& mask);
bool hasWildcards(const std::string& sjis);

// The host attributes a file had, handed on to the file that takes over its name.
struct HostOwnership {
  mode_t mode = 0;  // permission bits (07777)
  uid_t uid = 0;
  gid_t gid = 0;
};
// The attributes of the file whose status is `info`.
inline HostOwnership hostOwnershipOf(const struct stat& info) {
  return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// The names of one host directory.
class DirectoryNames {
 public:
  struct Entry {
    std::string hostName;
    std::string dosName;
  };

  // Brings the table up to date with the names the directory holds now ("." and ".." excluded).
  void update(std::vector<std::string> hostNames);
  // The DOS name of one entry of a directory not named yet (only claimed from), when it is the
  // entry's natural name: what update(hostNames) would give it, without naming the others
  // (the launcher names only the directories on its way to a file). The name is kept as given;
  // the next update names the rest as it would have. Nothing when the entry is not listed, has
  // no natural name, or an entry before it in order has the same one.
  std::optional<std::string> claimNaturalName(const std::string& hostName,
                                              const std::vector<std::string>& hostNames);
  // The same from the other side: the entry a directory not named yet gives `dosName`, where
  // that can be known without naming the others (a name without '~' is either given to its
  // entry earlier in the run or the natural name of the first entry in order that has it, so
  // an ASCII one is found among the names that differ from it only in case). `answered` is then
  // true, and the entry null where no entry has the name. Until the next update the claimed
  // entries are the only ones. `hostNames` sorted.
  // `hidden`: names among them that DOS does not see (sorted).
  const Entry* claimByDosName(const std::string& dosName, const std::vector<std::string>& hostNames,
                              bool& answered, const std::vector<std::string>& hidden = {});
  const std::vector<Entry>& entries() const { return entries_; }
  // The entry `dosName` was given to earlier in the run, which keeps it while it is there
  // whatever else the directory holds; null when there is none.
  const Entry* givenEntry(const std::string& dosName) const;
  // The directory listing (DosFiles) this table was last named from; 0 none.
  uint64_t listingGeneration = 0;
  // The present entry with this (upper-case) DOS name.
  const Entry* findByDosName(const std::string& dosName) const;
  const Entry* findByHostName(const std::string& hostName) const;

  // The host name for a DOS name that DOS creates and no entry has: the host name that last
  // carried it here during the run, else the DOS name in lower case. Empty when that name does
  // not convert to the host.
  std::string hostNameForNewDosName(const std::string& dosName) const;
  // The host name a rename within the directory gives a file: as for a new DOS name, except
  // that a new extension of the same DOS name keeps the file's host stem with that extension.
  std::string hostNameForRename(const std::string& fromHostName, const std::string& fromDosName,
                                const std::string& toDosName) const;
  // The host name of a new extension of a file's DOS name: the file's host stem with that
  // extension, in the case the old one had ("my notes.txt" to "my notes.bak"). Empty where the
  // DOS stems differ, the stem would be the file's whole name, or the extension has no host form.
  static std::string hostNameForExtension(const std::string& fromHostName,
                                          const std::string& fromDosName,
                                          const std::string& toDosName);
  // A host name that no entry has yet (a new file named on the command line) gets the DOS name
  // it will have once it exists, kept for it: its natural name, else its alias. `hostNames` is
  // what the directory holds now; a directory nobody named yet is named when it must be.
  std::string reserveName(const std::string& hostName, std::vector<std::string> hostNames);
  // The name an entry has alone in its directory (its natural name, else its alias), given to it
  // for the run without reading the directory: the program's own path is named so at the start.
  // The rest are named around it (an entry whose name only differs from it in case gets an
  // alias, whatever the order).
  std::string giveAhead(const std::string& hostName);
  // A host entry now carries `dosName` (DOS created or renamed it).
  void recordCreated(const std::string& hostName, const std::string& dosName);
  // The entry that carried `dosName` is going away (deleted or renamed): remember its ownership
  // for the file that takes the name over.
  void recordVacated(const std::string& dosName, const HostOwnership& ownership);
  // `hostName` gives up the DOS name DOS gave it: the next look names it as a host entry of
  // that name is named (its natural name, else its alias).
  void releaseName(const std::string& hostName);
  // The entry that carried `dosName` is gone and leaves nothing for another file.
  void recordRemoved(const std::string& dosName);
  // The ownership of the file that last carried `dosName`, if it went away during the run.
  std::optional<HostOwnership> ownershipOf(const std::string& dosName) const;

 private:
  struct TakenNames;  // the DOS names given so far in one update
  // update() where the directory was named in full and a few names came or went since: the
  // names it gives are those a full naming would, without naming every entry again. False when
  // too much changed.
  bool updateChanges(const std::vector<std::string>& hostNames);
  void claim(const std::string& hostName, const std::string& dosName);
  // `dosName` is `hostName`'s for the run.
  void keepName(const std::string& hostName, const std::string& dosName);
  // The DOS name given to `hostName` earlier in the run, while it is still that entry's.
  const std::string* nameKeptFor(const std::string& hostName) const;
  // `hostName` takes `natural`, its natural name, unless an entry of `present` (sorted) was
  // given it or it is an alias kept for another host name: false then.
  bool giveNaturalName(const std::string& hostName, const std::string& natural,
                       const std::vector<std::string>& present);
  // A new alias for `hostName`, kept for it.
  std::string giveAlias(const std::string& hostName, const TakenNames& taken,
                        const std::unordered_set<std::string>& naturalStems);
  std::string newAlias(const std::string& hostName, const TakenNames& taken,
                       const std::unordered_set<std::string>& naturalStems);

  bool named_ = false;    // the directory was named in full, or a name recorded: no more claims
  bool partial_ = false;  // entries_ holds only claimed entries
  std::vector<std::string> lastScan_;  // host names of the last update, sorted
  std::vector<Entry> entries_;         // present entries, sorted by DOS name
  using NameMap = std::unordered_map<std::string, std::string>;
  NameMap assigned_;                              // host name -> DOS name, for the run
  NameMap owner_;                                 // DOS name -> host name given it
  std::unordered_set<std::string> aliases_;       // DOS names given as aliases
  NameMap lastCarrier_;                           // DOS name -> last host name with it
  std::map<std::string, HostOwnership> vacated_;  // DOS name -> its last file's
  NameMap stemAliases_;      // host stem -> its alias stem (BASE~NNN), for the run
  NameMap aliasStemOwners_;  // alias stem -> the host stem it was given to
  std::unordered_map<std::string, unsigned> aliasLevelUse_;  // "BASE~" + level -> stems given
};

// The name tables of every host directory seen during the run, by absolute host path.
class NameTable {
 public:
  DirectoryNames& directory(const std::string& hostDirectory) {
    return directories_[hostDirectory];
  }

 private:
  std::map<std::string, DirectoryNames> directories_;
};

}  // namespace pc98
