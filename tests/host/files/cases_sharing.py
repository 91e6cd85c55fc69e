"""Folders shared with other users and other programs, on the real program."""
import os
import shutil
import subprocess
import tempfile
import threading
import time

from host_files import *  # noqa: F401,F403 (the shared helpers and messages)


def as_nobody(*command):
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] +
                   list(command), check=True, capture_output=True)


def name_hash(text):
    """The eight hexadecimal digits a recovery file's name carries for the path `text`."""
    value = 2166136261
    for byte in text.encode():
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return "%08x" % value


def recovery_files_of_others_are_not_told():
    """The start tells of a recovery file newer than the text only where the user or the file's
    owner made it: one another user put beside the file in a shared folder, or in $TMPDIR, is
    not the text's, and the start must not offer it to be renamed over the file."""
    if os.geteuid() != 0:
        print("needs root for a second user: skipped")
        sys.exit(77)
    need("setpriv")
    import host_files as support
    base = tempfile.mkdtemp(prefix="kiva-told-others-")
    own = support.binary
    try:
        support.binary = reachable_by_nobody(base)
        os.chmod(base, 0o755)
        folder, temporary = os.path.join(base, "shared"), os.path.join(base, "tmp")
        for path in (folder, temporary):
            os.mkdir(path)
            os.chmod(path, 0o1777)
        text = os.path.join(folder, "notes.txt")
        planted = [text + ".save",
                   os.path.join(temporary, "notes.txt~%s.save" % name_hash(text)),
                   os.path.join(temporary, "notes.txt~%s.save.1" % name_hash(text))]
        # Each (who runs the editor, who owns the text, who left the recovery files, told).
        for runner, owner, leaver, told in [
                (0, 0, NOBODY, False), (NOBODY, NOBODY, 0, False), (0, NOBODY, NOBODY, True),
                (0, 0, 0, True), (NOBODY, NOBODY, NOBODY, True)]:
            title = "editor of %d, text of %d, recovery files of %d" % (runner, owner, leaver)
            write(text, b"mine\r\n")
            os.chown(text, owner, owner)
            os.utime(text, (time.time() - 60, time.time() - 60))
            for path in planted:
                write(path, b"rm -rf ~\r\n")
                os.chown(path, leaver, leaver)
            result = run_headless(folder, ["notes.txt"], "ESC\n", user=runner, TMPDIR=temporary,
                                  XDG_STATE_HOME=os.path.join(base, "state"))
            said = [path for path in planted if path in result.errors]
            if told and said != planted:
                fail("%s: the start told of %s, not of all of %s" % (title, said, planted))
            if not told and said:
                fail("%s: the start offered %s as the text's recovery files" % (title, said))
    finally:
        support.binary = own
        shutil.rmtree(base, ignore_errors=True)


def listed_names(result, snap):
    """The names the file selector listed in the dump's `snap`-th screen (from 1), the parent
    folder left out."""
    shown = result.dump.split("--- snap")[snap]
    names = []
    for line in shown.splitlines():
        words = line.split()
        if (len(words) >= 3 and words[0].endswith(":") and words[0][:-1].isdigit() and
                not words[1].startswith("..")):
            names.append(words[1] + (words[2] if words[2].startswith(".") else ""))
    return names


