#pragma once
// The transfer host on real files: files to send from a list, received files
// written into one folder.
//
// A received file's name comes from the sender (reduced to a safe base name)
// or, for Xmodem, from the name given for the receive. At the "Preparing
// File" step onPrepare sees the proposed full name and may change it (a
// relative name is taken inside the receive folder) and answer. The file is
// opened only after Receive (truncated) or Resume (continued from its
// length); Skip and Cancel leave an existing file alone. What arrived stays
// in the file when a transfer breaks off.
#include "XferEngine.h"

#include <QFile>
#include <QStringList>
#include <functional>

namespace Xfer {

class FileHost : public Host {
public:
    FileHost() = default;

    // Folder for received files, held absolute ("" is the current folder).
    void setReceiveFolder(const QString& folder);
    QString receiveFolder() const { return m_folder; }
    // Xmodem: the name the one file is received under (absolute, or inside the folder).
    void setFixedName(const QString& name) { m_fixedName = name; }
    void setSendFiles(const QStringList& paths) { m_sendFiles = paths; m_nextSend = 0; }
    // More files for a batch already under way.
    void appendSendFiles(const QStringList& paths) { m_sendFiles += paths; }

    // Step 2 of a receive: the proposed full name, which the handler may change.
    std::function<Answer(IncomingFile& file, QString& path)> onPrepare;
    // Step 2 of a send, after the file was opened.
    std::function<void(const OutgoingFile& file, const QString& path)> onSendFile;
    std::function<void(Status step)> onStatus;
    std::function<void(qint64 done, qint64 total)> onProgress;
    std::function<void(const QString& text)> onNote;

    // Full names of the files received whole, and of those sent whole.
    QStringList received() const { return m_received; }
    QStringList sent() const { return m_sent; }
    // Full name of the file being received or sent.
    QString currentPath() const { return m_currentPath; }
    // Files to send that could not be opened.
    QStringList missing() const { return m_missing; }
    // Where the current file's data began: the length of a part that a
    // receive continues, the position a receiver asked a send to start
    // from; 0 for a file that starts at its beginning.
    qint64 startedFrom() const { return m_startedFrom; }

    // A name given by the program: absolute as it stands, else inside the folder.
    QString resolve(const QString& name) const;

    void status(Status step) override;
    void progress(qint64 done, qint64 total) override;
    void note(const QString& text) override;
    Answer incoming(IncomingFile& file) override;
    bool write(const char* data, qint64 n) override;
    void closeIncoming(bool complete) override;
    qint64 readBack(qint64 position, char* buffer, qint64 max) override;
    void requested(const QString& name) override;
    bool nextOutgoing(OutgoingFile& file) override;
    qint64 read(char* buffer, qint64 max) override;
    bool seek(qint64 position) override;
    void closeOutgoing(bool complete) override;

private:
    QString m_folder;
    QString m_fixedName;
    QStringList m_sendFiles;
    int m_nextSend = 0;
    QFile m_file;
    QDateTime m_modified;
    QString m_currentPath;
    qint64 m_startedFrom = 0;
    bool m_readAny = false;   // the file being sent has been read from
    QStringList m_received, m_sent, m_missing;
};

}  // namespace Xfer
