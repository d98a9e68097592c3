"""Wine for the Windows stage and the Windows benchmark: the prefix in build/windows, a persistent server, COM1
mapped through the prefix's registry to a link file that each run re-points at a simulator's pseudo-terminal
(Wine rewrites its dosdevices links whenever its server starts, so the registry is the way; the server is
restarted once after setting it), and fresh simulators from the Linux build."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build", "windows")
LINUX = os.path.join(ROOT, "build", "ci")
SIM = os.path.join(LINUX, "sim", "pelkan-interface-sim")
LINUX_CLI = os.path.join(LINUX, "cli", "pelkan-tester-cli")
WINDOWS_CLI = os.path.join(BUILD, "cli", "pelkan-tester-cli.exe")
PREFIX = os.path.join(BUILD, "wineprefix")
COM1_LINK = os.path.join(BUILD, "wine-com1")
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def wine_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("PELKAN_")}
    env.update(WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def quiet(args, env, check=True):
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=check)


def start_wine():
    """A persistent server, its services started once: without them every program costs ~2.6 s, and ctest
    can hang on the services holding its pipe."""
    env = wine_env()
    if not os.path.isdir(PREFIX):
        quiet([WINE, "cmd", "/c", "exit"], env)  # makes the prefix
    quiet([WINESERVER, "-p"], env, check=False)  # fails only when the prefix's server runs already
    quiet([WINE, "cmd", "/c", "exit"], env)


def stop_wine():
    quiet([WINESERVER, "-k"], wine_env(), check=False)
    quiet([WINESERVER, "-w"], wine_env(), check=False)


def map_com1():
    env = wine_env()
    quiet([WINE, "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM1", "/t", "REG_SZ", "/d", COM1_LINK,
           "/f"], env)
    stop_wine()
    start_wine()


class Simulator:
    """A fresh simulator on a pseudo-terminal, ended by closing its standard input."""

    def __init__(self, options):
        self.proc = subprocess.Popen([SIM, "--rs232", "--until-stdin-eof"] + options, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        self.env = {}
        for line in self.proc.stdout:
            line = line.strip()
            if line == "READY":
                break
            key, _, value = line.partition("=")
            self.env[key] = value
        if "PELKAN_COM1" not in self.env:
            raise RuntimeError("the simulator served no pseudo-terminal")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)




def point_com1(device):
    """COM1 of the prefix leads to `device` from the next open on."""
    if os.path.lexists(COM1_LINK):
        os.remove(COM1_LINK)
    os.symlink(device, COM1_LINK)