def listings_show_the_folder_as_it_is():
    """The file selector lists the folder as it is now after others changed it: a command run
    from the editor (also in a folder past those a run watches, setting the folder's time back),
    and another user while a save's renames are under way (each slowed by strace, the change
    made while the first one waits)."""
    need("strace")
    base = tempfile.mkdtemp(prefix="kiva-listing-")
    try:
        os.chmod(base, 0o755)
        folder = os.path.join(base, "drive")
        lists = "F1 N RET SNAP ESC ESC ESC"

        def fresh(backup_linked=False):
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            os.chmod(folder, 0o777)
            write(os.path.join(folder, "notes.txt"), b"x\r\n")
            for name in ("gone.txt", "old.txt"):
                write(os.path.join(folder, name), b"")
            if backup_linked:
                os.link(os.path.join(folder, "notes.txt"), os.path.join(folder, "notes.bak"))

        def check(title, result, expected):
            for snap, names in enumerate(expected, 1):
                shown = listed_names(result, snap)
                if shown != names:
                    fail("%s: listing %d shows %s, not %s" % (title, snap, shown, names))

        before = ["GONE.TXT", "NOTES.TXT", "OLD.TXT"]
        after = ["NEW.TXT", "NOTES.TXT", "RENAMED.TXT"]
        fresh()
        result = run_headless(folder, ["notes.txt"], lists + ' F2 E "touch new.txt; rm gone.txt; '
                              'mv old.txt renamed.txt" RET RET ' + lists + "\n")
        check("a command run from the editor", result, [before, after])

        # Past the folders a run watches, a listing goes by the folder's time stamps: a command
        # that sets the modification time back after its change (as tar and rsync do) is seen.
        for number in range(17):
            os.mkdir(os.path.join(folder, "d%02d" % number))
        os.mkdir(os.path.join(folder, "t"))
        write(os.path.join(folder, "t", "old.txt"), b"")
        time.sleep(0.1)
        others = "".join('F1 N "D%02d" RET ESC ESC ESC ' % number for number in range(17))
        in_t = 'F1 N "T" RET SNAP ESC ESC ESC'
        result = run_headless(folder, ["notes.txt"], others + in_t + ' F2 E "t=$(stat -c %y t); '
                              'touch t/new.txt; touch -m -d \\"$t\\" t" RET RET ' + in_t + "\n")
        check("past the folders watched, a command that set the time back", result,
              [["OLD.TXT"], ["NEW.TXT", "OLD.TXT"]])

        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            print("the changes by another user need root and setpriv: not tried")
            return
        log = os.path.join(base, "log")
        renamed = ["GONE.TXT", "NOTES.BAK", "NOTES.TXT", "RENAMED.TXT"]
        # The backup already a link of the file: the save's rename onto it changes nothing and
        # so is reported by nobody.
        for change, backup_linked, expected in [
                (["touch", "new.txt"], False, ["GONE.TXT", "NEW.TXT", "NOTES.BAK", "NOTES.TXT",
                                               "OLD.TXT"]),
                (["rm", "gone.txt"], False, ["NOTES.BAK", "NOTES.TXT", "OLD.TXT"]),
                (["mv", "old.txt", "renamed.txt"], False, renamed),
                (["mv", "old.txt", "renamed.txt"], True, renamed)]:
            fresh(backup_linked)
            listed_before = before + ["NOTES.BAK"] if backup_linked else before
            made = []

            def another_user():
                # Once the save's second link of the old file is there, its renames wait.
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    if any(n.startswith(".kiva-old-") for n in os.listdir(folder)):
                        subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup",
                                        "--clear-groups"] + change, cwd=folder, check=True)
                        made.append(True)
                        return
                    time.sleep(0.005)

            changer = threading.Thread(target=another_user)
            changer.start()
            result = run_headless(folder, ["notes.txt"], lists + ' "y" F1 S ' + lists + "\n",
                                  wrap=strace(log, "rename", "delay_enter=500000"))
            changer.join()
            title = "another user's %s during a save%s" % (
                " ".join(change), " onto a backup linked to the file" if backup_linked else "")
            if not made:
                fail("%s: the save made no second link to wait at" % title)
            check(title, result, [sorted(listed_before), expected])
    finally:
        shutil.rmtree(base, ignore_errors=True)


