#!/usr/bin/python3
"""One writer mode's window, driven end to end the way an assistive tool or
an operator would: the real program is started on its own Xvfb display with
its accessibility bridge on, the file is chosen in the file dialog, Start is
found by its name and pressed, the verdict is read from the window, and the
simulated writer's memory is read back with the bench's own reader.

  atspi_window_run.py BUILD_DIR SOURCE_DIR CASE

CASE: mode0, mode1-icp, mode1-usb, mode2, mode3. Run it inside a D-Bus session
(dbus-run-session), which the accessibility bus is started from. Exit status
0 when the window said PASS and the writer holds the image.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CASES = {
    # mode, what the bench holds, the device's memory that receives the image,
    # the labels that say the writer is there, the writer choice (mode 1)
    "mode0": (0, ["bank-writer", "m0"], "spi2", ["Connect"], None),
    "mode1-icp": (1, ["icp-dongle", "--transport", "mass", "--cid", "8941", "--pdid",
                      "00A3131F"], "flash", ["USB Dongle-Connect", "Chip Board-Connect"],
                  "ICP Writer"),
    "mode1-usb": (1, ["usb-writer"], "flash", ["USB Dongle-Connect", "Chip Board-Connect"],
                  "OTP Writer / USB Writer"),
    "mode2": (2, ["bank-writer", "u812"], "spi2", ["Connect"], None),
    "mode3": (3, ["bank-writer", "otp"], "spi1", ["Connect"], None),
}

LIMIT = 60.0  # seconds for any one thing the window must show


def fail(text):
    print("FAIL: " + text, flush=True)
    sys.exit(1)


def run(*args):
    done = subprocess.run(list(args), capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        fail("%s: %s%s" % (" ".join(args), done.stdout, done.stderr))
    return done.stdout.strip()


def start_xvfb(work):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=open(work + "/xvfb.log", "w"))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline or xvfb.poll() is not None:
            fail("Xvfb did not start (see xvfb.log)")
        chunk = os.read(read_end, 16)
        if not chunk:
            fail("Xvfb did not say its display")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Window:
    """The program's accessibility tree."""

    def __init__(self, pyatspi, app_name):
        self.pyatspi = pyatspi
        self.app_name = app_name

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name == self.app_name:
                return child
        return None

    def nodes(self, root=None):
        root = root or self.app()
        if root is None:
            return
        stack = [root]
        while stack:
            node = stack.pop()
            try:
                yield node
                children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            except Exception:  # a widget that went away while walking
                continue
            stack.extend(c for c in reversed(children) if c is not None)

    @staticmethod
    def text_of(node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return ""

    def find(self, role, name=None, root=None, showing=True):
        for node in self.nodes(root):
            try:
                if node.getRoleName() != role or (name is not None and node.name != name):
                    continue
                if showing and not node.getState().contains(self.pyatspi.STATE_SHOWING):
                    continue
                return node
            except Exception:
                continue
        return None

    def wait(self, what, finder, limit=LIMIT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = finder()
            if found:
                return found
            time.sleep(0.2)
        self.dump()
        fail("the window never showed " + what)

    def messages(self):
        """The texts of message boxes that are open (an alert's labels)."""
        out = []
        for node in self.nodes():
            try:
                if node.getRoleName() == "alert":
                    out += [self.text_of(n) or n.name for n in self.nodes(node)
                            if n.getRoleName() == "label"]
            except Exception:
                continue
        return [t for t in out if t]

    def press(self, node):
        node.queryAction().doAction(0)

    def dump(self):
        for node in self.nodes():
            try:
                print("  [%s] %r %r" % (node.getRoleName(), node.name, self.text_of(node)))
            except Exception:
                pass


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__)
        return 2
    build, source, case = sys.argv[1:]
    mode, attach, memory, ready_labels, writer = CASES[case]
    for tool in ("Xvfb",):
        if shutil.which(tool) is None:
            fail(tool + " is missing (scripts/setup.sh installs it)")
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        fail("no D-Bus session: run this under dbus-run-session")

    work = tempfile.mkdtemp(prefix="bw-window-")
    app = xvfb = None
    try:
        station = work + "/station"
        shutil.copytree(build + "/station", station, symlinks=True)
        shutil.copy(source + "/data/settings/mode%d.ini" % mode, station + "/burnwright.ini")
        sim = build + "/bin/burnwright-sim"
        bench = work + "/bench"
        run(sim, bench, "init")
        device = run(sim, bench, "attach", *attach).splitlines()[-1].strip()
        raw = bytes((i * 131 + (i >> 9)) & 0xFF for i in range(0x2345))
        with open(work + "/image.bin", "wb") as f:
            f.write(raw)
        image = work + "/image.bin"
        if case == "mode1-icp":
            image = work + "/job.obj"
            run(sim, "mkobj", "--body", "U812H313", "--image", work + "/image.bin", "--out", image)
        for folder in ("config", "tmp", "data"):
            os.mkdir(work + "/" + folder, 0o700)

        xvfb, display = start_xvfb(work)
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "BURNWRIGHT_SIM": bench,
            "BURNWRIGHT_TIME_SCALE": "0",
            "XDG_CONFIG_HOME": work + "/config",
            # The window records its runs: in this run's own folder, never
            # in the user's production records.
            "XDG_DATA_HOME": work + "/data",
            "TMPDIR": work + "/tmp",
        })
        env.pop("BURNWRIGHT_RECORDS", None)
        env.pop("QT_QPA_PLATFORMTHEME", None)
        os.environ["DISPLAY"] = display
        import pyatspi  # after the display exists: the bus it uses is the session's
        log = open(work + "/window.log", "w")
        app = subprocess.Popen([station + "/burnwright"], env=env, stdout=log, stderr=log)
        w = Window(pyatspi, "burnwright")
        w.wait("the program in the accessibility tree", w.app)

        if writer:
            dialog = w.wait("the writer selection", lambda: w.find("dialog", "Writer Select"))
            entries = w.wait("the writer list", lambda: w.find("list", root=dialog))
            for i in range(entries.childCount):
                entry = entries.getChildAtIndex(i)
                if entry.name == writer:
                    if not entry.getState().contains(pyatspi.STATE_SELECTED):
                        w.press(entry)  # its one action selects it
                    w.wait("%r selected" % writer,
                           lambda: entry.getState().contains(pyatspi.STATE_SELECTED) or None)
                    break
            else:
                fail("no entry %r in the writer selection" % writer)
            w.press(w.wait("OK", lambda: w.find("push button", "OK", root=dialog)))

        w.wait("the main window", lambda: w.find("frame"))
        # The file, chosen as an operator does: its button, then the dialog.
        w.press(w.wait("the APROM file button",
                       lambda: w.find("push button", "Choose APROM File")))
        dialog = w.wait("the file dialog",
                        lambda: w.find("dialog", "APROM File") or w.find("file chooser"))
        name = w.wait("the file name field",
                      lambda: next((n for n in w.nodes(dialog) if n.getRoleName() == "text"
                                    and n.getState().contains(pyatspi.STATE_EDITABLE)
                                    and n.getState().contains(pyatspi.STATE_SHOWING)
                                    and "name" in n.name.lower()), None))
        name.queryEditableText().setTextContents(image)
        w.press(w.wait("Open", lambda: w.find("push button", "Open", root=dialog)))
        w.wait("the file dialog closing", lambda: w.find("dialog", "APROM File") is None)

        for label in ready_labels:
            w.wait(label, lambda: w.find("label", label))
        start = w.wait("Start", lambda: w.find("push button", "Start"))
        w.wait("Start enabled",
               lambda: start.getState().contains(pyatspi.STATE_ENABLED) or None)
        w.press(start)

        def panel_text(description):
            panel = w.find("frame", "Verdict panel")
            for node in (w.nodes(panel) if panel else []):
                try:
                    if node.getRoleName() == "label" and node.description == description:
                        return node.name
                except Exception:
                    continue
            return ""

        def verdict():
            boxes = w.messages()
            if boxes:
                fail("a message box came: " + " | ".join(boxes))
            word = panel_text("Verdict")
            return word if word in ("PASS", "FAIL") else None

        word = w.wait("a verdict", verdict)
        detail = panel_text("Verdict detail")
        when = panel_text("Verdict time")
        print("verdict: %s (%s) at %s" % (word, detail, when), flush=True)
        if word != "PASS":
            fail("the window said %s: %s" % (word, detail))
        if not when:
            fail("the verdict has no time")

        # The chip (or the writer's storage) holds the image.
        run(sim, bench, "dump", device, memory, work + "/dump.bin")
        with open(work + "/dump.bin", "rb") as f:
            held = f.read(len(raw))
        if held != raw:
            fail("the writer's %s does not hold the image after a PASS" % memory)
        print("%s: PASS, and %s %s holds the image" % (case, device, memory), flush=True)
        return 0
    finally:
        if app is not None and app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(timeout=30)
            except subprocess.TimeoutExpired:
                app.kill()
                app.wait()
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        if os.environ.get("BW_KEEP_WINDOW_WORK"):
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
