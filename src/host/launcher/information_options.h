// `kiva --help` and `kiva --version`: read before anything else, so that they work without a
// terminal and whatever the machine settings hold. The editor's own options are single letters;
// every other argument goes to it unchanged.
#pragma once

#include <string>

namespace host {

// The first of --help and --version among the arguments before a "--" (argv[0] not counted);
// empty when neither is there.
std::string informationOption(int argc, char** argv);

// What `option` prints on standard output: the usage summary for --help, the name and version
// for --version. `executablePath` is the running program's host path; the summary names the
// user guide found from it.
std::string informationText(const std::string& option, const std::string& executablePath);

}  // namespace host
