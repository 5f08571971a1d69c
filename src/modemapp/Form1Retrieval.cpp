// The retrieval of a data archive: the three buttons, the retrieval timer,
// and dialfordata, which runs the login script with the archive request,
// unpacks the archive into the temp folder and hands it on to wxload or
// the picture viewer.
#include "Form1.h"

#include "AccountFiles.h"
#include "AppPaths.h"
#include "COMMDESK1.h"
#include "COMMDESK1Schedule.h"
#include "DoEvents.h"
#include "MWMODEM1.h"
#include "MWSCRIPT.h"
#include "MsgBox.h"
#include "ProfileFile.h"
#include "RodezOdaz.h"
#include "comm/CommControl.h"
#include "files/PrivateFile.h"
#include "transfer/XferEngine.h"
#include "zip/ZipCtl.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include <optional>
#include <utility>

using namespace COMMDESK1;

namespace {

const QString kSetUp = QStringLiteral("Please SETUP your phone number, account ID and password before proceeding.");
const QString kNotDownloaded = QStringLiteral(
    "STORMEYE-ONLINE file not successfully downloaded.  This is either due to a timeout (no answer) situation, "
    "communication error, or your modem port is in use.  If there was no answer, please try again later.  If you "
    "are receiving consistent communication errors, call Nimbrel, Inc..");

QString tempFolder() { return AppPaths::ProgramFolder() + QStringLiteral("temp/"); }

}  // namespace

// The retrieval's messages. A retrieval started by hand shows each one at
// once and waits for its answer. A scheduled one may run with nobody at the
// machine: its messages are kept and shown once the schedule has been
// re-armed and the retrieval has let go of the line, in boxes that wait for
// nobody, so that an unanswered box holds up no later entry.
class RetrievalMessages {
public:
    explicit RetrievalMessages(bool kept) : m_keep(kept) {}
    void show(const QString& prompt, int style, const QString& title = QString())
    {
        if (m_keep)
            m_kept.append({prompt, style, title});
        else
            MsgBox::Show(prompt, style, title);
    }
    void showKept()
    {
        const QList<Message> kept = std::exchange(m_kept, {});
        for (const Message& m : kept)
            MsgBox::ShowModeless(m.prompt, m.style, m.title);
    }

private:
    struct Message {
        QString prompt;
        int style;
        QString title;
    };
    bool m_keep;
    QList<Message> m_kept;
};

