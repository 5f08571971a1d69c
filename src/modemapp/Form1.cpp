#include "Form1.h"

#include "AppPaths.h"
#include "COMMDESK1.h"
#include "MWXfer.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "StatusLine.h"
#include "Twips.h"
#include "comm/CommControl.h"
#include "help/ContextIDs.h"

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
// Right edge of the last command button of the bar.
constexpr int kButtonRowTwips = 7830 + 1965;
}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Comm Control Demo"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(client);

    // The terminal: the serial control at the top of the window.
    m_comm = new CommControl(client);
    m_comm->setObjectName(QStringLiteral("Comm1"));
    m_comm->setTag(QStringLiteral("PortOne"));
    m_comm->move(0, 0);
    connect(m_comm, &CommControl::OnComm, this, &Form1::Comm1_OnComm);
    connect(m_comm, &CommControl::KeyDown, this, &Form1::Comm1_KeyDown);
    connect(m_comm, &CommControl::KeyPress, this, &Form1::Comm1_KeyPress);
    connect(m_comm, &CommControl::SendNewLine, this, &Form1::Comm1_SendNewLine);
    connect(m_comm, &CommControl::Bell, this, [this](int, int) { Comm1_Bell(); });

    m_status = new StatusLine(client);

    m_bbar = new QWidget(client);
    m_bbar->setObjectName(QStringLiteral("BBar"));
    m_bbar->setAutoFillBackground(true);
    QPalette bp = m_bbar->palette();
    bp.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    m_bbar->setPalette(bp);
    m_bbar->setFixedHeight(Twips::ToPixels(540));
    // The buttons' widths were laid out for an 8-point dialog font.
    QFont bf = m_bbar->font();
    bf.setPointSizeF(8.25);
    m_bbar->setFont(bf);
    struct B { const char* name; const char* caption; int left, width; };
    static const B buttons[] = {
        {"Command1", "&Get Latest Data", 0, 1995},
        {"Command2", "&Get Satellite Photo", 1995, 1965},
        {"Command3", "Get all data for season", 3960, 1935},
        {"hangu", "Hangup", 5880, 1965},
        {"Command5", "&Exit", 7830, 1965},
    };
    for (const B& b : buttons) {
        auto* pb = new QPushButton(QString::fromLatin1(b.caption), m_bbar);
        pb->setObjectName(QString::fromLatin1(b.name));
        pb->setGeometry(Twips::ToPixels(b.left), 0, Twips::ToPixels(b.width), Twips::ToPixels(510));
    }
    // The macro buttons: two rows of five, never shown.
    QFont mf(QStringLiteral("MS Sans Serif"));
    mf.setPointSizeF(8.25);
    mf.setBold(true);
    for (int i = 0; i < MacroButtons; ++i) {
        auto* pb = new QPushButton(m_bbar);
        pb->setObjectName(QStringLiteral("Btn_%1").arg(i));
        pb->setFont(mf);
        pb->setGeometry(Twips::ToPixels((i % 5) * 1965), Twips::ToPixels((i / 5) * 255), Twips::ToPixels(1965),
                        Twips::ToPixels(255));
        pb->setVisible(false);
        pb->setProperty("Tag", QString());
        m_btn[static_cast<size_t>(i)] = pb;
    }

    // The one-shot retrieval timer.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(RetrievalTimerMs);
    connect(m_timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    setUpRetrieval();

    buildMenus();

    COMMDESK1::AttachStatusLine(m_status);
    if (!COMMDESK1::MainForm())
        COMMDESK1::SetMainForm(this);
    resize(Twips::ToPixels(9810), Twips::ToPixels(5535));
    m_comm->resize(client->width(), qMax(0, client->height() - m_status->height() - m_bbar->height()));
}

Form1::~Form1()
{
    if (COMMDESK1::MainForm() == this)
        COMMDESK1::SetMainForm(nullptr);
}

