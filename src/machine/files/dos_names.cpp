#include "machine/files/dos_names.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

#include "machine/base/shift_jis.h"
#include "machine/base/sjis_bytes.h"

namespace pc98 {

namespace {

// The bytes of `s` cut to at most `limit` bytes without splitting a Shift-JIS pair.
size_t cutLength(std::string_view s, size_t limit) {
  size_t end = 0;
  while (end < s.size()) {
    size_t step = isShiftJisLead(static_cast<uint8_t>(s[end])) && end + 1 < s.size() ? 2 : 1;
    if (end + step > limit) break;
    end += step;
  }
  return end;
}

// The Shift-JIS form of a host name for an alias: characters without one become '_'.
std::string lossySjis(const std::string& utf8) {
  if (isAscii(utf8)) return utf8;
  std::string result;
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + length > utf8.size()) length = utf8.size() - i;
    std::string piece = utf8.substr(i, length), sjis;
    if (length == 1 && b < 0x80) {
      result += static_cast<char>(b);
    } else if (utf8ToShiftJis(piece, sjis)) {
      result += sjis;
    } else {
      result += '_';
    }
    i += length;
  }
  return result;
}

// Alias field bytes, upper-cased: refused characters become '_', spaces and dots are dropped.
std::string aliasField(std::string_view sjis, size_t limit) {
  std::string field;
  field.reserve(sjis.size());
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (isShiftJisLead(b) && i + 1 < sjis.size() &&
        isShiftJisTrail(static_cast<uint8_t>(sjis[i + 1]))) {
      field += sjis.substr(i, 2);  // a pair keeps its case
      ++i;
    } else if (b == ' ' || b == '.') {
      continue;
    } else if (b >= 0x80 ? (b < 0xA1 || b > 0xDF) : isRefusedInDosName(b)) {
      field += '_';
    } else {
      field += static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    }
  }
  field.resize(cutLength(field, limit));
  return field;
}

// True when `host` is `upperAscii` but for the case of ASCII letters.
bool equalsIgnoringCase(const std::string& host, const std::string& upperAscii) {
  if (host.size() != upperAscii.size()) return false;
  for (size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upperAscii[i]) {
      return false;
    }
  }
  return true;
}

// A natural name that looks like an alias (it has a '~') keeps its stem from the aliases.
void noteAliasLikeStem(const std::string& dosName, std::unordered_set<std::string>& stems) {
  if (dosName.find('~') != std::string::npos) stems.insert(dosName.substr(0, dosName.find('.')));
}

}  // namespace

// An open-addressing set of views of the DOS names in entries_, which the update reserves, so
// that the views stay valid until it sorts them. Never more than half full.
struct DirectoryNames::TakenNames {
  explicit TakenNames(size_t most) : slots(std::bit_ceil(2 * most + 2)) {}
  size_t slotOf(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots.size() - 1);
  }
  bool contains(std::string_view name) const {
    for (size_t i = slotOf(name);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i].data() == nullptr) return false;
      if (slots[i] == name) return true;
    }
  }
  void insert(std::string_view name) {
    size_t i = slotOf(name);
    while (slots[i].data() != nullptr && slots[i] != name) i = (i + 1) & (slots.size() - 1);
    slots[i] = name;
  }
  std::vector<std::string_view> slots;  // a view without data: free
};

std::optional<std::string> DirectoryNames::claimNaturalName(
    const std::string& hostName, const std::vector<std::string>& hostNames) {
  if (named_) return std::nullopt;
  if (const Entry* claimed = findByHostName(hostName)) return claimed->dosName;
  std::optional<std::string> natural = naturalDosName(hostName);
  if (!natural) return std::nullopt;
  // A name given to another entry earlier in the run stays with it.
  if (auto owner = owner_.find(*natural); owner != owner_.end() && owner->second != hostName) {
    return std::nullopt;
  }
  // The first update gives a natural name to the first entry in order that has it. Names with
  // the same natural name differ only in the case of ASCII letters, so in nothing else.
  bool listed = false;
  for (const std::string& other : hostNames) {
    if (other.size() != hostName.size()) continue;
    if (other == hostName) {
      listed = true;
    } else if (other < hostName && naturalDosName(other) == natural) {
      return std::nullopt;
    }
  }
  if (!listed) return std::nullopt;
  claim(hostName, *natural);
  return natural;
}