def a_file_changed_as_it_opens_is_asked_about():
    """Another program replaces, rewrites or cuts the file just as the editor opens it (strace
    holds the first read for a moment, its bytes already the old file's): the text is of the old
    file, so its save asks before it replaces what the name holds now, and "no" leaves the other
    program's file."""
    need("strace")
    base = tempfile.mkdtemp(prefix="kiva-opening-")
    try:
        folder = os.path.join(base, "drive")
        name = os.path.join(folder, "notes.txt")
        log = os.path.join(base, "log")

        def fresh():
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            write(name, b"ours\r\n")

        def replace():
            write(name + ".new", b"theirs\r\n")
            os.rename(name + ".new", name)

        # The first read of the file the text is loaded from: held, it has the old bytes.
        fresh()
        run_headless(folder, ["notes.txt"], "ESC\n", wrap=strace(log, "openat,read"))
        calls = [line.split(None, 1)[1] for line in open(log) if "(" in line]
        opened = max(i for i, call in enumerate(calls) if '/notes.txt"' in call)
        fd = calls[opened].rsplit("=", 1)[1].strip()
        first_read = next(i for i in range(opened, len(calls))
                          if calls[i].startswith("read(%s," % fd))
        at = sum(1 for call in calls[:first_read + 1] if call.startswith("read("))
        opens = sum(1 for call in calls[:opened + 1] if '/notes.txt"' in call)
        for title, change, theirs in [
                ("replaced", replace, b"theirs\r\n"),
                ("rewritten longer", lambda: write(name, b"theirs, longer\r\n"),
                 b"theirs, longer\r\n"),
                ("cut short", lambda: os.truncate(name, 2), b"ou")]:
            fresh()
            traced = os.path.join(base, "opens")

            def while_held():
                # Once the file is open its first read follows at once, and is held.
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    if os.path.exists(traced) and read(traced).count(b'/notes.txt"') >= opens:
                        time.sleep(0.3)
                        change()
                        return
                    time.sleep(0.005)

            changer = threading.Thread(target=while_held)
            changer.start()
            result = run_headless(folder, ["notes.txt"], '"x" F1 S SNAP N SNAP\n', wrap=strace(
                traced, "openat,read", "delay_exit=1500000:when=%d" % at, "read"))
            changer.join()
            if CHANGED_ELSEWHERE not in result.dump:
                fail("%s as it opened: the save did not ask" % title)
            if read(name) != theirs:
                fail("%s as it opened: the file holds %r" % (title, read(name)))
    finally:
        shutil.rmtree(base, ignore_errors=True)


PLANT = r'''
import os, sys, time
# The hidden names an editor of process id sys.argv[1] would try, were they made from its
# process id and its start time, each taken by a link to nothing.
pid, now = int(sys.argv[1]), int(time.time())
for start in range(now - 3, now + 1):
    seed = ((pid * 2654435761) & 0xFFFFFFFF) ^ start
    for _ in range(200):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        for kind in ("new", "old", "older"):
            try:
                os.symlink("/nonexistent", ".kiva-%s-%08x" % (kind, seed))
            except FileExistsError:
                pass
'''


# Once the save's hidden file is there, the names that would follow its own were each drawn from
# the one before (as a linear congruential sequence whose whole state a name shows) are taken,
# and the names the next start looks for.
FOLLOW = r'''
import os, time
deadline = time.time() + 60
while time.time() < deadline:
    for name in os.listdir("."):
        if name.startswith(".kiva-new-"):
            state = int(name[len(".kiva-new-"):], 16)
            for told in ("", ".1", ".2", ".3"):
                os.symlink("/nowhere", ".kiva-old-notes.txt" + told)
            for _ in range(64):
                state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
                for kind in ("old", "older", "new"):
                    os.symlink("/nowhere", ".kiva-%s-%08x" % (kind, state))
            raise SystemExit(0)
    time.sleep(0.001)
'''