QPushButton* Form1::Btn(int index) const
{
    return index >= 0 && index < MacroButtons ? m_btn[static_cast<size_t>(index)] : nullptr;
}

QString Form1::BtnTag(int index) const
{
    QPushButton* b = Btn(index);
    return b ? b->property("Tag").toString() : QString();
}

void Form1::setBtnTag(int index, const QString& text)
{
    if (QPushButton* b = Btn(index))
        b->setProperty("Tag", text);
}

void Form1::setMenuChecked(const QString& itemName, bool on)
{
    if (auto* a = findChild<QAction*>(itemName)) {
        a->setCheckable(true);
        a->setChecked(on);
    }
}

void Form1::Form_Load()
{
    // 1. Centred on the screen in one move.
    if (windowState() == Qt::WindowNoState) {
        const QRect screenRect = screen()->geometry();
        const QRect frame = frameGeometry();
        move(screenRect.x() + (screenRect.width() - frame.width()) / 2,
             screenRect.y() + (screenRect.height() - frame.height()) / 2);
    }
    // 2. The program folder becomes current.
    AppPaths::EnterProgramFolder();
    // 3.-4. Received and sent files: the temp folder.
    COMMDESK1::DownloadDir = AppPaths::ProgramFolder() + QStringLiteral("temp/");
    COMMDESK1::UploadDir = COMMDESK1::DownloadDir;
    MWXfer::MWSetTransferDirs(COMMDESK1::DownloadDir, COMMDESK1::UploadDir);
    // 5. The settings as they are now.
    COMMDESK1::SaveAppSettings();
    // 6. Help for this window.
    ContextIDs::InitHelp(this);
}

void Form1::SizeMainWindow()
{
    // Sizes are in pixels here (a pixel is 15 twips).
    if (isMinimized() || isMaximized())
        return;
    QWidget* client = centralWidget();
    // A window not shown yet has not placed its client area: do it now.
    if (layout())
        layout()->activate();
    // The screen less the desktop's panels: the window must fit in that.
    const QRect screenRect = screen()->availableGeometry();
    const int screenW = screenRect.width();
    const int screenH = screenRect.height();
    // Frame: everything of the outer window that is not client area
    // (decorations and the menu bar). The decorations are only known once
    // the window manager framed the window.
    const int decoW = frameGeometry().width() - width();
    const int decoH = frameGeometry().height() - height();
    const int frameW = frameGeometry().width() - client->width();
    const int frameH = frameGeometry().height() - client->height();
    m_sizedDecorations = QSize(decoW, decoH);

    m_comm->setAutoSize(-1);
    const int rowHeight = m_comm->height() / qMax<int>(1, m_comm->Rows());
    // The smallest window: the command buttons whole, and the status line
    // and the bar below a row of the terminal, as far as the screen allows.
    setMinimumSize(qMin(Twips::ToPixels(kButtonRowTwips) + frameW, screenW) - decoW,
                   qMin(rowHeight + m_status->height() + m_bbar->height() + frameH, screenH) - decoH);
    int w = m_comm->width() + frameW;
    if (w > screenW) {
        m_comm->setAutoSize(0);
        m_comm->resize(qMax(0, screenW - frameW), m_comm->height());
        w = m_comm->width() + frameW;
    }
    // Never narrower than the row of command buttons (a terminal in a
    // small font would cut "Exit" off), as far as the screen allows.
    w = qMax(w, qMin(screenW, Twips::ToPixels(kButtonRowTwips) + frameW));
    const auto neededHeight = [&] {
        return m_comm->y() + m_comm->height() + frameH + m_status->height() + m_bbar->height();
    };
    int h = neededHeight();
    if (h > screenH) {
        m_comm->setAutoSize(0);
        m_comm->resize(m_comm->width(), qMax(0, screenH - (frameH + m_bbar->height() + m_status->height())));
        h = neededHeight();
    }
    resize(w - decoW, h - decoH);
    if (layout())
        layout()->activate();
    layoutBars();
    // Placed after sizing: a window that grew past an edge of the screen
    // moves back onto it.
    const QRect frame = frameGeometry();
    const int x = qMax(screenRect.left(), qMin(frame.x(), screenRect.right() + 1 - frame.width()));
    const int y = qMax(screenRect.top(), qMin(frame.y(), screenRect.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y())
        move(x, y);

    // The macro buttons: five columns across the bar, rows from Btn(0) and Btn(5).
    const int c = m_bbar->width() / 5;
    for (int row : {0, 5}) {
        const int top = Btn(row)->y();
        for (int j = 0; j < 5; ++j) {
            QPushButton* b = Btn(row + j);
            b->setGeometry(j * c, top, c, b->height());
        }
    }
}

void Form1::layoutBars()
{
    // The status line and the button bar follow the bottom edge; the
    // terminal keeps its own size at the top.
    QWidget* client = centralWidget();
    const int w = client->width();
    const int h = client->height();
    const int bbarH = m_bbar->height();
    const int statusH = m_status->height();
    m_bbar->setGeometry(0, h - bbarH, w, bbarH);
    m_status->setGeometry(0, h - bbarH - statusH, w, statusH);
}

void Form1::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (layout())
        layout()->activate();
    layoutBars();
    // Drawn anew at once.
    m_repaintWindow = true;
    update();
}

