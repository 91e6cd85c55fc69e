#include "machine/files/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/host_files.h"

namespace {

using testing_support::TempDirectory;
using testing_support::writeHostFile;
using V = std::vector<std::string>;

struct stat statusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// Reads `folder` the way the DOS services do: watched first, then listed, then kept.
const pc98::DirectoryListings::Listing* readAndKeep(pc98::DirectoryListings& listings,
                                                    const std::string& folder, bool& watched) {
  const struct stat info = statusOf(folder);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const pc98::DirectoryListings::Watch watch = listings.watchBeforeReading(fd);
  watched = watch.fd >= 0;
  V names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::vector<uint8_t> types;
  for (const std::string& name : names) {
    const auto status = std::filesystem::symlink_status(folder + "/" + name);
    types.push_back(std::filesystem::is_symlink(status)     ? DT_LNK
                    : std::filesystem::is_directory(status) ? DT_DIR
                                                            : DT_REG);
  }
  if (!watched) close(fd);
  return listings.keep(folder, info, watch, std::move(names), std::move(types));
}

// A watched folder's listing serves, with the program's own changes applied, until anyone else
// changes the folder's names, even within the same clock tick as the read, and goes when
// another folder takes its path.
TEST(DirectoryListings, AWatchedFolderServesUntilSomeoneElseChangesIt) {
  TempDirectory dir;
  const std::string folder = dir.path + "/f";
  std::filesystem::create_directory(folder);
  writeHostFile(folder + "/a", "a");
  pc98::DirectoryListings listings;
  bool watched = false;
  const auto* kept = readAndKeep(listings, folder, watched);
  if (!watched) GTEST_SKIP() << "the temporary folder's file system reports no changes";
  ASSERT_NE(kept, nullptr);
  const uint64_t first = kept->generation;
  const auto current = [&] { return listings.currentAt(folder, statusOf(folder)); };
  ASSERT_NE(current(), nullptr);
  EXPECT_EQ(current()->generation, first);
  EXPECT_EQ(listings.typeOf(folder, "a"), DT_REG);

  // The program's own change: applied, its report taken with it.
  using Change = pc98::DirectoryListings::NameChange;
  ASSERT_TRUE(listings.beforeChange(folder));
  std::filesystem::rename(folder + "/a", folder + "/b");
  listings.ownChange(folder, Change::Renamed);
  listings.afterChange(folder, true, "b", "a");
  ASSERT_NE(current(), nullptr);
  EXPECT_EQ(current()->names, V{"b"});
  EXPECT_NE(current()->generation, first);
  EXPECT_EQ(listings.typeOf(folder, "b"), DT_UNKNOWN) << "came by a rename: not known";

  // Someone else's change while the program makes its own, before or after it, whose report
  // the watch's one report of the program's change would hide; or an own change left untold.
  writeHostFile(folder + "/x", "x");
  const std::vector<std::function<void()>> meanwhile = {
      [&] { std::filesystem::rename(folder + "/x", folder + "/y"); },
      [&] { std::filesystem::rename(folder + "/y", folder + "/x"); },
      [&] { std::filesystem::remove(folder + "/x"); },
      [&] { writeHostFile(folder + "/x", "x"); },
      nullptr,
  };
  for (size_t i = 0; i < meanwhile.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(readAndKeep(listings, folder, watched), nullptr);
    ASSERT_TRUE(listings.beforeChange(folder));
    if (meanwhile[i] && i % 2 == 0) meanwhile[i]();
    writeHostFile(folder + "/own", "");
    if (meanwhile[i]) listings.ownChange(folder, Change::Added);
    if (meanwhile[i] && i % 2 == 1) meanwhile[i]();
    listings.afterChange(folder, true, "own", "");
    EXPECT_EQ(current(), nullptr);
    std::filesystem::remove(folder + "/own");
  }
  std::filesystem::remove(folder + "/x");
  ASSERT_NE(readAndKeep(listings, folder, watched), nullptr);
  ASSERT_TRUE(listings.beforeChange(folder));
  writeHostFile(folder + "/own", "");
  listings.ownChange(folder, Change::Added);
  listings.afterChange(folder, true, "own", "");
  ASSERT_NE(current(), nullptr) << "the program's own change alone";
  EXPECT_EQ(current()->names, (V{"b", "own"}));
  std::filesystem::remove(folder + "/own");

  // Everyone else's changes of the names, each at once.
  const std::vector<std::function<void()>> changes = {
      [&] { writeHostFile(folder + "/c", "c"); },
      [&] { std::filesystem::rename(folder + "/c", folder + "/d"); },
      [&] { std::filesystem::create_directory(folder + "/e"); },
      [&] { std::filesystem::remove(folder + "/d"); },
      [&] { std::filesystem::create_symlink("b", folder + "/l"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    EXPECT_EQ(current(), nullptr);
    ASSERT_NE(readAndKeep(listings, folder, watched), nullptr);
    ASSERT_NE(current(), nullptr);
  }
  EXPECT_EQ(current()->names, (V{"b", "e", "l"}));
  // Reports held back by a mask are let in when a folder is watched.
  sigset_t reports;
  sigemptyset(&reports);
  sigaddset(&reports, SIGRTMIN);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &reports, nullptr), 0);
  ASSERT_NE(readAndKeep(listings, folder, watched), nullptr);
  writeHostFile(folder + "/m", "m");
  EXPECT_EQ(current(), nullptr);
  ASSERT_NE(readAndKeep(listings, folder, watched), nullptr);
  writeHostFile(folder + "/b", "written");  // contents are no names
  EXPECT_NE(current(), nullptr);

  // Another folder at the same path.
  std::filesystem::rename(folder, dir.path + "/old");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(current(), nullptr);
  ASSERT_NE(readAndKeep(listings, folder, watched), nullptr);
  EXPECT_EQ(current()->names, V{});
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  EXPECT_EQ(current(), nullptr);
}

// A folder that goes on changing while nobody looks reports once: the reports neither wake a
// waiting program again and again nor pile up in the user's queue of signals (20,000 of them
// while the program was stopped).
TEST(DirectoryListings, AFolderChangedManyTimesReportsOnce) {
  TempDirectory dir;
  pc98::DirectoryListings listings;
  bool watched = false;
  const auto* kept = readAndKeep(listings, dir.path, watched);
  if (!watched) GTEST_SKIP() << "the temporary folder's file system reports no changes";
  ASSERT_NE(kept, nullptr);
  sigset_t reports;
  sigemptyset(&reports);
  sigaddset(&reports, SIGRTMIN);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &reports, nullptr), 0);
  for (int n = 0; n < 50; ++n) writeHostFile(dir.path + "/" + std::to_string(n), "");
  int queued = 0;
  const struct timespec now {};
  while (sigtimedwait(&reports, nullptr, &now) == SIGRTMIN) ++queued;
  ASSERT_EQ(sigprocmask(SIG_UNBLOCK, &reports, nullptr), 0);
  EXPECT_EQ(queued, 1);
}

// Where no watch can be had, a listing serves only while the folder's time stamp is old and
// unchanged.
TEST(DirectoryListings, AnUnwatchedFolderServesWhileItsTimeStampStands) {
  TempDirectory dir;
  pc98::DirectoryListings listings;
  writeHostFile(dir.path + "/a", "a");
  const struct stat fresh = statusOf(dir.path);
  EXPECT_EQ(listings.keep(dir.path, fresh, {}, {"a"}), nullptr) << "changed just now: not kept";
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const struct stat settled = statusOf(dir.path);
  ASSERT_NE(listings.keep(dir.path, settled, {}, {"a"}), nullptr);
  EXPECT_NE(listings.currentAt(dir.path, statusOf(dir.path)), nullptr);
  // A change whose folder's modification time is then set back, as tar and rsync set it.
  writeHostFile(dir.path + "/b", "b");
  const struct timespec back[2] = {settled.st_atim, settled.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.path.c_str(), back, 0), 0);
  EXPECT_EQ(listings.currentAt(dir.path, statusOf(dir.path)), nullptr);
}

}  // namespace
