// The launcher's translation of the host command line into the editor's: arguments that name
// files become DOS paths, everything is Shift-JIS.
#pragma once

#include <string>
#include <vector>

namespace pc98 {
class DosFiles;
}

namespace host {

// Fills `dosArguments` (argv[0] first) from the host's `hostArguments`. `executablePath` is the
// host path of the running program, `workingDirectory` the host directory relative paths start
// from. False with a one-line `error` when an argument cannot be given to DOS.
bool translateCommandLine(pc98::DosFiles& files, const std::vector<std::string>& hostArguments,
                          const std::string& executablePath, const std::string& workingDirectory,
                          std::vector<std::string>& dosArguments, std::string& error);

// The recovery files (left by an ending signal or by a save cut short) that are newer than the
// files the command line names, or whose file is gone, and the old versions a save cut short
// left at a hidden name: one line each, saying where, for the user to see before the editor
// takes the screen. `toldOf` gets the host paths of the files told of.
std::vector<std::string> newerRecoveryFiles(const std::vector<std::string>& hostArguments,
                                            const std::string& workingDirectory,
                                            std::vector<std::string>& toldOf);

}  // namespace host
