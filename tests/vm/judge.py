#!/usr/bin/env python3
"""Judges the console of a test VM run (tests/vm/init's blocks) check by check.

Usage: tests/vm/judge.py CONSOLE_LOG [QEMU_TRACE_LOG] [SCENARIO,...]   (re-judges a kept run)

Every expectation is written out here as bytes and texts, never taken from the programs under test."""
import json
import re
import sys
from functools import partial

KERNEL_MESSAGE = re.compile(r"^\[\s*\d+\.\d+\] ")
GM_REQUEST = "FF 02 05 68 6A 01 01 00 00 00 00 00 00 00 DB"
GM_REPLY = "40 82 48 6B F1 41 42 43 44 45 46 47 48 4A"
# The simulator's report descriptor: vendor page FF00, a 16-byte input and a 15-byte output report, no IDs.
DESCRIPTOR = "06 00 ff 09 01 a1 01 15 00 26 ff 00 75 08 09 02 95 10 81 02 09 03 95 0f 91 02 c0"
# A silent device: the read waits its 6 s; the emulated processor may add to that, never take from it.
TIMEOUT_MS = (5950, 8000)
# The account that runs the Windows host without root in the Windows pass (tests/vm/vmkit.py).
WINE_USER = "pelkan-ci"


class Run:
    """The blocks of one console: name -> lines, exit status and duration."""

    def __init__(self, console, qemu_trace):
        self.blocks = {}
        self.finished = "@@done" in console
        self.qemu_trace = qemu_trace
        name = None
        for line in console:
            if KERNEL_MESSAGE.match(line):
                continue
            if line.startswith("@@begin "):
                name = line.split()[1]
                self.blocks[name] = {"lines": [], "rc": None, "ms": None}
            elif line.startswith("@@end ") and name:
                fields = dict(word.split("=", 1) for word in line.split()[2:])
                self.blocks[name]["rc"] = int(fields["rc"])
                self.blocks[name]["ms"] = int(fields["ms"])
                name = None
            elif name:
                self.blocks[name]["lines"].append(line)

    def lines(self, name):
        return self.blocks.get(name, {"lines": []})["lines"]

    def text(self, name):
        return "\n".join(self.lines(name))

    def rc(self, name):
        return self.blocks.get(name, {"rc": None})["rc"]

    def verdicts(self, name):
        """(check name, result, reply) of each check in the tester's JSON report of step `name`."""
        try:
            report = json.loads(self.text(name + ".report"))
        except ValueError:
            return []
        return [(c["name"], c["result"], c["reply"]) for command in report["commands"] for c in command["checks"]]

    def events(self, name):
        return [json.loads(line) for line in self.lines(name) if line.startswith("{")]

    def list_lines(self, name):
        return [e["text"] for e in self.events(name) if e.get("event") == "list"]

    def trace(self, name):
        """(ms, direction, bytes) of each frame the tester traced; bytes is None when nothing came."""
        frames = []
        for line in self.lines(name + ".trace"):
            m = re.match(r"\s*([\d.]+) ms\s+(USB|RS232)\s+(request|reply)\s+(.*)$", line)
            if m:
                frames.append((float(m.group(1)), m.group(3), None if "(nothing)" in m.group(4) else m.group(4)))
        return frames

    def sim(self, name):
        """(ms, text) of each line of the simulator's log in step `name`."""
        events = []
        for line in self.lines("sim-" + name):
            m = re.match(r"(\d+) uhid0 (.*)$", line)
            if m:
                events.append((int(m.group(1)), m.group(2)))
        return events


def all_pass(verdicts, names):
    return [n for n, _, _ in verdicts] == names and all(result == "pass" for _, result, _ in verdicts)


def outputs(run, sim):
    return [text[3:] for _, text in run.sim(sim) if text.startswith("<- ")]


