#include "platform/safefile.h"

#include <QFile>

#include <algorithm>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

qint64 monotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

constexpr qint64 kSyncEveryMs = 1000;

void closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

int openRegularForWriting(const QString &path, bool truncate)
{
    const QByteArray name = QFile::encodeName(path);
    // Not truncated by open(): what stands there is only known after it,
    // and emptying a device or another program's pipe is not ours to do.
    // O_NONBLOCK keeps a pipe without a reader from holding us forever.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeKeepingErrno(fd);
        if (errno == 0)
            errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

bool openLogFile(QFile &file, const QString &path)
{
    const int fd = openRegularForWriting(path, true);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

Created createNewFile(QFile &file, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? Created::Taken : Created::Failed;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Created::Failed;
    }
    return Created::Ok;
}

SmallFile readSmallFile(const QString &path, qint64 maxBytes, QByteArray *out)
{
    out->clear();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SmallFile::Missing;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return SmallFile::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? SmallFile::Folder : SmallFile::NotRegular;
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return SmallFile::TooLarge;
    }
    // The size may change under us: read at most one byte past the bound.
    QByteArray data(qsizetype(st.st_size) + 1, '\0');
    qint64 got = 0;
    SmallFile result = SmallFile::Ok;
    for (;;) {
        if (got == data.size()) {
            if (got > maxBytes) {
                result = SmallFile::TooLarge;
                break;
            }
            data.resize(qsizetype(std::min<qint64>(maxBytes + 1, got * 2 + 64)));
        }
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = SmallFile::Failed;
            break;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (result == SmallFile::Ok && got > maxBytes)
        result = SmallFile::TooLarge;
    if (result == SmallFile::Ok) {
        data.truncate(qsizetype(got));
        *out = data;
    }
    return result;
}

Replaced replaceFile(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    // A folder, a link or a pipe under the name is never replaced: the
    // rename would remove the user's link or fail only after the write.
    // Nor is a file the user may not change (read-only, even for root, or
    // immutable): the rename would go round its protection.
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0
        && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.constData(), W_OK) != 0))
        return Replaced::CannotCreate;
    const QString tempPath = path + QStringLiteral(".tmp");
    const QByteArray temp = QFile::encodeName(tempPath);
    const int fd = openRegularForWriting(tempPath, true);
    if (fd < 0)
        return Replaced::CannotCreate;
    const bool written = writeAll(fd, data.constData(), size_t(data.size())) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.constData());
        return Replaced::CannotWrite;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return Replaced::CannotCreate;
    }
    return Replaced::Ok;
}

bool AppendFile::adopt(int fd, const QString &path)
{
    m_path = path;
    m_failed = false;
    if (fd < 0)
        return false;
    struct stat st {};
    m_fd = fd;
    m_regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    m_size = m_regular ? qint64(st.st_size) : 0;
    m_syncedAtMs = monotonicMs();
    return true;
}

bool AppendFile::open(const QString &path)
{
    close();
    return adopt(openRegularForWriting(path, true), path);
}

Created AppendFile::create(const QString &path)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_path = path;
        return errno == EEXIST ? Created::Taken : Created::Failed;
    }
    adopt(fd, path);
    return Created::Ok;
}

bool AppendFile::openNamed(const QString &path)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    return adopt(::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), path);
}

bool AppendFile::append(const QByteArray &bytes)
{
    if (m_fd < 0 || m_failed)
        return false;
    // Writing on into a file nobody can reach any more would lose the
    // session's data without a word.
    struct stat st {};
    if (m_regular && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0) {
        fail();
        return false;
    }
    if (!writeAll(m_fd, bytes.constData(), size_t(bytes.size()))) {
        // A line cut by a full disk would read as a wrong value: the file
        // ends at the last whole one.
        if (m_regular && ::ftruncate(m_fd, m_size) == 0)
            ::lseek(m_fd, m_size, SEEK_SET);
        fail();
        return false;
    }
    m_size += bytes.size();
    if (monotonicMs() - m_syncedAtMs >= kSyncEveryMs && !sync()) {
        fail();
        return false;
    }
    return true;
}

bool AppendFile::sync()
{
    m_syncedAtMs = monotonicMs();
    return !m_regular || ::fdatasync(m_fd) == 0;
}

void AppendFile::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    if (onFailed)
        onFailed(m_path);
}

void AppendFile::close()
{
    if (m_fd < 0)
        return;
    const bool synced = m_failed || sync();
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed)
        fail();
}

} // namespace platform
