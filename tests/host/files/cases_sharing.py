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