def events_of(run, sim, words):
    """The simulator's device events (opened, closed, created ...) and requests, in order, as short words."""
    return [text.split()[0] for _, text in run.sim(sim) if text.split()[0] in words]


# --- USB: the simulator as a kernel HID device, the tester through sysfs and /dev/hidraw0 ---

def usb_node(run):
    text = run.text("sysfs")
    return ("PELKAN_HIDRAW=/dev/hidraw0" in text and "HID_ID=0003:00001808:00005555" in text
            and "DRIVER=hid-generic" in text)


def usb_descriptor(run):
    return f"descriptor: {DESCRIPTOR}" in run.lines("sysfs")


def usb_setup(run):
    return any(re.fullmatch(r"\s+/dev/hidraw0\s+opens", line) for line in run.lines("usb-setup"))


def usb_checks(run, step="usb-checks"):
    return all_pass(run.verdicts(step), ["GM", "Ford", "ISO", "CAN"])


def usb_output_report(run):
    sent = outputs(run, "healthy")
    return bool(sent) and sent[0] == "00 " + GM_REQUEST and all(
        len(o.split()) == 16 and o.startswith("00 ") for o in sent)


def usb_input_report(run, step="usb-checks"):
    replies = [b for _, kind, b in run.trace(step) if kind == "reply"]
    return bool(replies) and replies[0] == "00 " + GM_REPLY + " 00 00"


def test_all_twice(run, step="usb-test-all"):
    return (all_pass(run.verdicts(step), ["GM", "Ford", "ISO", "CAN", "Test All"] * 2)
            and "GM      Passed: 2 Failed:0" in run.lines(step))


def usb_info(run, step="usb-info"):
    return run.lines(step) == ["Switched to USB", "Inteface Information", "Legacy Version: 21",
                                     "CAN Version: 35", "Destination Address: FF", "USB Version: 12",
                                     "Serial Number: 01 23"]


def usb_custom(run, step="usb-custom"):
    return run.list_lines(step) == ["Request Message", " " + GM_REQUEST, "Received Message",
                                            " " + GM_REPLY + " 00 00"]


def usb_destroyed(run):
    text = run.text("usb-destroyed")
    return "/dev/hidraw*: No such file or directory" in text and "hidraw0" not in text


def usb_timeout(run, step="usb-silent"):
    frames = run.trace(step)
    spans = [frames[k + 1][0] - frames[k][0] for k in range(0, len(frames) - 1, 2)
             if frames[k][1] == "request" and frames[k + 1][2] is None]
    return (run.lines(step).count("Timeout occured") == 2 and len(spans) == 2
            and all(TIMEOUT_MS[0] <= s <= TIMEOUT_MS[1] for s in spans))


def usb_search_after_timeout(run):
    # The time-out closes the device; the next command opens it again and its request reaches the device.
    return events_of(run, "silent", {"opened", "closed", "<-"}) == ["opened", "<-", "closed", "opened", "<-", "closed"]


def usb_unplug_ends_read(run, step="usb-unplug"):
    unplugged = [ms for ms, text in run.sim("unplug") if text == "unplugged"]
    frames = run.trace(step)
    ended = [ms for ms, kind, b in frames if kind == "reply" and b is None]
    return (len(unplugged) == 1 and len(ended) == 1 and 0 <= ended[0] - unplugged[0] < 1000
            and "Timeout occured" not in run.text(step)
            and [r for _, r, _ in run.verdicts(step)] == ["pass", "fail"])


def usb_replug_found(run, step="usb-unplug"):
    # The custom message's own search finds nothing; after its delay the send searches again and finds the
    # device the kernel made anew.
    order = events_of(run, "unplug", {"created", "unplugged", "<-"})
    return (order == ["created", "<-", "<-", "unplugged", "created", "<-"]
            and run.list_lines(step)[-1] == " " + GM_REPLY + " 00 00")


