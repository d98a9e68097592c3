"""The test VM: Debian's own kernel under QEMU (software emulation) with a busybox initramfs that carries the
tester, the simulator and their helpers, so they meet the kernel's real hidraw, uhid and 8250 drivers. Used by
tests/vm/run (the checks) and bench/hidraw/run (the benchmark).

Everything it fetches or makes stays in build/vm/: a second run fetches nothing."""
import contextlib
import glob
import gzip
import os
import pwd
import shutil
import subprocess
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build", "ci")
WORK = os.path.join(ROOT, "build", "vm")
PACKAGES = ["qemu-system-x86", "busybox-static"]
# hid, then hid-generic (without it no hidraw node appears), then uhid: the order they are loaded in.
MODULES = ["hid", "hid-generic", "uhid"]
# What the Windows pass loads before them, dependencies first: virtio-pci, 9p over virtio (the host's root,
# shared read-only; 9p needs netfs and fscache) and overlayfs (the Wine prefix), paths below the modules' kernel/.
SHARING_MODULES = {
    "virtio_ring": "drivers/virtio/virtio_ring.ko",
    "virtio": "drivers/virtio/virtio.ko",
    "virtio_pci_legacy_dev": "drivers/virtio/virtio_pci_legacy_dev.ko",
    "virtio_pci_modern_dev": "drivers/virtio/virtio_pci_modern_dev.ko",
    "virtio_pci": "drivers/virtio/virtio_pci.ko",
    "9pnet": "net/9p/9pnet.ko",
    "9pnet_virtio": "net/9p/9pnet_virtio.ko",
    "netfs": "fs/netfs/netfs.ko",
    "fscache": "fs/fscache/fscache.ko",
    "9p": "fs/9p/9p.ko",
    "overlay": "fs/overlayfs/overlay.ko",
}
# What the stage relies on in the kernel's configuration: modules where it loads them, built in otherwise.
KERNEL_CONFIG = {"CONFIG_HID": "m", "CONFIG_HID_GENERIC": "m", "CONFIG_UHID": "m", "CONFIG_HIDRAW": "y",
                 "CONFIG_SERIAL_8250": "y", "CONFIG_DEVTMPFS": "y"}
UNPRIVILEGED_UID = 1000


class Phases:
    """Wall time of each named phase, for the stage's time line."""

    def __init__(self):
        self.start = time.monotonic()
        self.times = []

    @contextlib.contextmanager
    def phase(self, name):
        began = time.monotonic()
        try:
            yield
        finally:
            self.times.append((name, time.monotonic() - began))

    def summary(self):
        parts = ", ".join(f"{name} {seconds:.1f} s" for name, seconds in self.times)
        return f"{time.monotonic() - self.start:.1f} s ({parts})"


def as_root(args):
    return args if os.geteuid() == 0 else ["sudo"] + args


def run(args, **kw):
    return subprocess.run(args, check=True, text=True, **kw)


def apt_update():
    run(as_root(["apt-get", "update", "-qq"]), stdout=subprocess.DEVNULL)


def ensure_packages():
    missing = [p for p in PACKAGES if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], text=True,
                                                       capture_output=True).stdout != "install ok installed"]
    if not missing:
        return
    install = as_root(["apt-get", "install", "-y", "-qq", "--no-install-recommends",
                       "-o", "DPkg::Lock::Timeout=300"] + missing)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if subprocess.run(install, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        apt_update()
        run(install, env=env, stdout=subprocess.DEVNULL)


def kernel_package():
    """The image package linux-image-amd64 depends on today: its ABI number moves with security updates."""
    for attempt in range(2):
        out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], text=True, capture_output=True).stdout
        for line in out.splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == "Depends:" and words[1].startswith("linux-image-"):
                return words[1]
        if attempt == 0:
            apt_update()
    raise SystemExit("vm: apt-cache knows no linux-image-amd64")


