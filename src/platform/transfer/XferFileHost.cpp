#include "XferFileHost.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Xfer {

void FileHost::setReceiveFolder(const QString& folder)
{
    // Held absolute, so a name is resolved once and for all.
    m_folder = QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath();
    if (!m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
}

QString FileHost::resolve(const QString& name) const
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return m_folder + name;
}

void FileHost::status(Status step)
{
    // The data of the file being sent starts now, from where the next seek
    // puts it (a receiver may have had the start of the file checked first).
    if (step == Starting)
        m_readAny = false;
    if (onStatus)
        onStatus(step);
}

void FileHost::progress(qint64 done, qint64 total)
{
    if (onProgress)
        onProgress(done, total);
}

void FileHost::note(const QString& text)
{
    if (onNote)
        onNote(text);
}

Answer FileHost::incoming(IncomingFile& file)
{
    if (m_file.isOpen())
        m_file.close();
    QString path = m_fixedName.isEmpty() ? resolve(file.name) : resolve(m_fixedName);
    if (file.name.isEmpty())
        file.name = QFileInfo(path).fileName();
    Answer answer = Answer::Receive;
    if (onPrepare)
        answer = onPrepare(file, path);
    else
        status(PreparingFile);
    path = resolve(path);
    m_currentPath = path;
    file.resumeFrom = 0;
    m_startedFrom = 0;
    if (answer == Answer::Skip || answer == Answer::Cancel)
        return answer;
    m_file.setFileName(path);
    m_modified = file.modified;
    // Unbuffered: a write the disk refuses (full, or past the file-size
    // limit) fails at once, so the protocol breaks off there; kept in a
    // buffer it would fail only at the close, unnoticed, and a file cut
    // short would count as received whole.
    //
    // A link in the receive folder under the file's name is not followed:
    // written through, it would put the data outside the folder (a link
    // left dangling would even create the file it names).
    const bool resume = answer == Answer::Resume && file.resumable && QFileInfo::exists(path);
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0 || !m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        const QString why = fd < 0 ? (errno == ELOOP ? QStringLiteral("it is a link") : QString::fromLocal8Bit(std::strerror(errno)))
                                   : m_file.errorString();
        if (fd >= 0 && !m_file.isOpen())
            ::close(fd);
        note(QStringLiteral("Cannot write %1: %2").arg(path, why));
        return Answer::Cancel;
    }
    if (resume)
        file.resumeFrom = m_startedFrom = m_file.size();
    else
        answer = Answer::Receive;
    return answer;
}

bool FileHost::write(const char* data, qint64 n)
{
    if (!m_file.isOpen())
        return false;
    return m_file.write(data, n) == n;
}

void FileHost::closeIncoming(bool complete)
{
    if (!m_file.isOpen())
        return;
    m_file.flush();
    // A part kept from an interrupted receive carries the sender's date too:
    // that date is how a later receive of the same file knows to resume it.
    if (m_modified.isValid())
        m_file.setFileTime(m_modified, QFileDevice::FileModificationTime);
    m_file.close();
    if (complete)
        m_received << m_currentPath;
}

qint64 FileHost::readBack(qint64 position, char* buffer, qint64 max)
{
    if (m_file.isOpen())
        m_file.flush();
    QFile f(m_currentPath);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(position))
        return -1;
    return f.read(buffer, max);
}

void FileHost::requested(const QString& name)
{
    if (m_nextSend >= m_sendFiles.size() && !name.isEmpty())
        m_sendFiles << resolve(name);
}

bool FileHost::nextOutgoing(OutgoingFile& file)
{
    if (m_file.isOpen())
        m_file.close();
    while (m_nextSend < m_sendFiles.size()) {
        const QString path = m_sendFiles.at(m_nextSend++);
        m_file.setFileName(path);
        const QFileInfo info(path);
        if (info.isDir() || !m_file.open(QIODevice::ReadOnly)) {
            note(QStringLiteral("Cannot read %1").arg(path));
            m_missing << path;
            continue;
        }
        m_currentPath = path;
        m_startedFrom = 0;
        m_readAny = false;
        file.name = info.fileName();
        file.size = m_file.size();
        file.modified = info.lastModified();
        if (onSendFile)
            onSendFile(file, path);
        status(PreparingFile);
        return true;
    }
    return false;
}

qint64 FileHost::read(char* buffer, qint64 max)
{
    if (!m_file.isOpen())
        return -1;
    m_readAny = true;
    return m_file.read(buffer, max);
}

bool FileHost::seek(qint64 position)
{
    if (!m_file.isOpen() || !m_file.seek(position))
        return false;
    // A seek before the data's first read is the receiver's starting point
    // (a resumed file); later ones go back after errors.
    if (!m_readAny)
        m_startedFrom = position;
    return true;
}

void FileHost::closeOutgoing(bool complete)
{
    if (!m_file.isOpen())
        return;
    m_file.close();
    if (complete)
        m_sent << m_currentPath;
}

}  // namespace Xfer