def usb_second_tester(run):
    # Refused before it writes anything, so the first tester's Test All gets every reply of its own.
    first = run.verdicts("usb-first-tester")
    requests = [f for f in run.trace("usb-second-tester") if f[1] == "request"]
    logged = [e["text"] for e in run.events("usb-second-tester") if e.get("event") == "log"]
    return (bool(first) and all(r == "pass" for _, r, _ in first) and not requests
            and "  /dev/hidraw0 is in use by another program" in logged)


# --- RS232: the kernel's 8250 driver on an emulated 16550, the simulator on the host ---

def serial_test_all(run):
    return (all_pass(run.verdicts("held-test-all"), ["GM", "Ford", "ISO", "CAN", "Test All"] * 3)
            and run.rc("held-test-all") == 0)


def serial_line_settings(run):
    lines = run.lines("held-probe")
    return ("speed=19200 csize=8 parenb=0 cstopb=0 clocal=1 crtscts=0" in lines
            and "icanon=0 echo=0 isig=0 opost=0 icrnl=0 ixon=0 vmin=1 vtime=0" in lines)


def serial_modem_lines(run):
    held = run.text("held-lines")
    after = run.text("held-lines-after-opens")
    # A plain open raises DTR and RTS, so the second reading shows that the first could have seen them.
    return (held.startswith("1: uart:16550A") and "DTR" not in held and "RTS" not in held
            and "DTR" in after and "RTS" in after)


def serial_exclusive(run):
    return ("exclusive=1" in run.lines("held-probe")
            and run.lines("held-user-open") == ["open uid=1000: Device or resource busy"])


def serial_second_tester(run):
    return ("flock=held" in run.lines("held-probe")
            and "  /dev/ttyS1 is in use by another program" in run.lines("held-second-tester"))


def serial_baud(run):
    return ("baudrate=38400" in run.qemu_trace and all_pass(run.verdicts("serial-baud-38400"), ["GM"]))


def serial_gap_30(run, step="serial-gap-30"):
    return run.verdicts(step) == [("GM", "pass", GM_REPLY)]


def serial_gap_60(run, step="serial-gap-60"):
    return run.verdicts(step) == [("GM", "fail", "40 82 48 6B F1 41 42")]


def serial_open_after_close(run):
    return (all_pass(run.verdicts("closed-then-user"), ["GM"])
            and run.lines("closed-user-open") == ["open uid=1000: ok"])


# --- The Windows pass: the Windows host under Wine in the VM, through Wine's HID bus on the same device ---
# Wine's HID bus holds the hidraw node open from the device's arrival to its removal, so the host's own opens
# and closes never reach the simulator: what the Linux pass judges by them is judged here by requests and
# replies.

def win_setup(run):
    # Listed with the interface's IDs (the path Wine gives names them) and opened.
    return any(re.search(r"vid_1808&pid_5555.*\sopens$", line, re.IGNORECASE) for line in run.lines("win-setup"))


def win_serial_checks(run):
    return all_pass(run.verdicts("win-serial-checks"), ["GM", "Ford", "ISO", "CAN"])


def win_unplug_ends_read(run):
    # The device goes half a second after the request reached it; the read ends well before its 6 s time-out,
    # as a lost device: no time-out, no unknown error. (Timed by the host's own trace: Wine's clock and the
    # VM's drift apart by tenths of a second under emulation.)
    frames = run.trace("win-usb-unplug")
    text = run.text("win-usb-unplug")
    return (len(frames) >= 2 and frames[0][1] == "request" and frames[1][1] == "reply" and frames[1][2] is None
            and frames[1][0] - frames[0][0] < 3000 and "Timeout occured" not in text
            and "Unknown error occured" not in text and run.verdicts("win-usb-unplug")[0][:2] == ("GM", "fail"))