const DirectoryNames::Entry* DirectoryNames::claimByDosName(
    const std::string& dosName, const std::vector<std::string>& hostNames, bool& answered,
    const std::vector<std::string>& hidden) {
  answered = false;
  // An alias has a '~' (a natural name may have one too, and then an alias might be the same
  // name): only a name without one is surely given as some entry's natural name.
  if (named_ || !isAscii(dosName) || dosName.find('~') != std::string::npos) return nullptr;
  const auto isHidden = [&](const std::string& host) {
    return !hidden.empty() && std::binary_search(hidden.begin(), hidden.end(), host);
  };
  const auto present = [&](const std::string& host) {
    return std::binary_search(hostNames.begin(), hostNames.end(), host) && !isHidden(host);
  };
  // A name given earlier in the run stays with its entry while that is there.
  auto owner = owner_.find(dosName);
  if (owner != owner_.end() && present(owner->second)) {
    auto given = assigned_.find(owner->second);
    if (given == assigned_.end() || given->second != dosName) return nullptr;
    if (const Entry* claimed = findByDosName(dosName)) {
      if (claimed->hostName != owner->second) return nullptr;
      answered = true;
      return claimed;
    }
    if (findByHostName(owner->second) != nullptr) return nullptr;
    entries_.push_back({owner->second, dosName});
    partial_ = true;
    answered = true;
    return &entries_.back();
  }
  // A claimed entry that went, or a name kept for one that went: named in full.
  if (findByDosName(dosName) != nullptr) return nullptr;
  // The entry that has it is the first in order whose natural name it is: an ASCII natural
  // name comes from a host name that differs from it only in the case of letters.
  const std::string* first = nullptr;
  for (const std::string& host : hostNames) {
    if (host.size() != dosName.size() || (first != nullptr && *first < host)) continue;
    if (equalsIgnoringCase(host, dosName) && naturalDosName(host) == dosName && !isHidden(host)) {
      first = &host;
    }
  }
  if (first == nullptr) {
    answered = true;  // no entry can have it
    return nullptr;
  }
  // One given another name earlier keeps that one, and the name would go to the next.
  if (assigned_.count(*first) || findByHostName(*first) != nullptr) return nullptr;
  claim(*first, dosName);
  answered = true;
  return &entries_.back();
}

void DirectoryNames::claim(const std::string& hostName, const std::string& dosName) {
  partial_ = true;
  // A name kept for an entry that went passes to this one, as a full naming would give it.
  keepName(hostName, dosName);
  entries_.push_back({hostName, dosName});
}

void DirectoryNames::keepName(const std::string& hostName, const std::string& dosName) {
  assigned_.insert_or_assign(hostName, dosName);
  owner_.insert_or_assign(dosName, hostName);
  lastCarrier_.insert_or_assign(dosName, hostName);
}

const std::string* DirectoryNames::nameKeptFor(const std::string& hostName) const {
  auto given = assigned_.find(hostName);
  if (given == assigned_.end()) return nullptr;
  auto owner = owner_.find(given->second);
  return owner != owner_.end() && owner->second == hostName ? &given->second : nullptr;
}

bool DirectoryNames::giveNaturalName(const std::string& hostName, const std::string& natural,
                                     const std::vector<std::string>& present) {
  auto owner = owner_.find(natural);
  if (owner == owner_.end()) {
    owner_.emplace(natural, hostName);
  } else {
    if (std::binary_search(present.begin(), present.end(), owner->second) ||
        aliases_.count(natural)) {
      return false;
    }
    assigned_.erase(owner->second);
    owner->second = hostName;
  }
  assigned_.insert_or_assign(hostName, natural);
  return true;
}

std::string DirectoryNames::giveAlias(const std::string& hostName, const TakenNames& taken,
                                      const std::unordered_set<std::string>& naturalStems) {
  std::string alias = newAlias(hostName, taken, naturalStems);
  owner_.insert_or_assign(alias, hostName);
  assigned_.insert_or_assign(hostName, alias);
  aliases_.insert(alias);
  return alias;
}

