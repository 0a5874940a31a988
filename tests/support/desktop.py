"""What a test needs of the desktop around the program: a fake default URL handler, the program
laid out in an application folder as installed, its running copies, its windows, the text its
window shows and its memory."""

import os
import shutil
import subprocess

from harness import APP

# The build's folder of the program's private libraries: each variant's GUI module and the
# bridge's web-extensions/ (cmake/QuilletApp.cmake).
LIB_DIR = os.environ.get("QUILLET_E2E_LIB_DIR", "")

HANDLER_SCHEMES = ("http", "https", "mailto", "tel")


def install_fake_handler(session):
    """Makes a desktop entry that only appends its URL argument to a file the default handler of
    http, https, mailto and tel in the session. Returns a function giving the URLs so far."""
    log = os.path.join(session.root, "handled.txt")
    script = os.path.join(session.root, "fake-handler.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % log)
    os.chmod(script, 0o755)
    apps = os.path.join(session.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    mimes = "".join("x-scheme-handler/%s;" % s for s in HANDLER_SCHEMES)
    with open(os.path.join(apps, "e2e-fake-handler.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=E2E fake handler\nNoDisplay=true\n"
                "Exec=%s %%u\nMimeType=%s\n" % (script, mimes))
    os.makedirs(session.config, exist_ok=True)
    with open(os.path.join(session.config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n")
        for s in HANDLER_SCHEMES:
            f.write("x-scheme-handler/%s=e2e-fake-handler.desktop\n" % s)

    def handled():
        try:
            with open(log) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    return handled


def program_libraries(app):
    """The libraries of the build variant `app` (an executable of the build tree) as an
    application folder holds them: {path in the folder: the file in the build tree}. Its GUI
    module in lib/quillet-desktop/gui/ and the bridge's web-process extension."""
    module = os.path.join("gui", "lib%s-gui.so" % os.path.basename(app))
    extension = os.path.join("web-extensions", "libquillet-bridge.so")
    return {os.path.join("lib", "quillet-desktop", name): os.path.join(LIB_DIR, name)
            for name in (module, extension)}


def install_program(app, folder):
    """Lays the program out in an application folder as the release archive does:
    <folder>/bin/quillet-desktop and its libraries (program_libraries). Returns the executable's
    path."""
    executable = os.path.join(folder, "bin", "quillet-desktop")
    for name, source in [("bin/quillet-desktop", app)] + list(program_libraries(app).items()):
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        shutil.copy2(source, os.path.join(folder, name))
    return executable


def running_copies(session, app=APP):
    """Process ids of the program running with this session's HOME."""
    exe = os.path.realpath(app)
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % entry) != exe:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if ("HOME=" + session.home).encode() in env:
            pids.append(int(entry))
    return pids


def windows_of(session, pid):
    """Visible top-level windows of a process."""
    out = session.xdotool("search", "--onlyvisible", "--pid", str(pid))
    return [w for w in out.split() if w]


def close_window(session, name="QUILLET"):
    """Asks the window manager to close the window, as its close button does."""
    subprocess.run(["wmctrl", "-c", name], env=session.env, check=True)


def click_window(session, wid, x=640, y=400):
    """A real pointer click at (x, y) inside the window."""
    session.xdotool("mousemove", "--window", wid, str(x), str(y), "click", "1")


# Reads the session's clipboard as text (Gtk of the system's Python, which the tests run with).
_READ_CLIPBOARD = (
    "import gi\n"
    "gi.require_version('Gdk', '3.0')\n"
    "gi.require_version('Gtk', '3.0')\n"
    "from gi.repository import Gdk, Gtk\n"
    "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')\n")


def shown_text(session, wid):
    """The text that the window's page shows, as a person gets it: a click into an empty corner,
    Ctrl+A and Ctrl+C, then the clipboard."""
    click_window(session, wid, 5, 5)
    session.xdotool("key", "--delay", "50", "ctrl+a", "ctrl+c")
    return subprocess.run(["/usr/bin/python3", "-c", _READ_CLIPBOARD], env=session.env,
                          capture_output=True, text=True, timeout=20).stdout


def memory_bytes(pid, field):
    """A size of /proc/<pid>/status in bytes: "VmRSS" (resident now), "VmHWM" (its peak)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no %s for %d" % (field, pid))


def reset_peak_memory(pid):
    """Makes the process's peak resident size (VmHWM) its size now."""
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")