namespace {

// A run-time error inside the retrieval: its own message, OK, no icon; the
// retrieval goes on.
void runTimeError(RetrievalMessages& messages, const QString& message) { messages.show(message, MsgBox::OKOnly); }

void notSetUp(RetrievalMessages& messages)
{
    messages.show(kSetUp, MsgBox::OKOnly | MsgBox::Critical, QStringLiteral("Error"));
    MsgBox::Beep();
}

// The retrieval script: the login script's lines with an exact "*FILE"
// line turned into the request for the archive.
void writeRetrievalScript(const QString& zipName, RetrievalMessages& messages)
{
    // Spelled as the account set-up writes it and as the check before the
    // call finds it: with an old "NMBR.SCR" copied beside it, the script the
    // user set up last is the one run.
    QFile in(AccountFiles::DataFile(QStringLiteral("nmbr.scr")));
    if (!in.open(QIODevice::ReadOnly)) {
        runTimeError(messages, QStringLiteral("File not found: %1").arg(in.fileName()));
        return;
    }
    QString text = QString::fromLatin1(in.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString out;
    for (const QString& line : lines) {
        if (line.left(6) == QLatin1String("*FILE"))
            out += QStringLiteral("SEND \"") + zipName + QLatin1Char('"');
        else
            out += line;
        out += QStringLiteral("\r\n");
    }
    QString error;
    const QString path = AccountFiles::DataFile(QStringLiteral("TEMP.SCR"));
    if (!PrivateFile::Write(path, out.toLatin1(), &error))
        runTimeError(messages, QStringLiteral("\"%1\" could not be written: %2").arg(path, error));
}

void writeFileInfo(const QString& zipName, RetrievalMessages& messages)
{
    QSaveFile f(AccountFiles::DataFile(QStringLiteral("fileinfo")));
    const QByteArray line = (QLatin1Char('"') + zipName + QStringLiteral("\"\r\n")).toLatin1();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(line) != line.size() || !f.commit())
        runTimeError(messages,
                     QStringLiteral("\"%1\" could not be written: %2").arg(f.fileName(), f.errorString()));
}

// Every copy of the archive in the temp folder, whatever the case of its
// name, so that a file found afterwards came in this call. False, with the
// name and the reason, for one that is still there.
bool deleteOldArchive(const QString& zipName, QString* kept, QString* reason)
{
    const QDir temp(tempFolder());
    for (const QString& e : temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (e.compare(zipName, Qt::CaseInsensitive) != 0)
            continue;
        QFile old(temp.filePath(e));
        if (!old.remove() && QFileInfo::exists(old.fileName())) {
            *kept = old.fileName();
            *reason = QFileInfo(old.fileName()).isDir() ? QStringLiteral("it is a folder") : old.errorString();
            return false;
        }
    }
    return true;
}

// Starts a program without waiting for it; a failure shows the reason and
// gives false.
bool startProgram(const QString& program, const QStringList& arguments, const QString& folder,
                  RetrievalMessages& messages)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setWorkingDirectory(folder);
    p.setStandardInputFile(QProcess::nullDevice());
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo file(program);
        if (!file.exists()) {
            runTimeError(messages, QStringLiteral("File not found: %1").arg(program));
            return false;
        }
        if (!file.isFile() || !file.isExecutable()) {
            runTimeError(messages, QStringLiteral("%1 cannot be run: it is not an executable program").arg(program));
            return false;
        }
    }
    if (!p.startDetached()) {
        runTimeError(messages, QStringLiteral("%1 could not be started: %2").arg(program, p.errorString()));
        return false;
    }
    return true;
}

void hookAutodialerItem(QObject* form)
{
    QAction* sad = form->findChild<QAction*>(QStringLiteral("sad"));
    if (!sad || sad->property("autodialerHooked").toBool())
        return;
    sad->setProperty("autodialerHooked", true);
    QObject::connect(sad, &QAction::triggered, sad, [] { sad_Click(); });
    SetAutodialerItem(sad);
}

}  // namespace

void Form1::setUpRetrieval()
{
    m_zip = new ZipCtl(this);
    m_zip->setObjectName(QStringLiteral("ZipCtl1"));
    connect(m_zip, &ZipCtl::FileListed, this, [this](const QString& name) { ZipCtl1_FileListed(name); });
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command1")))
        connect(b, &QPushButton::clicked, this, &Form1::Command1_Click);
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command2")))
        connect(b, &QPushButton::clicked, this, &Form1::Command2_Click);
    if (auto* b = findChild<QPushButton*>(QStringLiteral("Command3")))
        connect(b, &QPushButton::clicked, this, &Form1::Command3_Click);
    SetRetrievalTimerStarter([this] { m_timer1->start(); });
    // The menu item "Start &Autodialer" (action "sad") runs the auto-dialer's
    // handler; the menus may be built after this, so look again once the
    // event loop runs.
    hookAutodialerItem(this);
    QTimer::singleShot(0, this, [this] { hookAutodialerItem(this); });
}

void Form1::ZipCtl1_FileListed(const QString& name) { ListedFileName = name; }

static bool refusedWhileRunning(const Form1* form)
{
    if (!form->Retrieving())
        return false;
    ShowStatus(QStringLiteral("A retrieval is running already; please wait until it has ended."));
    return true;
}

void Form1::Command1_Click()
{
    if (refusedWhileRunning(this))
        return;
    DataZipName = QStringLiteral("NMBR.ZIP");
    dialfordata();
}