void DirectoryNames::update(std::vector<std::string> hostNames) {
  named_ = true;
  if (!std::is_sorted(hostNames.begin(), hostNames.end())) {
    std::sort(hostNames.begin(), hostNames.end());
  }
  if (!partial_ && updateChanges(hostNames)) {
    lastScan_ = std::move(hostNames);
    return;
  }
  partial_ = false;
  lastScan_ = std::move(hostNames);
  const std::vector<std::string>& present = lastScan_;  // sorted
  TakenNames taken(present.size());
  entries_.clear();
  entries_.reserve(present.size());
  auto give = [&](const std::string& host, const std::string& dos) {
    entries_.push_back({host, dos});
    taken.insert(entries_.back().dosName);
  };

  // Names given earlier in the run stay as they were.
  std::vector<const std::string*> pending;
  for (const std::string& host : present) {
    const std::string* kept = nameKeptFor(host);
    if (kept != nullptr && !taken.contains(*kept)) {
      give(host, *kept);
    } else {
      pending.push_back(&host);
    }
  }
  // New names: the natural name where no present entry holds it and it is not an alias kept
  // for another host name.
  std::vector<const std::string*> needAlias;
  for (const std::string* host : pending) {
    std::optional<std::string> natural = naturalDosName(*host);
    if (natural && !taken.contains(*natural) && giveNaturalName(*host, *natural, present)) {
      give(*host, *natural);
    } else {
      needAlias.push_back(host);
    }
  }
  // Aliases last, in the order of their host names, so that where two stems would get the same
  // alias stem the same one gets it in every run.
  if (!needAlias.empty()) {
    std::unordered_set<std::string> naturalStems;
    for (const Entry& entry : entries_) noteAliasLikeStem(entry.dosName, naturalStems);
    for (const std::string* host : needAlias) give(*host, giveAlias(*host, taken, naturalStems));
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.dosName < b.dosName; });
  for (const Entry& entry : entries_) {
    auto [carrier, added] = lastCarrier_.try_emplace(entry.dosName, entry.hostName);
    if (!added && carrier->second != entry.hostName) carrier->second = entry.hostName;
  }
}

bool DirectoryNames::updateChanges(const std::vector<std::string>& hostNames) {
  // Names given in the run stay where their entries stay: a full naming gives every entry of the
  // last look its name again, and names only the new ones, in the order of their host names.
  constexpr size_t MOST_CHANGES = 64;
  if (lastScan_.empty()) return false;  // never named, or named afresh at the next look
  std::vector<const std::string*> added, removed;
  for (size_t o = 0, n = 0; o < lastScan_.size() || n < hostNames.size();) {
    if (added.size() + removed.size() > MOST_CHANGES) return false;
    if (n == hostNames.size() || (o < lastScan_.size() && lastScan_[o] < hostNames[n])) {
      removed.push_back(&lastScan_[o++]);
    } else if (o == lastScan_.size() || hostNames[n] < lastScan_[o]) {
      added.push_back(&hostNames[n++]);
    } else {
      ++o;
      ++n;
    }
  }
  const auto byDosName = [](const Entry& e, const std::string& d) { return e.dosName < d; };
  for (const std::string* host : removed) {
    auto given = assigned_.find(*host);
    if (given == assigned_.end()) return false;  // not named as it should have been
    auto at = std::lower_bound(entries_.begin(), entries_.end(), given->second, byDosName);
    if (at == entries_.end() || at->hostName != *host) return false;
  }
  for (const std::string* host : removed) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), assigned_[*host], byDosName);
    entries_.erase(at);
  }
  if (added.empty()) return true;
  std::vector<Entry> given;  // to the new entries, in the order of their host names
  const auto taken = [&](const std::string& dosName) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), dosName, byDosName);
    if (at != entries_.end() && at->dosName == dosName) return true;
    return std::any_of(given.begin(), given.end(),
                       [&](const Entry& e) { return e.dosName == dosName; });
  };
  // As in a full naming: names given earlier in the run first, then natural names, then aliases.
  std::vector<const std::string*> pending, needAlias;
  for (const std::string* host : added) {
    const std::string* kept = nameKeptFor(*host);
    if (kept != nullptr && !taken(*kept)) {
      given.push_back({*host, *kept});
    } else {
      pending.push_back(host);
    }
  }
  for (const std::string* host : pending) {
    std::optional<std::string> natural = naturalDosName(*host);
    if (natural && !taken(*natural) && giveNaturalName(*host, *natural, hostNames)) {
      given.push_back({*host, *natural});
    } else {
      needAlias.push_back(host);
    }
  }
  if (!needAlias.empty()) {
    TakenNames takenNames(entries_.size() + added.size());
    std::unordered_set<std::string> naturalStems;
    given.reserve(given.size() + needAlias.size());  // the views taken of them stay valid
    for (const std::vector<Entry>* named : {&entries_, &given}) {
      for (const Entry& entry : *named) {
        takenNames.insert(entry.dosName);
        noteAliasLikeStem(entry.dosName, naturalStems);
      }
    }
    for (const std::string* host : needAlias) {
      given.push_back({*host, giveAlias(*host, takenNames, naturalStems)});
      takenNames.insert(given.back().dosName);
    }
  }
  for (Entry& entry : given) {
    lastCarrier_.insert_or_assign(entry.dosName, entry.hostName);
    auto at = std::lower_bound(entries_.begin(), entries_.end(), entry.dosName, byDosName);
    entries_.insert(at, std::move(entry));
  }
  return true;
}