def fetch_kernel(sharing=False):
    """Downloads the kernel package once (never installs it) and extracts only vmlinuz, its config and the
    three HID modules (and SHARING_MODULES before them when `sharing`). Returns (vmlinuz, {module: path}) in
    load order."""
    package = kernel_package()
    debs = os.path.join(WORK, "debs")
    os.makedirs(debs, exist_ok=True)
    deb = glob.glob(os.path.join(debs, package + "_*.deb"))
    if not deb:
        for old in glob.glob(os.path.join(debs, "linux-image-*.deb")):
            os.remove(old)                      # an older ABI: not needed again
        # Package lists older than the archive name a file it no longer has: refresh them and try once more.
        # As root apt warns that the download is not sandboxed; only a failure's own words are worth showing.
        download = subprocess.run(["apt-get", "download", package], cwd=debs, text=True, capture_output=True)
        if download.returncode != 0:
            apt_update()
            package = kernel_package()
            download = subprocess.run(["apt-get", "download", package], cwd=debs, text=True, capture_output=True)
        if download.returncode != 0:
            raise SystemExit(f"vm: apt-get download {package} failed:\n{download.stderr}")
        deb = glob.glob(os.path.join(debs, package + "_*.deb"))
    tree = os.path.join(WORK, "kernel", package)
    relative = dict(SHARING_MODULES) if sharing else {}
    relative.update({m: f"drivers/hid/{m}.ko" for m in MODULES})

    def found(rel):
        return glob.glob(os.path.join(tree, "lib", "modules", "*", "kernel", rel))

    if not glob.glob(os.path.join(tree, "boot", "vmlinuz-*")) or not all(found(r) for r in relative.values()):
        os.makedirs(tree, exist_ok=True)
        wanted = ["./boot/vmlinuz-*", "./boot/config-*"] + [f"*/kernel/{r}" for r in relative.values()]
        tar = subprocess.Popen(["tar", "-x", "-C", tree, "--wildcards"] + wanted, stdin=subprocess.PIPE)
        run(["dpkg-deb", "--fsys-tarfile", deb[0]], stdout=tar.stdin)
        tar.stdin.close()
        if tar.wait() != 0:
            raise SystemExit(f"vm: {deb[0]} lacks the kernel or one of the modules {list(relative)}")
    check_config(glob.glob(os.path.join(tree, "boot", "config-*"))[0])
    modules = {m: found(r)[0] for m, r in relative.items()}
    return glob.glob(os.path.join(tree, "boot", "vmlinuz-*"))[0], modules


def check_config(path):
    config = dict(line.strip().split("=", 1) for line in open(path) if line.startswith("CONFIG_"))
    wrong = {k: config.get(k, "unset") for k, v in KERNEL_CONFIG.items() if config.get(k) != v}
    if wrong:
        raise SystemExit(f"vm: the kernel is not configured as the stage needs: {wrong}")


def build(targets):
    """The programs the VM carries, from the ci build (configured first on a fresh checkout)."""
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        run(["cmake", "--preset", "ci"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "ci", "-j", str(os.cpu_count() or 2), "--target"] + list(targets),
        cwd=ROOT, stdout=subprocess.DEVNULL)


def program(target):
    found = glob.glob(os.path.join(BUILD, "**", target), recursive=True)
    found = [p for p in found if os.path.isfile(p) and os.access(p, os.X_OK)]
    if not found:
        raise SystemExit(f"vm: {target} was not built")
    return found[0]


def shared_libraries(binary):
    """The libraries the loader would map for `binary`, the loader itself included."""
    out = run(["ldd", binary], capture_output=True).stdout
    libraries = []
    for line in out.splitlines():
        words = line.split()
        if "=>" in words and len(words) > words.index("=>") + 1 and words[words.index("=>") + 1].startswith("/"):
            libraries.append(words[words.index("=>") + 1])
        elif words and words[0].startswith("/"):
            libraries.append(words[0])
    return libraries


def build_initramfs(programs, modules, init):
    """A newc cpio of busybox, the modules, the programs (in /usr/bin) with their libraries, and `init`."""
    root = os.path.join(WORK, "root")
    shutil.rmtree(root, ignore_errors=True)
    for folder in ["bin", "usr/bin", "proc", "sys", "dev", "run", "tmp", "etc", "lib/modules"]:
        os.makedirs(os.path.join(root, folder))
    shutil.copy2("/bin/busybox", os.path.join(root, "bin", "busybox"))
    for applet in run(["/bin/busybox", "--list"], capture_output=True).stdout.split():
        if not os.path.exists(os.path.join(root, "bin", applet)):
            os.symlink("busybox", os.path.join(root, "bin", applet))
    for name, path in modules.items():
        shutil.copy2(path, os.path.join(root, "lib", "modules", name + ".ko"))
    with open(os.path.join(root, "lib", "modules", "order"), "w") as f:
        f.write("\n".join(modules) + "\n")
    libraries = set()
    for path in programs:
        shutil.copy2(path, os.path.join(root, "usr", "bin", os.path.basename(path)))
        libraries.update(shared_libraries(path))
    for library in libraries:
        target = root + library
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.realpath(library), target)
    with open(os.path.join(root, "etc", "passwd"), "w") as f:
        f.write(f"root:x:0:0:root:/:/bin/sh\ntester:x:{UNPRIVILEGED_UID}:{UNPRIVILEGED_UID}:tester:/:/bin/sh\n")
    with open(os.path.join(root, "etc", "group"), "w") as f:
        f.write(f"root:x:0:\ntester:x:{UNPRIVILEGED_UID}:\n")
    shutil.copy2(init, os.path.join(root, "init"))
    os.chmod(os.path.join(root, "init"), 0o755)

    names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    archive = subprocess.run(["/bin/busybox", "cpio", "-o", "-H", "newc"], cwd=root, input=names,
                             capture_output=True, check=True).stdout
    image = os.path.join(WORK, "initramfs.cpio.gz")
    with gzip.open(image, "wb", compresslevel=1) as f:
        f.write(archive)
    return image