void Form1::Command2_Click()
{
    if (refusedWhileRunning(this))
        return;
    DataZipName = QStringLiteral("NMBR1.ZIP");
    dialfordata();
}

void Form1::Command3_Click()
{
    if (refusedWhileRunning(this))
        return;
    DataZipName = QStringLiteral("NMBR2.ZIP");
    dialfordata();
}

bool Form1::LineBusy() const
{
    const QAction* hostMode = MenuItem(QStringLiteral("MComm_2"));
    // A carrier that was never low since the port opened is a modem that
    // holds it on, not a call.
    const bool call = m_comm->CDHolding() && m_comm->CarrierSeenLow();
    return m_retrieving || RodezOdaz::LineInUse(m_comm) || m_comm->XferActive() ||
           (hostMode && hostMode->isChecked()) || call;
}

void Form1::Timer1_Timer()
{
    m_timer1->stop();
    if (LineBusy()) {
        // Never into a line in use: the timer looks again after its
        // interval, and the retrieval starts once the line is free.
        m_timer1->start(RetrievalTimerMs);
        return;
    }
    dialfordata();
    if (StartMode == QLatin1String("auto"))
        EndProgram(static_cast<int>(m_lastRetrieval));
}

void Form1::dialfordata()
{
    if (m_retrieving)
        return;
    m_retrieving = true;
    // What this retrieval is for is fixed at its start: the auto-dialer may
    // hand over the next entry while the script waits.
    const QString zipName = DataZipName;
    const bool scheduled = AutoRetrieval != 0;
    RetrievalMessages messages(scheduled);
    m_lastRetrieval = retrieve(zipName, scheduled, messages);
    // A program that shuts down opens no auto-dialer window again.
    if (scheduled && !RodezOdaz::ShuttingDown)
        RearmAutoDialer(m_lastRetrieval == RetrievalOutcome::Received
                        || m_lastRetrieval == RetrievalOutcome::NotHandedOn);
    m_retrieving = false;
    messages.showKept();
}