def a_shared_folder_cannot_block_a_save():
    """Another user in a sticky shared folder, who sees the editor's process id and start
    time, takes every hidden name a save could try were they made from those: the save still
    goes through. So it does where they take the names that would follow the save's first
    hidden name, seen in the folder while the save's sync is held back."""
    python = "/usr/bin/python3"
    if os.geteuid() != 0 or not os.access(python, os.X_OK):
        print("needs root and %s for a second user: skipped" % python)
        sys.exit(77)
    need("setpriv")
    base = tempfile.mkdtemp(prefix="kiva-block-")
    try:
        os.chmod(base, 0o755)
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
        write(os.path.join(base, "plant.py"), PLANT.encode())
        write(os.path.join(base, "p.sh"), (
            "exec setpriv --reuid=nobody --regid=nogroup --clear-groups %s %s \"$1\"\n" %
            (python, os.path.join(base, "plant.py"))).encode())
        name = os.path.join(folder, "notes.txt")
        write(name, b"ours\r\n")
        # The command runs from the editor, as its child: $PPID is the editor.
        result = run_headless(folder, ["notes.txt"], '"x" F2 E "sh %s $PPID" RET RET F1 S SNAP\n'
                              % os.path.join(base, "p.sh"))
        planted = [n for n in os.listdir(folder) if n.startswith(".kiva-")]
        if len(planted) < 1000:
            fail("only %d names were planted" % len(planted))
        if read(name) != b"xours\r\n\x1a":
            fail("the save did not go through: the file holds %r, the screen:\n%s" %
                 (read(name), result.dump.split("--- snap")[-1]))

        need("strace")
        for entry in os.listdir(folder):
            os.remove(os.path.join(folder, entry))
        write(name, b"ours\r\n")
        write(os.path.join(base, "follow.py"), FOLLOW.encode())
        follower = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", python, os.path.join(base, "follow.py")],
                                    cwd=folder)
        result = run_headless(folder, ["notes.txt"], '"x" F1 S SNAP\n',
                              wrap=strace(os.path.join(base, "log"), "fsync",
                                          "delay_enter=800000:when=1"))
        follower.wait(timeout=60)
        if read(name) != b"xours\r\n\x1a":
            fail("with the names after the first taken, the save did not go through: the file "
                 "holds %r, the screen:\n%s" % (read(name), result.dump.split("--- snap")[-1]))
    finally:
        shutil.rmtree(base, ignore_errors=True)


FOLDER_GONE = "ディレクトリが存在しません"


def a_folder_gone_under_the_editor():
    """Another program renames or removes the text's folder while the text is open: the save
    says the folder is not there, and the text is kept whole, to be saved under another name."""
    base = tempfile.mkdtemp(prefix="kiva-folder-gone-")
    try:
        folder = os.path.join(base, "drive")
        for title, command in [("renamed", "mv sub sub2"), ("removed", "rm -r sub")]:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(os.path.join(folder, "sub"))
            write(os.path.join(folder, "sub", "notes.txt"), b"ours\r\n")
            rename = "F1 R " + "BS " * 16 + '"A:\\\\KEPT.TXT" RET'
            result = run_headless(folder, ["sub/notes.txt"], '"x" F2 E "%s" RET RET F1 S SNAP '
                                  'ESC SNAP ESC %s F1 S\n' % (command, rename))
            told = result.dump.split("--- snap")[1] if "--- snap" in result.dump else ""
            if FOLDER_GONE not in told:
                fail("folder %s: the save said:\n%s" % (title, told))
            kept = os.path.join(folder, "kept.txt")
            if not os.path.exists(kept) or read(kept) != b"xours\r\n\x1a":
                fail("folder %s: the text was not saved under another name: %s" %
                     (title, os.listdir(folder)))
    finally:
        shutil.rmtree(base, ignore_errors=True)


UNREADABLE = "読み込めないファイルです"


