#pragma once
// The local sign-on window: asks for a user id and password and checks them
// against the table "user" of the system database. Its results are the
// COMMDESK1 values UserName, SignOnCancelled and UpdatePrivilege, which the
// start-up reads after showing the window modally.
//
// Passwords are stored scrambled with a 5-character key that belongs to the
// installation: the key "ScrambleKey" in section [Signon] of the program's
// settings file. Without a usable key the sign-on cannot check anybody and
// ends at once (SignOnCancelled = -1).
#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class SESIGNON;
}

class SESIGNON : public QDialog {
    Q_OBJECT
public:
    explicit SESIGNON(QWidget* parent = nullptr);
    ~SESIGNON() override;

    // Shows the window modally. Without a usable scramble key it says so,
    // sets SignOnCancelled and returns Rejected without showing the window.
    int exec() override;

    // The password scramble: each character's 8-bit ANSI code XOR the code
    // of the key character at the same place, the key repeated. It is its
    // own inverse: the same call scrambles and unscrambles.
    static void encrypt(QString& text, const QString& key);

    // Where the installation keeps the key, and how long it must be.
    static const char* const KeySection;  // "Signon"
    static const char* const KeyName;     // "ScrambleKey"
    static constexpr int KeyLength = 5;
    // Reads the key from the settings file. False with *problem (a text for
    // the user that never shows the key) when no usable key is set up.
    static bool ReadScrambleKey(QString* key, QString* problem);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private slots:
    void ok_Click();
    void Command1_Click();

private:
    enum class Check { Done, Error };

    void Form_Load();
    bool haveKey();
    void failClosed(const QString& problem);
    Check checkOnce(QString* errorText);
    void endSignOn(bool cancelled);

    std::unique_ptr<Ui::SESIGNON> ui;
    bool m_loaded = false;
    std::int16_t m_wrongPasswords = 0;  // across presses of OK and across ids
    QString m_work;                     // the typed id, then the typed password
    QString m_key;
};
