"""What the command line names and what the file system refuses, on the real program."""
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import host_files as support
from host_files import *  # noqa: F401,F403 (the shared helpers and messages)


def command_line_names():
    base = tempfile.mkdtemp(prefix="kiva-names-given-")
    try:
        folder = os.path.join(base, "drive")
        other = os.path.join(base, "b")

        def fresh():
            for path in (folder, other):
                shutil.rmtree(path, ignore_errors=True)
                os.mkdir(path)
            os.mkdir(os.path.join(folder, "SUB"))
            write(os.path.join(folder, "SUB", "X.TXT"), b"inside\r\n")
            write(os.path.join(other, "X.TXT"), b"on b\r\n")

        # Written as DOS paths and naming no host entry: the DOS file opens, no junk file comes.
        drives = "A=%s;B=%s" % (folder, other)
        for argument, title, line in [("SUB\\X.TXT", "A:\\SUB\\X.TXT", "inside"),
                                      ("A:\\SUB\\X.TXT", "A:\\SUB\\X.TXT", "inside"),
                                      ("a:sub\\x.txt", "A:\\SUB\\X.TXT", "inside"),
                                      ("B:X.TXT", "B:\\X.TXT", "on b")]:
            fresh()
            result = run_headless(folder, [argument], '"x" F1 S\n', KIVA_DRIVES=drives)
            if not shows_text(result, title, "x" + line):
                fail("%s did not open %s: %s" % (argument, title, result.dump[:300]))
            if listing(folder) != ["SUB"]:
                fail("%s left %s in the folder" % (argument, listing(folder)))
        fresh()
        # A new text at a DOS path is saved there; a missing folder is said so.
        result = run_headless(folder, ["SUB\\NEW.TXT"], '"x" F1 S\n')
        if not shows_text(result, "A:\\SUB\\NEW.TXT", "x") or not os.path.exists(
                os.path.join(folder, "SUB", "new.txt")):
            fail("SUB\\NEW.TXT: no new text saved at SUB\\new.txt (%s)" % listing(folder))
        # A missing folder is said so, also where a host path names it with a final slash, and
        # no file is made in its place.
        fresh()
        for argument in ["NOSUB\\X.TXT", "nosub/", "SUB/X.TXT/"]:
            result = run_headless(folder, [argument], 'SNAP ESC "x" F1 S\n')
            if "ディレクトリが存在しません" not in result.dump or listing(folder) != ["SUB"] or \
                    listing(os.path.join(folder, "SUB")) != ["X.TXT"]:
                fail("%s: no message of the missing folder, or %s" % (argument, listing(folder)))
        # A mask that matches no host entry (a shell leaves such a pattern as it is) lists what
        # it matches in the file selector; a new text of that name would save a file named so.
        fresh()
        for argument, listed in [("*.DOC", "0 FILES"), ("SUB/*.TXT", "X       .TXT"),
                                 (os.path.join(folder, "SUB", "?.TXT"), "X       .TXT")]:
            result = run_headless(folder, [argument], 'SNAP ESC ESC\n')
            if "ファイル名選択" not in result.dump or listed not in result.dump or \
                    listing(folder) != ["SUB"] or listing(os.path.join(folder, "SUB")) != ["X.TXT"]:
                fail("%s: no file selector listing %r, or a new file (%s): %s" %
                     (argument, listed, listing(folder), result.dump[:300]))
        # A folder whose Shift-JIS name ends in the byte of '\' (ソ is 83h 5Ch): a file in it, named
        # as a DOS path or a host path, old or new, is saved in that folder.
        for argument, name in [("ソ\\X.TXT", "X.TXT"), ("ソ/X.TXT", "X.TXT"),
                               ("A:\\ソ\\NEW.TXT", "new.txt"), ("ソ/new.txt", "new.txt")]:
            fresh()
            so = os.path.join(folder, "ソ")
            os.mkdir(so)
            write(os.path.join(so, "X.TXT"), b"so\r\n")
            run_headless(folder, [argument], '"x" F1 S\n')
            saved = os.path.join(so, name)
            if listing(folder) != ["SUB", "ソ"] or not os.path.exists(saved) or \
                    not read(saved).startswith(b"x"):
                fail("%s: not saved in the folder ソ: %s holds %s, ソ holds %s" %
                     (argument, folder, listing(folder), listing(so)))
        # A host entry of that very name wins.
        fresh()
        write(os.path.join(folder, "SUB\\X.TXT"), b"the host file\r\n")
        result = run_headless(folder, ["SUB\\X.TXT"], "SNAP\n")
        if "00001the host file" not in result.dump:
            fail("the host file named SUB\\X.TXT did not open")

        # A name in other letters than a file's (DOS reads names without regard to case) opens
        # that file and saves it under its own host name; a name no file has in any letters is
        # a new file of the name typed; of case twins, the one DOS spells so.
        fresh()
        write(os.path.join(folder, "README.TXT"), b"upper\r\n")
        write(os.path.join(folder, "Notes.Txt"), b"mixed\r\n")
        write(os.path.join(folder, "a.txt"), b"lower twin\r\n")
        write(os.path.join(folder, "A.TXT"), b"upper twin\r\n")
        for argument, name, old in [("readme.txt", "README.TXT", b"upper"),
                                    ("NOTES.TXT", "Notes.Txt", b"mixed"),
                                    ("A.txt", "A.TXT", b"upper twin"),
                                    ("new.TXT", "new.TXT", b"")]:
            result = run_headless(folder, [argument], '"x" F1 S\n')
            saved = os.path.join(folder, name)
            if not os.path.exists(saved) or not read(saved).startswith(b"x" + old):
                fail("%s: %s not opened and saved (%s)" % (argument, name, listing(folder)))
        if listing(folder) != sorted(["SUB", "README.TXT", "README.BAK", "Notes.Txt", "Notes.bak",
                                      "a.txt", "A.TXT", "A.BAK", "new.TXT"]) or \
                read(os.path.join(folder, "a.txt")) != b"lower twin\r\n":
            fail("names in other letters: the folder holds %s" % listing(folder))
        os.mkfifo(os.path.join(folder, "PIPE"))
        result = run_headless(folder, ["pipe"], "SNAP\n")
        if result.returncode != 2 or "FIFO" not in result.stderr.decode(errors="replace"):
            fail("pipe, a FIFO's name in other letters: status %d" % result.returncode)

        # Host files DOS would list as hidden, and names after "--" that begin with "-".
        fresh()
        for name in [".hidden.txt", "..dots..txt", "-dash.txt"]:
            write(os.path.join(folder, name), b"old\r\n")
        os.mkdir(os.path.join(folder, "-D"))
        write(os.path.join(folder, "-D", "IN.TXT"), b"in -D\r\n")
        for arguments, name in [([".hidden.txt"], ".hidden.txt"),
                                (["..dots..txt"], "..dots..txt"),
                                (["--", "-dash.txt"], "-dash.txt"),
                                (["-T4", "--", "-dash.txt", "-K"], "-dash.txt")]:
            result = run_headless(folder, arguments, '"x" F1 S\n')
            if "00001xold" not in result.dump:
                fail("%s did not open %s: %s" % (arguments, name, result.dump[:300]))
            if read(os.path.join(folder, name)) != b"xold\r\n\x1a":
                fail("%s: %s holds %r" % (arguments, name, read(os.path.join(folder, name))))
            write(os.path.join(folder, name), b"old\r\n")
        result = run_headless(folder, ["--", "-D\\IN.TXT"], "SNAP\n")
        if "00001in -D" not in result.dump:
            fail("-- -D\\IN.TXT did not open the DOS file")
        result = run_headless(folder, ["--", "--help"], '"x" F1 S\n')
        if result.returncode != 3 or read(os.path.join(folder, "--help")) != b"x\x1a":
            fail("-- --help: not a new text named --help (%d)" % result.returncode)

        # The F10 program named by a host path, absolute or relative, not an 8.3 name: it runs.
        tools = os.path.join(base, "tools")
        os.mkdir(tools)
        ran = os.path.join(base, "ran")
        write(os.path.join(tools, "show-keys"), b"#!/bin/sh\necho ran >>%s\n" % ran.encode())
        os.chmod(os.path.join(tools, "show-keys"), 0o755)
        for option in ["-X" + os.path.join(tools, "show-keys"), "-X../tools/show-keys"]:
            if os.path.exists(ran):
                os.remove(ran)
            result = run_headless(folder, [option, "SUB/X.TXT"], "F10 SNAP\n")
            if not os.path.exists(ran) or result.returncode != 3:
                fail("%s: F10 did not run the program (status %d)" % (option, result.returncode))

        # What cannot be opened as a text stops the start with the reason.
        os.mkfifo(os.path.join(folder, "fifo"))
        os.symlink("/dev/zero", os.path.join(folder, "zero"))
        os.symlink("nothing.txt", os.path.join(folder, "dangling"))
        # Also where the name is a DOS path that leads to one.
        refused = [("fifo", "FIFO"), ("/dev/zero", "character device"),
                   ("zero", "character device"), ("dangling", "does not exist"),
                   ("A:\\FIFO", "FIFO"), (".\\ZERO", "character device"),
                   ("C:X.TXT", "no DOS drive")]
        for argument, reason in refused:
            result = run_headless(folder, [argument], "SNAP\n")
            said = result.stderr.decode(errors="replace")
            if result.returncode != 2 or argument not in said or reason not in said:
                fail("%s: status %d, said %r" % (argument, result.returncode, said))
            if "ファイル名" in result.dump:
                fail("%s: the file selector came" % argument)
        secret = os.path.join(folder, "secret.txt")
        write(secret, b"secret\r\n")
        os.chmod(secret, 0o600 if os.geteuid() == 0 else 0)
        for argument in ["secret.txt", "A:\\SECRET.TXT"]:
            if os.geteuid() == 0:
                own = support.binary
                support.binary = reachable_by_nobody(base)
                os.chmod(folder, 0o755)
                try:
                    result = run_headless(folder, [argument], "SNAP\n", user=NOBODY)
                finally:
                    support.binary = own
            else:
                result = run_headless(folder, [argument], "SNAP\n")
            said = result.stderr.decode(errors="replace")
            if result.returncode != 2 or "Permission denied" not in said:
                fail("%s, a file the user cannot read: status %d, said %r" %
                     (argument, result.returncode, said))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def refused_saves():
    base = tempfile.mkdtemp(prefix="kiva-refused-")
    try:
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        # A text cut at a NUL or a ^Z asks before it replaces its file: no keeps the file, yes
        # saves the text.
        with open("/bin/ls", "rb") as f:
            program = f.read()
        # The boxes at the load: what was dropped, and for a program also that its bytes are
        # neither UTF-8 nor Shift-JIS.
        for title, contents, boxes in [("a NUL", b"abc\x00def\r\nmore\r\n", "ESC"),
                                       ("a ^Z", b"abc\r\n\x1aafter the end\r\n", "ESC"),
                                       ("a copy of /bin/ls", program, "ESC ESC")]:
            path = os.path.join(folder, "CUT.TXT")
            write(path, contents)
            result = run_headless(folder, ["CUT.TXT"], boxes + ' "x" F1 S SNAP N\n')
            if PARTIAL_LOAD not in result.dump or read(path) != contents:
                fail("%s: the save did not ask, or the file changed" % title)
            result = run_headless(folder, ["CUT.TXT"], boxes + ' "x" F1 S Y\n')
            if read(path) == contents or read(os.path.join(folder, "CUT.BAK")) != contents:
                fail("%s: yes did not save the text and keep the file as CUT.BAK" % title)
            # Saved once, the file holds the text: no more questions.
            result = run_headless(folder, ["CUT.TXT"], '"y" F1 S\n')
            if PARTIAL_LOAD in result.dump:
                fail("%s: a whole text asked" % title)
            shutil.rmtree(folder)
            os.mkdir(folder)

        # A writable file in a folder the user cannot write: the save says why.
        write(os.path.join(folder, "W.TXT"), b"old\r\n")
        os.chmod(os.path.join(folder, "W.TXT"), 0o666)
        keys = '"x" F1 S SNAP ESC SNAP ESC\n'
        if os.geteuid() == 0:
            own = support.binary
            support.binary = reachable_by_nobody(base)
            os.chmod(folder, 0o755)
            try:
                result = run_headless(folder, ["W.TXT"], keys, user=NOBODY)
            finally:
                support.binary = own
        else:
            os.chmod(folder, 0o555)
            result = run_headless(folder, ["W.TXT"], keys)
            os.chmod(folder, 0o755)
        if result.returncode != 3 or FOLDER_REFUSED not in result.dump:
            fail("a folder the user cannot write: status %d, the save did not say why (%s)" %
                 (result.returncode, result.stderr.decode(errors="replace")))
        if listing(folder) != ["W.TXT"] or read(os.path.join(folder, "W.TXT")) != b"old\r\n":
            fail("a folder the user cannot write: it holds %s" % listing(folder))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def read_only_and_full_disks():
    if os.geteuid() != 0 or shutil.which("mount") is None:
        print("skipped: mounting a file system needs root")
        sys.exit(77)
    base = tempfile.mkdtemp(prefix="kiva-disks-")
    mounted = []
    try:
        # A read-only file system is a write-protected disk: abort leaves the file; the user
        # remounts it writable and retries, and the save goes through.
        disk = os.path.join(base, "ro")
        if not mount_tmpfs(disk, "size=1m"):
            print("skipped: tmpfs cannot be mounted here")
            sys.exit(77)
        mounted.append(disk)
        write(os.path.join(disk, "NOTES.TXT"), b"old\r\n")
        subprocess.run(["mount", "-o", "remount,ro", disk], check=True)
        result = run_headless(disk, ["NOTES.TXT"], '"x" F1 S SNAP A SNAP\n')
        if WRITE_PROTECTED not in result.dump or READ_ONLY in result.dump:
            fail("a read-only file system: not the write-protected disk (%s)" %
                 result.dump[:400])
        if listing(disk) != ["NOTES.TXT"] or read(os.path.join(disk, "NOTES.TXT")) != b"old\r\n":
            fail("a read-only file system: after abort it holds %s" % listing(disk))
        run = KeysOnTerminal(disk, ["NOTES.TXT"], None, None, subprocess.PIPE)
        if run.type([("x", ""), (F1, "ファイル操作"), ("s", WRITE_PROTECTED)]):
            subprocess.run(["mount", "-o", "remount,rw", disk], check=True)
            run.type([("r", "")])
            deadline = time.monotonic() + 10
            while read(os.path.join(disk, "NOTES.TXT")) != b"xold\r\n\x1a" and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            if read(os.path.join(disk, "NOTES.TXT")) != b"xold\r\n\x1a":
                fail("retry after the remount did not save: %r" %
                     read(os.path.join(disk, "NOTES.TXT")))
            run.type([(F1, "ファイル操作"), ("q", "")])
        if run.end(10) is None:
            fail("the program did not end after the retried save")

        # A full disk: the bar shows no more lines than went to the disk, and nothing changes.
        disk = os.path.join(base, "full")
        if not mount_tmpfs(disk, "size=64k"):
            fail("a second tmpfs cannot be mounted")
            return
        mounted.append(disk)
        line = b"a" * 100 + b"\r\n"
        text = line * 300
        write(os.path.join(disk, "W.TXT"), text)
        info = os.statvfs(disk)
        write(os.path.join(disk, "filler"), b"f" * (info.f_bfree * info.f_frsize - 12288))
        info = os.statvfs(disk)
        fitting = info.f_bfree * info.f_frsize // len(line)
        result = run_headless(disk, ["W.TXT"], '"x" F1 S SNAP ESC SNAP ESC\n', KIVA_DUMP_ATTRS="1")
        rows = result.dump.split("\n--- snap")[1].split("\n")[1:]
        title = next((i for i in range(0, len(rows), 2) if "ファイルの書き込み中" in rows[i]), None)
        if "ディスクがいっぱいです" not in result.dump or title is None:
            fail("a full disk: no message over the progress box (%s)" % result.dump[:400])
        else:
            colours = rows[title + 3][1:]
            bar = [colours[i:i + 2] for i in range(16, 16 + 2 * 64, 2)].count("86")
            most = 64 * fitting // 301  # 300 lines and the last, empty one
            if not 0 < bar <= most:
                fail("a full disk: the bar shows %d of 64 cells, where %d lines of 301 fit "
                     "(at most %d cells)" % (bar, fitting, most))
        if sorted(listing(disk)) != ["W.TXT", "filler"] or read(os.path.join(disk, "W.TXT")) != text:
            fail("a full disk: it holds %s" % listing(disk))
    finally:
        for disk in mounted:
            subprocess.run(["umount", disk])
        shutil.rmtree(base, ignore_errors=True)


