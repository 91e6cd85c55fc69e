// Fuzz target: DOS names over arbitrary host names.
//
// The input is a list of host names separated by '/' (the one byte no host name holds) ; a last
// field after a NUL is a DOS mask. Checks: every entry gets one valid, upper-case 8.3 DOS name,
// unique in the folder and found again by either name; names stay the same when entries go away
// and come back; Shift-JIS names convert to UTF-8 and back unchanged; masks match their own names.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "machine/files/dos_names.h"

namespace {

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    if (!name.empty() && name != "." && name != ".." && seen.insert(name).second) {
      names.push_back(name);
    }
    start = end + 1;
  }
  return names;
}

void checkTable(const pc98::DirectoryNames& table, const std::vector<std::string>& hostNames) {
  FUZZ_CHECK(table.entries().size() == hostNames.size(), "an entry missing or extra");
  std::set<std::string> dosNames;
  for (const pc98::DirectoryNames::Entry& entry : table.entries()) {
    FUZZ_CHECK(pc98::isValidShortName(entry.dosName), entry.dosName.c_str());
    FUZZ_CHECK(pc98::upperDosName(entry.dosName) == entry.dosName, entry.dosName.c_str());
    FUZZ_CHECK(dosNames.insert(entry.dosName).second, "two entries share a DOS name");
    const pc98::DirectoryNames::Entry* byDos = table.findByDosName(entry.dosName);
    FUZZ_CHECK(byDos != nullptr && byDos->hostName == entry.hostName, "not found by DOS name");
    const pc98::DirectoryNames::Entry* byHost = table.findByHostName(entry.hostName);
    FUZZ_CHECK(byHost != nullptr && byHost->dosName == entry.dosName, "not found by host name");
    FUZZ_CHECK(pc98::nameFieldForm(entry.dosName).size() == 11, "name field not 11 bytes");
    FUZZ_CHECK(pc98::matchesDosMask(entry.dosName, entry.dosName), "a name misses itself");
    FUZZ_CHECK(pc98::matchesDosMask(entry.dosName, "*.*"), "*.* misses a name");
    std::string utf8, back;
    FUZZ_CHECK(pc98::shiftJisToUtf8(entry.dosName, utf8), "a DOS name has no host form");
    FUZZ_CHECK(pc98::utf8ToShiftJis(utf8, back) && back == entry.dosName,
               "a DOS name does not convert back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string mask;
  if (const size_t nul = text.find('\0'); nul != std::string::npos) {
    mask = text.substr(nul + 1);
    text.resize(nul);
  }
  const std::vector<std::string> hostNames = splitNames(text);

  pc98::DirectoryNames table;
  table.update(hostNames);
  checkTable(table, hostNames);
  std::vector<pc98::DirectoryNames::Entry> first = table.entries();

  // Every other entry goes away, then all come back: the names stay.
  std::vector<std::string> fewer;
  for (size_t i = 0; i < hostNames.size(); i += 2) fewer.push_back(hostNames[i]);
  table.update(fewer);
  checkTable(table, fewer);
  std::vector<std::string> reversed(hostNames.rbegin(), hostNames.rend());
  table.update(reversed);
  checkTable(table, hostNames);
  for (const pc98::DirectoryNames::Entry& entry : first) {
    const pc98::DirectoryNames::Entry* now = table.findByHostName(entry.hostName);
    FUZZ_CHECK(now != nullptr && now->dosName == entry.dosName, "a DOS name changed in the run");
  }

  for (const std::string& name : hostNames) {
    std::string sjis, utf8;
    if (pc98::utf8ToShiftJis(name, sjis)) {
      FUZZ_CHECK(pc98::shiftJisToUtf8(sjis, utf8), "a converted name does not convert back");
    }
    const std::optional<std::string> natural = pc98::naturalDosName(name);
    if (natural) FUZZ_CHECK(pc98::isValidShortName(*natural), natural->c_str());
    pc98::upperDosName(name);
    pc98::lowerDosName(name);
  }
  if (!mask.empty()) {
    for (const pc98::DirectoryNames::Entry& entry : table.entries()) {
      pc98::matchesDosMask(entry.dosName, mask);
    }
    pc98::nameFieldForm(mask);
    pc98::hasWildcards(mask);
  }
  return 0;
}