Form1::RetrievalOutcome Form1::retrieve(const QString& zipName, bool scheduled, RetrievalMessages& messages)
{
    // 1.-2. The login script and every account field must be there.
    if (!QFileInfo::exists(AccountFiles::DataFile(QStringLiteral("nmbr.scr")))) {
        notSetUp(messages);
        return RetrievalOutcome::NotSetUp;
    }
    AccountFiles::Account account;
    QString error;
    if (!AccountFiles::ReadAccount(&account, &error))
        runTimeError(messages, error);
    if (account.phone.isEmpty() || account.id.isEmpty() || account.password.isEmpty()) {
        notSetUp(messages);
        return RetrievalOutcome::NotSetUp;
    }

    // 3.-5. The archive's name, the retrieval script, no old archive.
    writeFileInfo(zipName, messages);
    writeRetrievalScript(zipName, messages);
    QString kept, reason;
    if (!deleteOldArchive(zipName, &kept, &reason)) {
        // An archive found after the call must have come in it: with an old
        // one in the way, no call is made.
        messages.show(QStringLiteral("The old archive %1 cannot be deleted (%2), so a new one cannot be told from it. "
                                     "No call was made.")
                          .arg(kept, reason),
                      MsgBox::OKOnly | MsgBox::Critical, QStringLiteral("Error"));
        MsgBox::Beep();
        ShowStatus(QStringLiteral("OLD DATA FILE CANNOT BE DELETED; NO CALL MADE"));
        return RetrievalOutcome::OldArchiveKept;
    }

    // 6.-8. The call. The transfers' own results tell whether the archive
    // came whole: the end (0 successful, -1 not) of the last transfer the
    // script ran.
    bool transferSeen = false;
    std::optional<short> transferEnd;
    const QMetaObject::Connection watch = connect(m_comm, &CommControl::OnComm, this, [&] {
        if (m_comm->CommEvent() != CommControl::comEvXferStatus)
            return;
        transferSeen = true;
        const short status = m_comm->XferStatus();
        if (status == Xfer::Successful || status == Xfer::Unsuccessful)
            transferEnd = status;
        else
            transferEnd.reset();
    });
    QString script = AccountFiles::DataFile(QStringLiteral("TEMP.SCR"));
    std::int16_t lineNumber = 0;
    QString lineText;
    MWSCRIPT::RunScript(m_comm, script, lineNumber, lineText);
    DoEvents::Yield();
    disconnect(watch);
    // The program is going away: nothing more is shown or handed on.
    if (RodezOdaz::ShuttingDown)
        return RetrievalOutcome::NotDownloaded;
    // Esc gave the retrieval up: the call is not left up for the rest of the
    // sender's stream.
    const bool cancelled = RodezOdaz::GetLastResult() == RodezOdaz::CanceledByUser;
    if (cancelled)
        MWMODEM1::HangUp(m_comm, 2, true);
    if (cancelled && transferSeen && transferEnd != Xfer::Successful)
        ShowStatus(QStringLiteral("Transfer Canceled By User"));
    else if (lineNumber == 0 || lineText == QLatin1String("HANGUP"))
        ShowStatus(QStringLiteral("Script Complete!"));
    else
        ShowStatus(QStringLiteral("Script Error on Line #") + ProfileNumber(lineNumber) + QStringLiteral(": ") +
                   MWSCRIPT::ShownLine(lineText));

    // 9. Unpack and hand on: only an archive that a transfer ended well
    // delivered; what a broken-off one left is not opened.
    const QString archive = AppPaths::FindNoCase(tempFolder(), zipName);
    if (transferEnd != Xfer::Successful || !QFileInfo(archive).isFile()) {
        messages.show(kNotDownloaded, MsgBox::OKOnly | MsgBox::Critical, QStringLiteral("Error"));
        MsgBox::Beep();
        ShowStatus(QStringLiteral("DATA FILE NOT SUCCESSFULLY DOWNLOADED").leftJustified(66, QLatin1Char(' ')));
        return RetrievalOutcome::NotDownloaded;
    }
    m_zip->setOption(ZipCtl::OverwriteAll);
    m_zip->setDestination(AppPaths::ProgramFolder() + QStringLiteral("temp"));
    m_zip->setZipFile(archive);
    std::int16_t flags = 0;
    if (m_zip->Extract(flags) != ZipCtl::Ok) {
        // Nothing is handed on from an archive that is not wholly unpacked.
        runTimeError(messages, m_zip->LastError());
        ShowStatus(QStringLiteral("DATA FILE NOT SUCCESSFULLY UNPACKED"));
        return RetrievalOutcome::NotUnpacked;
    }
    const QString upper = zipName.toUpper();
    if (upper == QLatin1String("NMBR.ZIP") || upper == QLatin1String("NMBR2.ZIP")) {
        QStringList args;
        if (StartMode == QLatin1String("auto") || scheduled)
            args << QStringLiteral("BYPASS");
        if (!startProgram(AppPaths::WxloadPath(), args, AppPaths::ProgramFolder(), messages))
            return RetrievalOutcome::NotHandedOn;
    } else if (upper == QLatin1String("NMBR1.ZIP") && !scheduled) {
        m_zip->setZipFile(archive);
        ListedFileName.clear();
        if (m_zip->List() != ZipCtl::Ok)
            runTimeError(messages, m_zip->LastError());
        if (!ListedFileName.isEmpty()) {
            QStringList cmd = AppPaths::PictureViewerCommand();
            const QString program = cmd.takeFirst();
            if (!startProgram(program, cmd << tempFolder() + ListedFileName, AppPaths::ProgramFolder(), messages))
                return RetrievalOutcome::NotHandedOn;
        }
    }
    return RetrievalOutcome::Received;
}