DEVICE_NAME = "デバイス名はファイル名に使えません"


def device_names_are_refused():
    """Names DOS gives its devices, in any case and with any extension, typed as a new name with
    F1 R, in the file selector of F1 N and F1 M, or given on the command line as a DOS path: the
    user is told, the text keeps its name and its save writes its own file; names of no device
    (COM5, LPT4, CLOCK$) are plain files."""
    base = tempfile.mkdtemp(prefix="kiva-devices-")
    try:
        folder = os.path.join(base, "drive")
        notes = b"notes\r\n"

        def fresh():
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            write(os.path.join(folder, "notes.txt"), notes)

        for name in ["NUL.TXT", "con", "Aux.c", "prn.", "LPT1.DOC", "COM4", "$LUMEN$.X"]:
            fresh()
            result = run_headless(folder, ["notes.txt"],
                                  'F1 R HOME "%s" RET SNAP ESC ESC "x" F1 S\n' % name)
            if DEVICE_NAME not in result.dump or not shows_text(result, "A:\\NOTES.TXT", "x") or \
                    listing(folder) != ["notes.bak", "notes.txt"] or \
                    read(os.path.join(folder, "notes.txt")) != b"x" + notes + b"\x1a":
                fail("F1 R %s: not refused, or the save wrote %s (%s)" %
                     (name, listing(folder), result.dump[-400:]))
            for item in ["N", "M"]:
                fresh()
                result = run_headless(folder, ["notes.txt"],
                                      'F1 %s "%s" RET SNAP ESC ESC ESC ESC\n' % (item, name))
                if DEVICE_NAME not in result.dump or listing(folder) != ["notes.txt"] or \
                        read(os.path.join(folder, "notes.txt")) != notes:
                    fail("F1 %s %s: not refused, or the folder holds %s" %
                         (item, name, listing(folder)))
        fresh()
        result = run_headless(folder, ["A:\\NUL.TXT"], "SNAP ESC\n")
        if DEVICE_NAME not in result.dump or listing(folder) != ["notes.txt"]:
            fail("A:\\NUL.TXT on the command line: not refused (%s)" % result.dump[:300])
        for name, host in [("COM5", "com5"), ("LPT4.TXT", "lpt4.txt"), ("CLOCK$", "clock$")]:
            fresh()
            result = run_headless(folder, ["notes.txt"], 'F1 R HOME "%s" RET "x" F1 S\n' % name)
            if DEVICE_NAME in result.dump or listing(folder) != [host, "notes.txt"] or \
                    read(os.path.join(folder, host)) != b"x" + notes + b"\x1a":
                fail("F1 R %s: the folder holds %s" % (name, listing(folder)))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def a_final_dot_is_no_extension():
    """A name typed with a final dot and no extension ("NOTES.", "SUB.\\X.TXT") is, as in DOS,
    the name without one: it opens that file, F1 R to it saves there, and nothing else is made."""
    base = tempfile.mkdtemp(prefix="kiva-final-dot-")
    try:
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        os.mkdir(os.path.join(folder, "sub"))
        write(os.path.join(folder, "notes"), b"notes\r\n")
        write(os.path.join(folder, "sub", "x.txt"), b"x\r\n")
        write(os.path.join(folder, "other.txt"), b"other\r\n")
        for typed, title, line in [("NOTES.", "A:\\NOTES", "notes"),
                                   ("SUB.\\X.TXT", "A:\\SUB\\X.TXT", "x")]:
            result = run_headless(folder, ["other.txt"],
                                  'F1 N HOME "%s" RET SNAP\n' % typed.replace("\\", "\\\\"))
            if "[2] " + title + " " not in result.dump or "00001" + line not in result.dump:
                fail("F1 N %s did not open %s: %s" % (typed, title, result.dump[-600:]))
        result = run_headless(folder, ["other.txt"], 'F1 R HOME "NEW." RET "r" F1 S SNAP\n')
        if sorted(listing(folder)) != ["new", "notes", "other.txt", "sub"] or \
                read(os.path.join(folder, "new")) != b"rother\r\n\x1a":
            fail("F1 R NEW.: the folder holds %s (%s)" % (listing(folder), result.dump[-600:]))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def typed_names_dos_refuses():
    """Names with a character DOS refuses in a name, typed in the file selector (F1 N, F1 M): the
    user is told the name is wrong, as F1 R tells; masks still list what they match."""
    base = tempfile.mkdtemp(prefix="kiva-refused-names-")
    try:
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        write(os.path.join(folder, "notes.txt"), b"notes\r\n")
        write(os.path.join(folder, "a.txt"), b"a\r\n")
        for typed in ["A+B.TXT", "[A].TXT", "A;B", "A=B.C", "A,B", "X.Y.Z", "A|B", "A<B>"]:
            for item in ["N", "M"]:
                result = run_headless(folder, ["notes.txt"],
                                      'F1 %s HOME "%s" RET SNAP ESC ESC ESC ESC\n' % (item, typed))
                if "パス名に誤りがあります" not in result.dump or \
                        listing(folder) != ["a.txt", "notes.txt"]:
                    fail("F1 %s %s: not told, or the folder holds %s (%s)" %
                         (item, typed, listing(folder), result.dump[-500:]))
        result = run_headless(folder, ["notes.txt"], 'F1 N HOME "?.T*" RET SNAP\n')
        if "パス名に誤りがあります" in result.dump or "A       .TXT" not in result.dump:
            fail("the mask ?.T* did not list A.TXT: %s" % result.dump[-500:])
    finally:
        shutil.rmtree(base, ignore_errors=True)