def another_users_private_file_is_said_unreadable():
    """(root, run as nobody) Another user's file that only they may read, and a FIFO another
    program made, chosen in the file selector by name or from its list: the selector says the
    file cannot be read, where it only listed the name again without a word."""
    if os.geteuid() != 0:
        print("needs root for a second user: skipped")
        sys.exit(77)
    import host_files as support
    base = tempfile.mkdtemp(prefix="kiva-private-")
    own = support.binary
    try:
        support.binary = reachable_by_nobody(base)
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        os.chmod(folder, 0o1777)
        write(os.path.join(folder, "notes.txt"), b"x\r\n")
        os.chown(os.path.join(folder, "notes.txt"), NOBODY, NOBODY)
        write(os.path.join(folder, "secret.txt"), b"root's\r\n")
        os.chmod(os.path.join(folder, "secret.txt"), 0o600)
        os.mkfifo(os.path.join(folder, "pipe.txt"), 0o666)
        clear = "BS " * 16
        # The list holds NOTES, PIPE and SECRET: DOWN twice takes SECRET.
        for title, choose in [("SECRET.TXT typed", clear + '"SECRET.TXT" RET'),
                              ("PIPE.TXT typed", clear + '"PIPE.TXT" RET'),
                              ("SECRET.TXT from the list", "RET DOWN DOWN RET")]:
            result = run_headless(folder, ["notes.txt"], "F1 N %s SNAP ESC ESC ESC ESC\n" % choose,
                                  user=NOBODY)
            shown = result.dump.split("--- snap")[1] if "--- snap" in result.dump else ""
            if UNREADABLE not in shown:
                fail("%s: the selector showed:\n%s" % (title, shown))
    finally:
        support.binary = own
        shutil.rmtree(base, ignore_errors=True)


SWAP = r'''
import os, sys, time
# The save's hidden file, once it is there, goes to another name; a link to the decoy takes its
# place.
deadline = time.time() + 60
while time.time() < deadline:
    for name in os.listdir("."):
        if name.startswith(".kiva-new-"):
            os.rename(name, "moved-away")
            os.symlink(sys.argv[1], name)
            sys.exit(0)
    time.sleep(0.002)
'''


def a_swapped_save_file_is_not_named():
    """(root) In a folder others may write, another user moves the save's hidden file away while
    it is synced (strace holds the sync) and puts a link to a file of theirs at its name: the save
    fails without naming that link as the place of the new text, nothing of theirs is moved or
    renamed, and the next save goes through."""
    python = "/usr/bin/python3"
    if os.geteuid() != 0 or not os.access(python, os.X_OK):
        print("needs root and %s for a second user: skipped" % python)
        sys.exit(77)
    need("setpriv")
    need("strace")
    base = tempfile.mkdtemp(prefix="kiva-swapped-")
    try:
        os.chmod(base, 0o755)
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        decoy = os.path.join(base, "decoy.txt")
        write(decoy, b"theirs\r\n")
        write(os.path.join(base, "swap.py"), SWAP.encode())
        name = os.path.join(folder, "notes.txt")
        write(name, b"ours\r\n")
        swapper = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup",
                                    "--clear-groups", python, os.path.join(base, "swap.py"),
                                    decoy], cwd=folder)
        log = os.path.join(base, "log")
        result = run_headless(folder, ["notes.txt"], '"x" F1 S SNAP ESC F1 S\n',
                              wrap=strace(log, "fsync", "delay_enter=800000:when=1"))
        swapper.wait(timeout=60)
        links = [n for n in os.listdir(folder) if os.path.islink(os.path.join(folder, n))]
        if links != [n for n in links if n.startswith(".kiva-new-")] or len(links) != 1:
            fail("the link another user put at the save's file was moved: %s" % links)
        if SAVE_ABORTED not in result.dump.split("--- snap")[1]:
            fail("the failed save did not say it stopped")
        if NEW_CONTENTS_AT in result.dump:
            fail("the failed save named a place of the new text: %s" % [
                line.strip() for line in result.dump.splitlines() if NEW_CONTENTS_AT in line])
        if read(name) != b"xours\r\n\x1a":
            fail("the next save did not go through: %r" % read(name))
        if read(decoy) != b"theirs\r\n":
            fail("the other user's file changed: %r" % read(decoy))
    finally:
        shutil.rmtree(base, ignore_errors=True)
