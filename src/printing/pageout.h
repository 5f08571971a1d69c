#pragma once
// The print window of the print program: loads the picture named on the
// command line, asks for the printer, and prints the picture with its title
// on one page - unchanged, as a black-and-white fax picture, or in greyscale
// after the user has set brightness and contrast.
#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>

class ImgCtl;
class QAction;
class QFrame;
class QPushButton;
class RunError;

namespace Ui {
class pageout;
}

class pageout : public QMainWindow {
    Q_OBJECT
public:
    explicit pageout(QWidget* parent = nullptr);
    ~pageout() override;

    // The program's command line, "file,title,mode".
    void setCommandLine(const QString& commandLine) { m_commandLine = commandLine; }

    // The whole start-up and, for the modes that print at once, the whole run.
    void Form_Load();

    // True once the program has ended (the window is then hidden).
    bool Ended() const { return m_ended; }

    QString prtfile() const { return m_prtfile; }
    QString ModeLetter() const { return m_mode; }
    std::int16_t capnumcolors() const { return m_capnumcolors; }
    std::int16_t brightchange() const { return m_brightchange; }
    std::int16_t contchange() const { return m_contchange; }
    ImgCtl* ImgCtl1() const;

    // Conversions and the page.
    void faximageit();
    void prt();
    // The current printer's number of colours.
    void printercaps();

    // Commands of the window.
    void dnb_Click(int index);
    void upb_Click(int index);
    void dnc_Click(int index);
    void upc_Click(int index);
    void te_Click();
    void resi_Click();
    void prtrou_Click();
    void Exitit_Click();

    // Where the picture goes on the page, in printer pixels: w x h picture,
    // P x Q page, title height T, y the position below the two text lines.
    struct PictureRect {
        int left = 0, top = 0, width = 0, height = 0;
    };
    static PictureRect PlacePicture(double w, double h, double P, double Q, double T, double y);
    // Rounds to a whole number, an exact half to the even neighbour.
    static double RoundHalfEven(double v);
    // True unless path is a file that does not end as a whole PDF does.
    static bool WholePdfFile(const QString& path);
    // Mode "A": true when the printer gets the greyscale path.
    static bool ModeAGreyscale(int colorMode, std::int16_t numColors);

signals:
    // Emitted when the program ends (after printing, on Exit, on an error).
    void programEnded();

private:
    void EndProgram();
    void greyscalePath();
    void adjust(bool brightness, std::int16_t step);
    void colourPrintA();
    // Error handlers. Each returns true when the run goes on with the next
    // statement.
    bool loadStep(const std::function<void()>& stmt);
    bool onLoadError(const RunError& e);
    bool procStep(const std::function<void()>& stmt, const char* place, bool* leave, bool repeatOnRetry = false);

    Ui::pageout* ui;
    QString m_commandLine;
    QString m_prtfile;
    QString m_mode;
    std::int16_t m_capnumcolors = 0;
    std::int16_t m_brightchange = 0;
    std::int16_t m_contchange = 0;
    bool m_ended = false;
};
