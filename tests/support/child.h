// A program the tests run beside themselves (morvane-cli, kline-sim,
// pdftotext, cmake), started with posix_spawn: the child is made without a
// copy of the test's threads, so the sanitizers follow it (ThreadSanitizer
// refuses a fork of a process that has threads, and every test program has
// them once Qt or the link has started). Its output is read through pipes
// while the test waits; stdin is /dev/null.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ; // NOLINT(readability-identifier-naming)

namespace testing {

class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    // Still running: killed, so no test leaves a process behind.
    ~Child()
    {
        kill(SIGKILL);
        waitForFinished(5000);
        closePipe(m_out);
        closePipe(m_err);
    }

    // Set before start.
    void setWorkingDirectory(const QString &dir) { m_dir = QFile::encodeName(dir); }
    // NAME=value entries added to (or replacing those of) the test's own.
    void setEnvironment(const QStringList &entries) { m_env = entries; }
    // stderr into the same pipe as stdout.
    void setMergedChannels(bool merged) { m_merged = merged; }
    // stdout onto this descriptor (a pseudo-terminal's end) instead of a
    // pipe; the test reads it on its own.
    void setStandardOutput(int fd) { m_stdoutFd = fd; }
    // The reading end of stdout closed, as `| head` does once it has its lines.
    void closeStandardOutput() { closePipe(m_out); }

    // Looks program up in PATH when it holds no '/'. False: not started.
    bool start(const QString &program, const QStringList &args = {})
    {
        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString &a : args)
            words.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);

        std::vector<QByteArray> envWords;
        for (char **e = environ; *e; ++e) {
            const QByteArray entry(*e);
            const QByteArray name = entry.left(entry.indexOf('=') + 1);
            if (std::none_of(m_env.begin(), m_env.end(),
                             [&](const QString &s) { return s.toLocal8Bit().startsWith(name); }))
                envWords.push_back(entry);
        }
        for (const QString &s : m_env)
            envWords.push_back(s.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &w : envWords)
            envp.push_back(w.data());
        envp.push_back(nullptr);

        int out[2], err[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (!m_merged && ::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, m_stdoutFd >= 0 ? m_stdoutFd : out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, m_merged ? out[1] : err[1], 2);
        if (!m_dir.isEmpty())
            posix_spawn_file_actions_addchdir_np(&actions, m_dir.constData());
        // The child starts with every signal at its default and none
        // blocked, whatever the test's threads did with theirs.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int r = ::posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (err[1] >= 0)
            ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        for (int fd : {m_out, m_err})
            if (fd >= 0)
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (r != 0) {
            m_pid = -1;
            closePipe(m_out);
            closePipe(m_err);
            return false;
        }
        m_running = true;
        return true;
    }

    pid_t processId() const { return m_running ? m_pid : 0; }
    bool isRunning()
    {
        reap(false);
        return m_running;
    }
    void kill(int signal = SIGKILL)
    {
        if (isRunning())
            ::kill(m_pid, signal);
    }
    void terminate() { kill(SIGTERM); }

    // Reads its output on until it has ended (true) or ms have passed.
    bool waitForFinished(int ms = 30000)
    {
        const qint64 end = nowMs() + ms;
        for (;;) {
            if (!isRunning()) {
                // What it wrote last; a pipe some grandchild still holds is
                // given up after a while.
                for (const qint64 drained = nowMs() + 2000; (m_out >= 0 || m_err >= 0) && nowMs() < drained;)
                    pump(20);
                return true;
            }
            const qint64 left = end - nowMs();
            if (left <= 0)
                return false;
            pump(int(std::min<qint64>(left, 20)));
        }
    }
    // Until at least one more byte of stdout has come, it ended, or ms passed.
    bool waitForReadyRead(int ms = 30000)
    {
        const qsizetype had = m_stdout.size();
        const qint64 end = nowMs() + ms;
        while (m_stdout.size() == had) {
            const qint64 left = end - nowMs();
            if (left <= 0 || (m_out < 0 && !isRunning()))
                return false;
            pump(int(std::min<qint64>(left, 20)));
        }
        return true;
    }
    // Until a whole line of stdout is there.
    bool waitForLine(int ms = 30000)
    {
        const qint64 end = nowMs() + ms;
        while (!canReadLine()) {
            const qint64 left = end - nowMs();
            if (left <= 0 || !waitForReadyRead(int(left)))
                return canReadLine();
        }
        return true;
    }
    bool canReadLine()
    {
        pump(0);
        return m_stdout.contains('\n');
    }
    // The next line of stdout with its '\n' (what there is when none is whole).
    QByteArray readLine()
    {
        pump(0);
        const qsizetype at = m_stdout.indexOf('\n');
        const QByteArray line = m_stdout.left(at < 0 ? m_stdout.size() : at + 1);
        m_stdout.remove(0, line.size());
        return line;
    }
    QByteArray readAllStandardOutput()
    {
        pump(0);
        return std::exchange(m_stdout, {});
    }
    QByteArray readAllStandardError()
    {
        pump(0);
        return std::exchange(m_stderr, {});
    }

    // Once ended: its status, or -1 when a signal ended it.
    int exitCode() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
    bool exitedNormally() const { return !m_running && WIFEXITED(m_status); }
    bool killedBy(int signal) const { return !m_running && WIFSIGNALED(m_status) && WTERMSIG(m_status) == signal; }

private:
    static qint64 nowMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    }
    static void closePipe(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void reap(bool block)
    {
        if (!m_running)
            return;
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (r == m_pid) {
            m_status = status;
            m_running = false;
        }
    }
    // Takes what the pipes hold, waiting up to ms for the first bytes.
    void pump(int ms)
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (m_out < 0 && m_err < 0) {
            if (ms > 0)
                ::poll(nullptr, 0, ms);
            return;
        }
        if (::poll(fds, 2, ms) <= 0)
            return;
        drain(m_out, m_stdout, fds[0].revents);
        drain(m_err, m_stderr, fds[1].revents);
    }
    static void drain(int &fd, QByteArray &into, short revents)
    {
        if (fd < 0 || revents == 0)
            return;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                into.append(buf, qsizetype(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN)
                closePipe(fd);
            return;
        }
    }

    QByteArray m_dir;
    QStringList m_env;
    bool m_merged = false;
    int m_stdoutFd = -1;
    pid_t m_pid = -1;
    bool m_running = false;
    int m_status = 0;
    int m_out = -1, m_err = -1;
    QByteArray m_stdout, m_stderr;
};

} // namespace testing
