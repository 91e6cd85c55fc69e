/*
 * Builds the finished text for --help and --version and leaves the printing to the caller. main
 * first gives the arguments to informationOption; when that finds one, it passes the result and
 * the program's path to informationText, prints the string and ends before any setting is read. No
 * state is kept between calls, and the disk is only asked whether a user guide can be read at one
 * of two places derived from the executable's path.
 */
#include "host/launcher/information_options.h"

#include <unistd.h>

#include <cstring>

#ifndef KIVA_VERSION
// A build that sets this must give a string literal: informationText joins it to its neighbours by
// literal concatenation, which does not compile with a number.
#define KIVA_VERSION "unknown"
#endif

namespace host {

namespace {

// Ends with an empty line so that the manual and guide sentences added by informationText stand
// apart. The ranges and defaults are plain text tied to no constant, so a change to an option or
// setting has to be repeated here by hand.
constexpr const char* USAGE =
    "Usage: kiva [OPTION]... [FILE [FILE]]\n"
    "Edit one or two Shift-JIS texts on a virtual PC-9801 drawn in the terminal.\n"
    "Kiva's screens, menus and messages are in Japanese, as on the PC-98.\n"
    "\n"
    "Options (the letter may be lower case; a value follows it directly, as in -T4):\n"
    "  -B         the colour set for monochrome displays\n"
    "  -C         no column gauge\n"
    "  -E         texts in conventional memory only, no EMS\n"
    "  -Fdmask    file selector key F(d+1) offers mask (d 0-9, at most 5 characters)\n"
    "  -Jn        show the first text at line n\n"
    "  -K         no key clicks and no beeps\n"
    "  -L         no line numbers\n"
    "  -N         line numbers removed on loading and written on saving\n"
    "  -S         TABs saved as spaces\n"
    "  -Tn        tab width 1-8 (default 8)\n"
    "  -Wn        maximum line length, 8-255 columns (default 255)\n"
    "  -Xpath     the program F10 and HELP run, a host or DOS path\n"
    "             (default HELP.COM beside kiva)\n"
    "  -Yn        rows of the editing area, 20-99 (default: the screen's)\n"
    "  -Zn        columns, 80-255 (default: the screen's)\n"
    "  --help     print this summary and exit\n"
    "  --version  print the name and version and exit\n"
    "  --         the end of the options: every later argument is a file name\n"
    "Other options are ignored; an argument beginning with / is a file name.\n"
    "A FILE that no host file has and that is written as a DOS path (A:\\NOTES.TXT,\n"
    "SUB\\NOTES.TXT) is that DOS path; one with * or ? in its name (*.TXT) is a mask\n"
    "whose files the file selector lists.\n"
    "\n"
    "Machine settings, from the environment:\n"
    "  KIVA_SCREEN=COLSxROWS  screen size, 80-255 x 21-100 with the function-key line\n"
    "                         (default: the terminal's; 80x25 headless)\n"
    "  KIVA_MEMORY=KIB        free conventional memory at start, 16-600 (default 600)\n"
    "  KIVA_EMS=PAGES         EMS pages of 16 KiB, 0-2048, 0 for no EMS (default 512)\n"
    "  KIVA_LUMEN=0           start without the Lumen driver resident (default 1)\n"
    "  KIVA_DRIVES=A=DIR;...  DOS drives as host folders\n"
    "                         (default: A= the working folder, Z=/)\n"
    "  KIVA_TEXT_FORMATS=0    read every file as Shift-JIS with CR LF, byte for byte\n"
    "                         (default 1: UTF-8 and LF texts are edited as they are\n"
    "                         and saved in their own format; one that would not come\n"
    "                         back byte for byte is read as its bytes, and Kiva says\n"
    "                         why)\n"
    "  KIVA_NEW_TEXT_FORMAT=dos|utf8-lf\n"
    "                         the format of a new file: Shift-JIS with CR LF and ^Z,\n"
    "                         or UTF-8 with LF line ends (default dos)\n"
    "  KIVA_KEYS=FILE         run headless, typing the keys of a key script\n"
    "  KIVA_DUMP=FILE         the file a headless run writes its screen dumps to\n"
    "  KIVA_DUMP_ATTRS=1      dumps carry each cell's colour (default 0)\n"
    "  SHELL                  the shell that F2 P and F2 E run (default /bin/sh)\n"
    "\n"
    "Exit status: 0 after a normal end, 1 when the editor cannot start, 2 for a bad\n"
    "setting, key script or file name, 3 when a key script runs out, 128+N when\n"
    "signal N ended it (the changed texts are kept in recovery files).\n"
    "\n";

bool readable(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

// Works on the text alone. A file directly under the root gives an empty string, not "/", so
// adding "/README.md" still makes a well-formed path.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The user guide beside an installed program (PREFIX/libexec/kiva/kiva, PREFIX/share/doc/kiva)
// or in the source tree of a build (TOP/build/release/bin/kiva, TOP/README.md).
std::string userGuidePath(const std::string& executablePath) {
  const std::string directory = directoryOf(executablePath);
  // From /usr/libexec/kiva/kiva, up2 is /usr, giving /usr/share/doc/kiva/README.md. From
  // /src/build/release/bin/kiva, up2 is /src/build, one level short of the top, hence the further
  // directoryOf in the second candidate.
  const std::string up2 = directoryOf(directoryOf(directory));
  const std::string candidates[] = {up2 + "/share/doc/kiva/README.md",
                                    directoryOf(up2) + "/README.md"};
  // The installed place comes first and wins when both can be read.
  for (const std::string& candidate : candidates)
    if (readable(candidate)) return candidate;
  return "";
}

}  // namespace

// Whole arguments are compared, so --help=x does not match, and with both options present the
// earlier one wins.
std::string informationOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;  // file names follow, whatever they are called
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0)
      return argv[i];
  }
  return "";
}

// Any option but --version gets the summary, an empty one too, so the caller tests for empty
// first.
std::string informationText(const std::string& option, const std::string& executablePath) {
  if (option == "--version") return "kiva " KIVA_VERSION "\n";
  std::string text = USAGE;
  text += "Manual: man kiva.";
  const std::string guide = userGuidePath(executablePath);
  // Without a readable guide the sentence is left out rather than naming a file that is not there.
  if (!guide.empty()) text += " User guide: " + guide + ".";
  return text + "\n";
}

}  // namespace host