class HostSerial:
    """A simulator on the host serving one pseudo-terminal; QEMU opens it as the other end of a UART."""

    def __init__(self, sim, args, log_path):
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen([sim, "--rs232", "--until-stdin-eof", "--log"] + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.path = None
        for line in self.proc.stdout:
            line = line.strip()
            if line.startswith("PELKAN_COM1="):
                self.path = line.split("=", 1)[1]
            if line == "READY":
                break
        if not self.path:
            raise SystemExit(f"vm: the host simulator {args} did not start")

    def stop(self):
        self.proc.stdin.close()                  # it ends when its standard input closes
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            self.proc.wait()
        self.log.close()


def boot(kernel, initramfs, scenarios, uarts, timeout, sim, append="", memory="256", cpus="1", extra=()):
    """Boots the VM once and returns its console, line by line. `uarts` are the host simulators' argument
    lists for ttyS1, ttyS2, ...; `extra`, more QEMU arguments. QEMU's serial_update_parameters trace goes to
    build/vm/qemu-trace.log."""
    hosts = []
    try:
        for k, args in enumerate(uarts, start=1):
            hosts.append(HostSerial(sim, args, os.path.join(WORK, f"host-ttyS{k}.log")))
        trace = os.path.join(WORK, "qemu-trace.log")
        if os.path.exists(trace):
            os.remove(trace)
        qemu = ["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none", "-monitor", "none",
                "-accel", "tcg", "-m", memory, "-smp", cpus, "-no-reboot", "-kernel", kernel, "-initrd", initramfs,
                "-append", f"console=ttyS0 quiet panic=-1 vmtest={','.join(scenarios)} {append}".strip(),
                "-serial", "stdio", "-trace", "serial_update_parameters", "-D", trace]
        for k, host in enumerate(hosts, start=1):
            qemu += ["-chardev", f"serial,id=uart{k},path={host.path}", "-serial", f"chardev:uart{k}"]
        qemu += list(extra)
        vm = subprocess.Popen(qemu, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        killer = threading.Timer(timeout, vm.kill)
        killer.start()
        lines = [raw.decode(errors="replace").rstrip("\r\n") for raw in vm.stdout]
        vm.wait()
        killer.cancel()
    finally:
        for host in hosts:
            host.stop()
    with open(os.path.join(WORK, "console.log"), "w") as f:
        f.write("\n".join(lines) + "\n")
    if "@@done" not in lines:
        lines.append(f"@@vm did not finish: QEMU ended with {vm.returncode} (time-out {timeout} s)")
    return lines


# --- The Windows pass: the Windows host under Wine in the VM, which sees the host's root read-only ---

WINDOWS_BUILD = os.path.join(ROOT, "build", "windows")
WINE_PREFIX = os.path.join(WORK, "wine-prefix")
UDEVD = os.path.join(WORK, "udev", "systemd-udevd")
WINEBUS_KEY = "HKLM\\System\\CurrentControlSet\\Services\\winebus"


def build_windows_host(more=()):
    if not os.path.exists(os.path.join(WINDOWS_BUILD, "CMakeCache.txt")):
        raise SystemExit("vm: no Windows build: run scripts/setup windows first")
    run(["cmake", "--build", "--preset", "windows", "-j", str(os.cpu_count() or 2), "--target",
         "pelkan-tester-cli"] + list(more), cwd=ROOT, stdout=subprocess.DEVNULL)


# COM ports of the VM's Wine prefix: the emulated UARTs whose other ends are simulators on the host (COM1 would
# otherwise be /dev/ttyS0, the VM's console).
WINE_PORTS = {"COM1": "/dev/ttyS1", "COM3": "/dev/ttyS2", "COM4": "/dev/ttyS3"}


def prepare_wine_prefix():
    """A Wine prefix made here once; the VM lays its writes over it. Wine's HID bus reads hidraw nodes only:
    no game-controller library, no input devices; the COM ports are WINE_PORTS."""
    ready = os.path.join(WINE_PREFIX, ".pelkan-ready")
    wanted = repr(sorted(WINE_PORTS.items()))
    if os.path.exists(ready) and open(ready).read() == wanted:
        return
    shutil.rmtree(WINE_PREFIX, ignore_errors=True)
    env = dict(os.environ, WINEPREFIX=WINE_PREFIX, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    quiet = {"env": env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    run(["/usr/lib/wine/wine64", "wineboot", "-i"], **quiet)
    for name in ("Enable SDL", "DisableInput"):
        value = "0" if name == "Enable SDL" else "1"
        run(["/usr/lib/wine/wine64", "reg", "add", WINEBUS_KEY, "/v", name, "/t", "REG_DWORD", "/d", value,
             "/f"], **quiet)
    for port, device in WINE_PORTS.items():
        run(["/usr/lib/wine/wine64", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", port, "/t", "REG_SZ",
             "/d", device, "/f"], **quiet)
    # The registry reaches the disk when the server ends.
    run(["/usr/lib/wine/wineserver", "-w"], **quiet)
    with open(ready, "w") as f:
        f.write(wanted)


# The technician's account of the Windows pass: not root, the hidraw node its own through a udev rule, a Wine
# prefix of its own (Wine refuses a prefix its user does not own). The same account .ci/non-root-serial uses.
WINE_USER = "pelkan-ci"


def wine_user_prefix():
    """The account's prefix, made once as that account in its home (a checkout under /root is out of its reach);
    its path, or None where the account cannot be made (no root and no sudo)."""
    if subprocess.run(["id", "-u", WINE_USER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        if subprocess.run(as_root(["useradd", "--create-home", "--shell", "/bin/sh", WINE_USER]),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            return None
    home = pwd.getpwnam(WINE_USER).pw_dir
    prefix = os.path.join(home, "pelkan-vm-wine-prefix")
    if os.path.exists(os.path.join(prefix, "system.reg")) and os.path.exists(os.path.join(home, ".pelkan-ready")):
        return prefix
    user = as_root(["runuser", "-u", WINE_USER, "--", "env", f"HOME={home}", f"WINEPREFIX={prefix}",
                    "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d"])
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    run(as_root(["rm", "-rf", prefix, os.path.join(home, ".pelkan-ready")]), **quiet)
    run(user + ["/usr/lib/wine/wine64", "wineboot", "-i"], **quiet)
    for name, value in (("Enable SDL", "0"), ("DisableInput", "1")):
        run(user + ["/usr/lib/wine/wine64", "reg", "add", WINEBUS_KEY, "/v", name, "/t", "REG_DWORD", "/d", value,
                    "/f"], **quiet)
    run(user + ["/usr/lib/wine/wineserver", "-w"], **quiet)
    run(user + ["touch", os.path.join(home, ".pelkan-ready")], **quiet)
    return prefix


def fetch_udev():
    """Debian's udev daemon, downloaded once and unpacked (never installed): Wine's HID bus hears of devices
    coming and going from it."""
    if os.path.exists(UDEVD):
        return
    debs = os.path.join(WORK, "debs")
    os.makedirs(debs, exist_ok=True)
    if not glob.glob(os.path.join(debs, "udev_*.deb")):
        download = subprocess.run(["apt-get", "download", "udev"], cwd=debs, text=True, capture_output=True)
        if download.returncode != 0:
            apt_update()
            run(["apt-get", "download", "udev"], cwd=debs, capture_output=True)
    tree = os.path.join(WORK, "udev", "root")
    os.makedirs(tree, exist_ok=True)
    run(["dpkg-deb", "-x", glob.glob(os.path.join(debs, "udev_*.deb"))[0], tree])
    # udevadm is the daemon when called by the daemon's name.
    os.symlink(os.path.join("root", "bin", "udevadm"), UDEVD)


def share_root():
    """QEMU's arguments that share the host's root read-only with the VM over virtio-9p."""
    return ["-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap"]
