/* Looks at a serial port that a tester holds, from inside the test VM, and prints what it finds as plain
 * key=value lines for tests/vm/judge.py.
 *   vm_tty_probe look PATH          line settings, the exclusive flag and whether a lock is held (as root)
 *   vm_tty_probe open-as UID PATH   an open by that user, who, unlike root, is held to TIOCEXCL
 *   vm_tty_probe hold PATH          keeps the port open (no lock) until SIGTERM
 * Opens never wait for carrier (O_NONBLOCK). */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static const struct {
    speed_t speed;
    int bitsPerSecond;
} Speeds[] = {{B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};

static int BitsPerSecond(speed_t speed) {
    for (size_t k = 0; k < sizeof Speeds / sizeof Speeds[0]; ++k)
        if (Speeds[k].speed == speed)
            return Speeds[k].bitsPerSecond;
    return -1;
}

static int OpenPort(const char* path) {
    return open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

static int Look(const char* path) {
    int fd = OpenPort(path);
    if (fd < 0) {
        printf("open=%s\n", strerror(errno));
        return 1;
    }
    struct termios t;
    if (tcgetattr(fd, &t) == 0) {
        printf("speed=%d csize=%d parenb=%d cstopb=%d clocal=%d crtscts=%d\n", BitsPerSecond(cfgetospeed(&t)),
               (t.c_cflag & CSIZE) == CS8   ? 8
               : (t.c_cflag & CSIZE) == CS7 ? 7
                                            : 0,
               !!(t.c_cflag & PARENB), !!(t.c_cflag & CSTOPB), !!(t.c_cflag & CLOCAL),
               !!(t.c_cflag & CRTSCTS));
        printf("icanon=%d echo=%d isig=%d opost=%d icrnl=%d ixon=%d vmin=%d vtime=%d\n",
               !!(t.c_lflag & ICANON), !!(t.c_lflag & ECHO), !!(t.c_lflag & ISIG), !!(t.c_oflag & OPOST),
               !!(t.c_iflag & ICRNL), !!(t.c_iflag & IXON), t.c_cc[VMIN], t.c_cc[VTIME]);
    }
    int exclusive = -1;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0)
        printf("exclusive=%d\n", exclusive);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        printf("flock=free\n");
        flock(fd, LOCK_UN);
    } else {
        printf("flock=%s\n", errno == EWOULDBLOCK ? "held" : strerror(errno));
    }
    close(fd);
    return 0;
}

static int OpenAs(const char* user, const char* path) {
    const int id = atoi(user);
    if (setgroups(0, NULL) != 0 || setgid(id) != 0 || setuid(id) != 0) {
        printf("setuid=%s\n", strerror(errno));
        return 1;
    }
    int fd = OpenPort(path);
    if (fd < 0) {
        printf("open uid=%d: %s\n", id, strerror(errno));
        return 0;
    }
    printf("open uid=%d: ok\n", id);
    close(fd);
    return 0;
}

static void Wake(int signal) {
    (void)signal;
}

static int Hold(const char* path) {
    int fd = OpenPort(path);
    if (fd < 0) {
        printf("open=%s\n", strerror(errno));
        return 1;
    }
    signal(SIGTERM, Wake); /* pause() returns, and the port is closed */
    pause();
    close(fd);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "look") == 0)
        return Look(argv[2]);
    if (argc == 4 && strcmp(argv[1], "open-as") == 0)
        return OpenAs(argv[2], argv[3]);
    if (argc == 3 && strcmp(argv[1], "hold") == 0)
        return Hold(argv[2]);
    fprintf(stderr, "usage: %s look PATH | open-as UID PATH | hold PATH\n", argv[0]);
    return 2;
}