std::string_view hostStemOf(std::string_view hostName) {
  const size_t first = std::min(hostName.find_first_not_of('.'), hostName.size());
  const size_t dot = hostName.rfind('.');
  return dot == std::string_view::npos || dot < first ? hostName : hostName.substr(0, dot);
}

std::string hostNameWithExtension(std::string_view hostName, const std::string& dosExtension) {
  const std::string_view stem = hostStemOf(hostName);
  const std::string_view oldExt =
      stem.size() < hostName.size() ? hostName.substr(stem.size() + 1) : std::string_view();
  // The extension keeps the case the old one had.
  const bool upper = !oldExt.empty() && std::none_of(oldExt.begin(), oldExt.end(),
                                                     [](char c) { return c >= 'a' && c <= 'z'; });
  std::string hostExt;
  if (!shiftJisToUtf8(upper ? dosExtension : lowerDosName(dosExtension), hostExt)) return {};
  return std::string(stem) + "." + hostExt;
}

namespace {

// FNV-1a over the host stem's bytes: the same number for the same stem in every run.
uint32_t stemHash(std::string_view stem) {
  uint32_t hash = 2166136261u;
  for (char c : stem) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The numbers of aliases: ~100-~999 after up to 4 bytes of the name; where a directory holds so
// many names of one beginning that those run out, ~1000-~9999 after 3 bytes, and so on.
struct AliasLevel {
  size_t baseBytes;
  unsigned first, count;
};
constexpr AliasLevel ALIAS_LEVELS[] = {
    {4, 100, 900}, {3, 1000, 9000}, {2, 10000, 90000}, {1, 100000, 900000}};

}  // namespace

std::string DirectoryNames::newAlias(const std::string& hostName, const TakenNames& taken,
                                     const std::unordered_set<std::string>& naturalStems) {
  // BASE~NNN.EXT: BASE from the host stem's first bytes, NNN from a hash of the whole stem, so
  // that a host name has its alias whatever else the directory holds, and every extension of
  // one stem has the same alias stem (a file's backup is found beside it). Where two stems would
  // share an alias stem, the one met later in the run, or later in name order, takes the next
  // number.
  const std::string_view stem = hostStemOf(hostName);
  const size_t first = std::min(std::string_view(hostName).find_first_not_of('.'), hostName.size());
  const size_t hostDot = hostName.rfind('.');
  std::string ext;
  if (hostDot != std::string::npos && hostDot >= first) {
    const std::string hostExt = hostName.substr(hostDot + 1);
    ext = aliasField(lossySjis(hostExt), 3);
  }
  auto aliasOf = [&](const std::string& aliasStem) {
    return ext.empty() ? aliasStem : aliasStem + "." + ext;
  };
  auto usable = [&](const std::string& alias) {
    if (taken.contains(alias)) return false;
    auto owner = owner_.find(alias);
    return owner == owner_.end() || owner->second == hostName;
  };
  const std::string stemKey(stem);
  auto known = stemAliases_.find(stemKey);
  if (known != stemAliases_.end() && usable(aliasOf(known->second))) {
    return aliasOf(known->second);
  }
  const std::string sjis = lossySjis(stemKey);
  std::string_view name = sjis;
  name.remove_prefix(std::min(name.find_first_not_of('.'), name.size()));
  const uint32_t hash = stemHash(stem);
  for (size_t level = 0; level < std::size(ALIAS_LEVELS); ++level) {
    const AliasLevel& numbers = ALIAS_LEVELS[level];
    std::string base = aliasField(name, numbers.baseBytes);
    if (base.empty()) base = "_";
    base += '~';
    // Alias stems given at this level for this base: once every number is, the next level.
    unsigned& used = aliasLevelUse_[base + static_cast<char>('0' + level)];
    if (used >= numbers.count) continue;
    for (unsigned probe = 0; probe < numbers.count; ++probe) {
      const std::string aliasStem =
          base + std::to_string(numbers.first + (hash + probe) % numbers.count);
      auto stemOwner = aliasStemOwners_.find(aliasStem);
      const bool stemFree = stemOwner == aliasStemOwners_.end() || stemOwner->second == stemKey;
      if (!stemFree || naturalStems.count(aliasStem) || !usable(aliasOf(aliasStem))) continue;
      if (known == stemAliases_.end()) {
        stemAliases_.emplace(stemKey, aliasStem);
        aliasStemOwners_.emplace(aliasStem, stemKey);
        ++used;
      }
      return aliasOf(aliasStem);
    }
    used = numbers.count;
  }
  // Beyond a million names of one beginning: any free name.
  for (unsigned n = 1;; ++n) {
    const std::string alias = "_~" + std::to_string(n);
    if (usable(aliasOf(alias))) return aliasOf(alias);
  }
}

std::string DirectoryNames::reserveName(const std::string& hostName,
                                        std::vector<std::string> hostNames) {
  std::optional<std::string> natural = naturalDosName(hostName);
  auto keep = [&](const std::string& dosName) {
    keepName(hostName, dosName);
    return dosName;
  };
  // A natural name no listed entry could have is free without naming the directory.
  if (natural && !named_ && !owner_.count(*natural) &&
      std::none_of(hostNames.begin(), hostNames.end(), [&](const std::string& other) {
        return other.size() == hostName.size() && naturalDosName(other) == natural;
      })) {
    return keep(*natural);
  }
  update(std::move(hostNames));
  if (const Entry* entry = findByHostName(hostName)) return entry->dosName;
  if (natural && findByDosName(*natural) == nullptr) {
    auto owner = owner_.find(*natural);
    if (owner == owner_.end() || owner->second == hostName || !aliases_.count(*natural)) {
      return keep(*natural);
    }
  }
  auto given = assigned_.find(hostName);
  if (given != assigned_.end() && findByDosName(given->second) == nullptr) {
    return keep(given->second);
  }
  TakenNames taken(entries_.size());
  std::unordered_set<std::string> naturalStems;
  for (const Entry& entry : entries_) {
    taken.insert(entry.dosName);
    noteAliasLikeStem(entry.dosName, naturalStems);
  }
  return keep(giveAlias(hostName, taken, naturalStems));
}

std::string DirectoryNames::giveAhead(const std::string& hostName) {
  if (const std::string* kept = nameKeptFor(hostName)) return *kept;
  std::optional<std::string> natural = naturalDosName(hostName);
  const std::string dosName =
      natural && !owner_.count(*natural) ? *natural : giveAlias(hostName, TakenNames(0), {});
  keepName(hostName, dosName);
  // Found as given by later lookups; the other names are claimed around it, or named in full.
  if (!named_ && findByHostName(hostName) == nullptr) {
    entries_.push_back({hostName, dosName});
    partial_ = true;
  }
  return dosName;
}

std::string DirectoryNames::hostNameForRename(const std::string& fromHostName,
                                              const std::string& fromDosName,
                                              const std::string& toDosName) const {
  if (lastCarrier_.count(toDosName)) return hostNameForNewDosName(toDosName);
  std::string hostName = hostNameForExtension(fromHostName, fromDosName, toDosName);
  return hostName.empty() ? hostNameForNewDosName(toDosName) : hostName;
}

std::string DirectoryNames::hostNameForExtension(const std::string& fromHostName,
                                                 const std::string& fromDosName,
                                                 const std::string& toDosName) {
  const size_t fromDot = fromDosName.find('.'), toDot = toDosName.find('.');
  if (fromDosName.substr(0, fromDot) != toDosName.substr(0, toDot)) return {};
  const std::string hostName =
      toDot == std::string::npos ? std::string(hostStemOf(fromHostName))
                                 : hostNameWithExtension(fromHostName, toDosName.substr(toDot + 1));
  return hostName != fromHostName ? hostName : std::string();
}

const DirectoryNames::Entry* DirectoryNames::findByDosName(const std::string& dosName) const {
  for (const Entry& entry : entries_) {
    if (entry.dosName == dosName) return &entry;
  }
  return nullptr;
}

const DirectoryNames::Entry* DirectoryNames::givenEntry(const std::string& dosName) const {
  auto owner = owner_.find(dosName);
  if (owner == owner_.end()) return nullptr;
  auto given = assigned_.find(owner->second);
  if (given == assigned_.end() || given->second != dosName) return nullptr;
  const Entry* entry = findByDosName(dosName);
  return entry != nullptr && entry->hostName == owner->second ? entry : nullptr;
}

const DirectoryNames::Entry* DirectoryNames::findByHostName(const std::string& hostName) const {
  for (const Entry& entry : entries_) {
    if (entry.hostName == hostName) return &entry;
  }
  return nullptr;
}

std::string DirectoryNames::hostNameForNewDosName(const std::string& dosName) const {
  auto carrier = lastCarrier_.find(dosName);
  if (carrier != lastCarrier_.end()) return carrier->second;
  std::string host;
  if (!shiftJisToUtf8(lowerDosName(dosName), host)) return {};
  return host;
}

void DirectoryNames::recordCreated(const std::string& hostName, const std::string& dosName) {
  // A directory found by claims stays so: the name given here is found as given earlier in the
  // run, a claim is only ever made for the natural name of an entry no other name was given to,
  // and one this entry's natural name would have passed to gives way to a naming in full.
  if (!named_) partial_ = true;
  auto previous = assigned_.find(hostName);
  if (previous != assigned_.end() && previous->second != dosName) {
    auto owner = owner_.find(previous->second);
    if (owner != owner_.end() && owner->second == hostName) owner_.erase(owner);
  }
  auto owner = owner_.find(dosName);
  if (owner != owner_.end() && owner->second != hostName) assigned_.erase(owner->second);
  assigned_[hostName] = dosName;
  owner_[dosName] = hostName;
  lastCarrier_[dosName] = hostName;
  bool another = false;  // an entry of another host name gave way: the next look names afresh
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.hostName != hostName && e.dosName != dosName) return false;
    another = another || e.hostName != hostName;
    return true;
  });
  const auto at =
      std::lower_bound(entries_.begin(), entries_.end(), dosName,
                       [](const Entry& e, const std::string& d) { return e.dosName < d; });
  entries_.insert(at, {hostName, dosName});
  // The directory as last looked at, with this change: an unchanged look needs no naming.
  if (another) {
    lastScan_.clear();
  } else if (!lastScan_.empty()) {
    const auto scanned = std::lower_bound(lastScan_.begin(), lastScan_.end(), hostName);
    if (scanned == lastScan_.end() || *scanned != hostName) lastScan_.insert(scanned, hostName);
  }
}

void DirectoryNames::recordVacated(const std::string& dosName, const HostOwnership& ownership) {
  vacated_[dosName] = ownership;
  recordRemoved(dosName);
}

void DirectoryNames::releaseName(const std::string& hostName) {
  auto given = assigned_.find(hostName);
  if (given == assigned_.end()) return;
  if (auto owner = owner_.find(given->second); owner != owner_.end() && owner->second == hostName) {
    owner_.erase(owner);
  }
  assigned_.erase(given);
  std::erase_if(entries_, [&](const Entry& e) { return e.hostName == hostName; });
  lastScan_.clear();  // the next look names the directory afresh
}

void DirectoryNames::recordRemoved(const std::string& dosName) {
  named_ = true;
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.dosName != dosName) return false;
    const auto scanned = std::lower_bound(lastScan_.begin(), lastScan_.end(), e.hostName);
    if (scanned != lastScan_.end() && *scanned == e.hostName) lastScan_.erase(scanned);
    return true;
  });
}

std::optional<HostOwnership> DirectoryNames::ownershipOf(const std::string& dosName) const {
  auto it = vacated_.find(dosName);
  if (it == vacated_.end()) return std::nullopt;
  return it->second;
}

}  // namespace pc98
