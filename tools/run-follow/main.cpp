// morvex-run-follow PROGRAM [ARGUMENT…]: runs the program and everything it starts, and ends when
// the last of them has ended, with the exit status of the last one.
//
// The program is started below a child subreaper (PR_SET_CHILD_SUBREAPER): a process it leaves
// behind (the detached shell of a restart, and the new instance that shell becomes) is handed to
// this process instead of to init, so the run follows the application across its own restarts. A
// SIGINT, SIGTERM or SIGHUP is handed on as SIGTERM to every process of the run that is this
// process's child at that moment, which lets each end as it ends on its own.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The parent's process id read from /proc/PID/stat (the field after the parenthesised name).
pid_t parentOf(const char* pid) {
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return -1;
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) return -1;
    return static_cast<pid_t>(std::strtol(text.c_str() + close + 4, nullptr, 10));
}

// SIGTERM to every child of this process (the program, or what a restart left behind).
void stopChildren() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (parentOf(entry->d_name) == self) ::kill(static_cast<pid_t>(std::atol(entry->d_name)), SIGTERM);
    }
    ::closedir(proc);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::fprintf(stderr, "morvex-run-follow: cannot follow the program's own children: %s\n", std::strerror(errno));
        return 1;
    }
    // The signals are taken one at a time below, between the reaps, so none is lost in between.
    sigset_t taken;
    sigemptyset(&taken);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&taken, sig);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &taken, &before);

    const pid_t program = ::fork();
    if (program < 0) {
        std::perror("morvex-run-follow: fork");
        return 1;
    }
    if (program == 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "morvex-run-follow: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    bool stopping = false;
    for (;;) {
        int s = 0;
        const pid_t ended = ::waitpid(-1, &s, WNOHANG);
        if (ended > 0) {
            status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            // A process handed to this one after the stop was passed on is told as well.
            if (stopping) stopChildren();
            continue;
        }
        if (ended < 0 && errno != EINTR) break;  // ECHILD: nothing of the run is left
        const int sig = ::sigwaitinfo(&taken, nullptr);
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            stopping = true;
            stopChildren();
        }
    }
    return status;
}