def win_replug_found(run):
    # The same host's next send finds the device made anew, under another node than before (another HID device
    # took hidraw0), passes over that other device, and gets the interface's reply.
    frames = run.trace("win-usb-unplug")
    nodes = run.text("replugged-node")
    return ("other.env:PELKAN_HIDRAW=/dev/hidraw0" in nodes and "sim.env:PELKAN_HIDRAW=/dev/hidraw1" in nodes
            and outputs(run, "replugged") == ["00 " + GM_REQUEST]
            and frames[-1] == (frames[-1][0], "reply", "00 " + GM_REPLY + " 00 00")
            and run.list_lines("win-usb-unplug")[-1] == " " + GM_REPLY + " 00 00")


def win_user_node(run):
    return run.text("user-node").split() == ["crw-rw----", "root", WINE_USER]


def win_user_checks(run):
    return (any(re.search(r"vid_1808&pid_5555.*\sopens$", line, re.IGNORECASE) for line in run.lines("user-setup"))
            and all_pass(run.verdicts("user-usb-checks"), ["GM", "Ford"]))


def second_windows_tester(run):
    """What Wine does with a second tester on the device while the first runs Test All: reported, not judged.
    Windows refuses the second open (share mode 0, which the unit tests prove the host asks for)."""
    second = [e["text"] for e in run.events("win-usb-second-tester")
              if e.get("event") == "text" and e.get("window") == "main" and e.get("control") == 1014][-1:]
    logged = [e["text"] for e in run.events("win-usb-second-tester") if e.get("event") == "log"]
    refused = any("in use by another program" in text for text in logged)
    first = [result for _, result, _ in run.verdicts("win-usb-first-tester")]
    return ("note: Windows USB, a second tester while the first runs Test All x3 under Wine: "
            + ("refused" if refused else "not refused (Wine does not enforce share mode 0); its GM: "
               + (second[0] if second else "no verdict"))
            + "; the first tester's checks: " + (", ".join(f"{first.count(r)} {r}" for r in sorted(set(first)))
                                                 or "no verdict"))


