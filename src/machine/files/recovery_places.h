// Where a changed text goes when the host ends the program: the places a recovery file of a
// host file may be made in, best first, and the names it may have there. The program's end
// makes the file in the first place that takes it whole; the next start looks in the same
// places to tell the user of a recovery file newer than the file.
#pragma once

#include <string>
#include <vector>

namespace pc98 {

// One place: a host directory and the stem of the names there (STEM.save, STEM.save.1, ...).
struct RecoveryPlace {
  std::string directory;
  std::string stem;
  // The name of the `attempt`-th recovery file there (0: STEM.save).
  std::string name(int attempt) const;
};

// The names tried in one place.
constexpr int RECOVERY_ATTEMPTS = 100;

// The places for the file `hostName` in `hostDirectory` (an absolute host path; empty when the
// folder is not known): beside the file (under a shorter name where NAME.save would be too long
// for the host), then the user's state folder ($XDG_STATE_HOME/kiva, else
// ~/.local/state/kiva), then $TMPDIR, then /tmp. Away from the file the stem carries a hash of
// its whole path, so that files of one name in different folders keep apart.
std::vector<RecoveryPlace> recoveryPlaces(const std::string& hostDirectory,
                                          const std::string& hostName);

// The hidden second name a save gives the file it replaces, from the new file's rename to the
// file's name until the old one takes the backup's: named after the file, so that the next
// start can tell of the old version where a save was cut short between the two. The
// `attempt`-th of PREVIOUS_VERSION_NAMES (0: .kiva-old-NAME, then .kiva-old-NAME.1 ...): an
// old version an earlier save left at the first keeps it.
constexpr int PREVIOUS_VERSION_NAMES = 4;
std::string previousVersionName(const std::string& hostName, int attempt = 0);

// What a run left of the file at the absolute `hostPath` that the user may want instead of
// it: a recovery file newer than the file (or of a file that is not there), and the old
// version a save cut short left before it became the backup. Only files the user or the
// file's owner made count: in a folder others may write, anyone can leave one at these names.
// One line each, naming it by its host path and the file as `shownName`.
std::vector<std::string> versionsLeftOf(const std::string& hostPath, const std::string& shownName);

// The longest host name a directory entry may have, in bytes.
constexpr size_t HOST_NAME_BYTES = 255;
// `name` cut to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutHostName(const std::string& name, size_t bytes);
// Eight hexadecimal digits that stand for `text` (the same in every run).
std::string nameHash(const std::string& text);

}  // namespace pc98
