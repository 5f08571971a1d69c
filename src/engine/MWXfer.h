#pragma once
// The file-transfer dialog of the modem engine and the engine's transfer and
// file-name operations: receive and send files through the serial control's
// own protocols, choose the protocol, ask for file names, send a text file as
// plain text, and check the transfer folders.
//
// The window exists once; it is created on first use and only hidden between
// uses, so the operations are static and act on that one window.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CommControl;
namespace Ui { class MWXfer; }

class MWXfer : public QDialog {
    Q_OBJECT
public:
    using Int16 = std::int16_t;

    // Positions of the protocol list; 0..7 are the control's XferProtocol values.
    enum ListPosition : int { PosCompuServe = 7, PosAscii = 8, ProtocolCount = 9 };

    // ---- public operations ----
    // Shows the receive dialog for the control; on OK starts a receive.
    static void Download(CommControl* control);
    // Shows the send dialog; on OK starts a send, or sends a text file as plain text.
    static void Upload(CommControl* control);
    // Shows the protocol dialog; true when the plain-text entry was chosen.
    static bool MWSetProtocol(CommControl* control);
    // The program's open-file dialog. filter in the legacy form
    // ("Text Files|*.TXT|All Files|*.*||"); flags 0, 4096 (the file must
    // exist) or 4608 (several files). Empty text after Cancel. With 4608 and
    // several files chosen: the folder, a blank and the names, each in double
    // quotes; otherwise the full name of the one file chosen.
    static QString GetFileName(const QString& filter, const QString& defaultExt, const QString& fileName,
                               const QString& title, Int16 flags);
    // Sends a text file as plain text, line by line; outcome in LastResult.
    static void AsciiSend(CommControl* control, const QString& file, bool carrierCheck = false);
    // Appends a missing "/" to both folders (the caller's variables change),
    // and checks each folder, creating a missing one one level deep.
    static void MWSetTransferDirs(QString& downloadDir, QString& uploadDir);

    // ---- the window ----
    // The one window, created on first use.
    static MWXfer* Instance();
    // The window's result text: "X" after OK with a protocol, "ASCII" after
    // OK with the plain-text entry.
    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }

    // ---- the file dialog ----
    // Flags of the open-file dialog.
    enum FileFlags : int { OfnAllowMultiSelect = 512, OfnFileMustExist = 4096 };
    // What GetFileName asks of the file dialog, already in Qt's terms.
    struct FileRequest {
        QString title;
        QString nameFilter;     // Qt form, filters separated by ";;"
        QString defaultSuffix;
        QString fileName;       // name to preselect (empty when the legacy name was a pattern)
        QString folder;         // first folder
        int flags = 0;          // legacy flags as given
        bool mustExist = false;
        bool multiSelect = false;
    };
    // Answers the file dialog instead of a person: the chosen files (full
    // names), or nullopt for Cancel. An empty function shows the real dialog.
    using FileResponder = std::function<std::optional<QStringList>(const FileRequest&)>;
    static void SetFileResponder(FileResponder responder);

    // ---- helpers ----
    // The legacy filter text turned into Qt's form; letters of the patterns
    // match either case, and "*.*" matches every file.
    static QString QtNameFilter(const QString& legacyFilter);
    // The file names of a name text: names in double quotes are kept whole;
    // other text is split at blanks, unless the whole text names a file that
    // exists (relative names are looked up in folder).
    static QStringList SplitNames(const QString& text, const QString& folder = QString());
    // Name of a protocol in the script language ("ZMODEM"; "ASCII" for 8).
    static QString ScriptProtocolName(int position);
    // The protocol list's entries, in order.
    static const QStringList& ProtocolEntries();
    // True for a name that starts at the root ("/...").
    static bool IsAbsoluteName(const QString& name);
    // The folder name ending in "/" (added when missing).
    static QString WithSlash(const QString& folder);

    ~MWXfer() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    explicit MWXfer(QWidget* parent = nullptr);

    void Form_Activate();
    void CmbProtocol_Click();
    void CmdBrowse_Click();
    void TxtFilename_Change(const QString& text);
    void CmdOkCancel_Click(int index);
    void setNameControlsEnabled(bool on);
    int position() const;

    std::unique_ptr<Ui::MWXfer> ui;
    QString m_tag;
    QString m_dialogFileName;  // the file dialog's file name, follows TxtFilename
};