# (scenario, name, judge): a check counts only when its scenario ran.
CHECKS = [
    ("usb", "uhid: the simulator's device is /dev/hidraw0, HID_ID 0003:00001808:00005555, bound by hid-generic",
     usb_node),
    ("usb", "uhid: sysfs holds the simulator's report descriptor", usb_descriptor),
    ("usb", "USB: --check-setup lists /dev/hidraw0 and it opens", usb_setup),
    ("usb", "USB: GM, Ford, ISO and CAN pass over /dev/hidraw0", usb_checks),
    ("usb", "USB: each output report reaches uhid as 16 bytes, report ID 00 first", usb_output_report),
    ("usb", "USB: the input report reads back whole behind the report ID position", usb_input_report),
    ("usb", "USB: Test All x2 passes over hidraw", test_all_twice),
    ("usb", "USB: interface information reads the versions, address and serial number", usb_info),
    ("usb", "USB: a custom message gets the GM reply", usb_custom),
    ("usb", "USB: UHID_DESTROY removes the hidraw node", usb_destroyed),
    ("usb", "USB: a silent device gives \"Timeout occured\" after 6 s", usb_timeout),
    ("usb", "USB: after a time-out the next command searches again and its request arrives",
     usb_search_after_timeout),
    ("usb", "USB: an unplug during a read ends the read at once (within 1 s), without a time-out",
     usb_unplug_ends_read),
    ("usb", "USB: the re-created device is found again by renumeration and answers", usb_replug_found),
    ("serial", "RS232: Test All x3 passes over the 8250 UART on /dev/ttyS1", serial_test_all),
    ("serial", "RS232: the held line is 19200 8N1 raw, CLOCAL, no flow control, VMIN 1", serial_line_settings),
    ("serial", "RS232: DTR and RTS are dropped while the tester holds the port", serial_modem_lines),
    ("serial", "RS232: TIOCEXCL set; a non-root second opener gets EBUSY", serial_exclusive),
    ("serial", "RS232: a second tester is refused: \"/dev/ttyS1 is in use by another program\"",
     serial_second_tester),
    ("serial", "RS232: the baud change to 38400 reaches the UART and GM passes", serial_baud),
    ("serial", "RS232: a 30 ms gap inside a reply passes (COM3 = /dev/ttyS2)", serial_gap_30),
    ("serial", "RS232: a 60 ms gap inside a reply fails (COM4 = /dev/ttyS3)", serial_gap_60),
    ("exclusive", "RS232: a non-root opener can open the port after the tester closed it (TIOCNXCL)",
     serial_open_after_close),
    ("exclusive", "USB: a second tester on the same device is refused", usb_second_tester),
    ("windows", "Windows USB: --check-setup lists the interface (1808:5555) through Wine's HID bus and it opens",
     win_setup),
    ("windows", "Windows USB: GM, Ford, ISO and CAN pass", partial(usb_checks, step="win-usb-checks")),
    ("windows", "Windows USB: each output report reaches uhid as 16 bytes, report ID 00 first", usb_output_report),
    ("windows", "Windows USB: the input report reads back whole behind the report ID position",
     partial(usb_input_report, step="win-usb-checks")),
    ("windows", "Windows USB: Test All x2 passes", partial(test_all_twice, step="win-usb-test-all")),
    ("windows", "Windows USB: interface information reads the versions, address and serial number",
     partial(usb_info, step="win-usb-info")),
    ("windows", "Windows USB: a custom message gets the GM reply", partial(usb_custom, step="win-usb-custom")),
    ("windows", "Windows USB: a silent device gives \"Timeout occured\" after 6 s",
     partial(usb_timeout, step="win-usb-silent")),
    ("windows", "Windows USB: an unplug during a read ends the read early as a lost device (no time-out, "
     "no \"Unknown error occured\")", win_unplug_ends_read),
    ("windows", "Windows USB: the same host finds the re-created device again as /dev/hidraw1, passing over "
     "another HID device, and it answers", win_replug_found),
    ("windows", "Windows RS232: GM, Ford, ISO and CAN pass over COM1 = the 8250 UART /dev/ttyS1", win_serial_checks),
    ("windows", "Windows RS232: Test All x2 passes over COM1",
     partial(test_all_twice, step="win-serial-test-all")),
    ("windows", "Windows RS232: a 30 ms gap inside a reply passes (COM3 = /dev/ttyS2)",
     partial(serial_gap_30, step="win-serial-gap-30")),
    ("windows", "Windows RS232: a 60 ms gap inside a reply fails (COM4 = /dev/ttyS3)",
     partial(serial_gap_60, step="win-serial-gap-60")),
    ("windows-user", f"Windows USB, not root: a udev rule gives the hidraw node to the group {WINE_USER} (0660)",
     win_user_node),
    ("windows-user", f"Windows USB, not root: as {WINE_USER} in a Wine prefix of its own, --check-setup opens the "
     "interface and GM and Ford pass", win_user_checks),
]


def judge(console, qemu_trace, scenarios):
    """[(name, passed)] for the checks of the scenarios that ran, after one for the run as a whole."""
    run = Run(console, qemu_trace)
    results = [("the VM booted and ran every scenario to its end", run.finished)]
    for scenario, name, check in CHECKS:
        if scenario in scenarios:
            try:
                passed = bool(check(run))
            except (KeyError, IndexError, ValueError, TypeError):
                passed = False
            results.append((name, passed))
    return results


def report(results):
    """Prints one line per check; returns how many failed."""
    for name, passed in results:
        print(("PASS  " if passed else "FAIL  ") + name)
    return sum(not passed for _, passed in results)


def main():
    console = open(sys.argv[1], errors="replace").read().splitlines()
    trace = open(sys.argv[2], errors="replace").read() if len(sys.argv) > 2 else ""
    scenarios = sys.argv[3].split(",") if len(sys.argv) > 3 else ["usb", "serial"]
    results = judge(console, trace, scenarios)
    failed = report(results)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