void Form1::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    m_repaintWindow = true;
    sizeAgainWhenFramed();
}

void Form1::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    sizeAgainWhenFramed();
}

void Form1::paintEvent(QPaintEvent* e)
{
    QMainWindow::paintEvent(e);
    // Only the window's own repaints (shown, resized) count, not the
    // repaints Qt makes for a menu title lit up on the menu bar; and one
    // repaint runs Form_Paint once, however many of them asked for it. The
    // status line it writes is opaque: its repaint does not come back here.
    if (m_repaintWindow) {
        m_repaintWindow = false;
        Form_Paint();
    }
}

void Form1::Form_Paint()
{
    COMMDESK1::ShowStatus(QString());
}

void Form1::sizeAgainWhenFramed()
{
    // The start-up sizes the window before it is shown, when the window
    // manager's decorations (title bar, borders) are not known yet; they
    // come with the showing or with the move that framing the window makes.
    // Then the window is sized again, so that the whole frame fits on the
    // screen. A window moved by the user keeps its decorations: nothing
    // happens then.
    if (!isVisible() || !m_sizedDecorations.isValid())
        return;
    const QSize decorations(frameGeometry().width() - width(), frameGeometry().height() - height());
    if (decorations != m_sizedDecorations)
        SizeMainWindow();
}

void Form1::closeEvent(QCloseEvent* e)
{
    e->accept();
    if (!m_unloaded)
        Form_Unload();
}

void Form1::Form_Unload()
{
    m_unloaded = true;
    // A wait running below this handler (host mode, a script, a retrieval)
    // ends as Esc would end it, and every wait after it too. A transfer is
    // cancelled while the port can still tell the other side.
    RodezOdaz::ShuttingDown = true;
    if (m_comm->XferActive())
        m_comm->CancelTransfer();
    if (!m_comm->CaptureFilename().isEmpty()) {
        m_comm->setCaptureFilename(QString());
        MsgBox::Beep();
        MsgBox::Show(QStringLiteral("Capture File Closed"), MsgBox::OKOnly);
    }
    if (m_comm->PortOpen())
        m_comm->setPortOpen(false);
    COMMDESK1::SaveAppSettings();
    ContextIDs::QuitHelp();
    // An unattended run closed before its retrieval ended did not get its
    // archive; a retrieval that was running ends with its own outcome.
    COMMDESK1::EndProgram(COMMDESK1::StartMode == QLatin1String("auto")
                              ? static_cast<int>(RetrievalOutcome::NotDownloaded)
                              : 0);
}
