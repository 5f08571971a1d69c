#pragma once
// The subscriber's account in the data folder: the account file "nmbr.inf"
// (one line of three quoted fields: access number, account id, password)
// and the login script "nmbr.scr", written from the template "dummy.scr"
// with the placeholder lines "*PHONE", "*SERNO" and "*PWORD" filled in.
// The account file and the login script hold the password: they are
// written readable by their owner only.
#include <QString>

namespace AccountFiles {

struct Account {
    QString phone;
    QString id;
    QString password;
};

// The data folder (program folder + "data/").
QString DataFolder();
// The path of the file `name` in the data folder, its name matched without
// regard to case (an exact match first); folder + name when none exists.
QString DataFile(const QString& name);

// Reads the account file. False with the error's message when it cannot
// be read; fields a short line lacks come back empty.
bool ReadAccount(Account* account, QString* error);
// Writes the account file whole: "phone","id","password" CR LF.
bool WriteAccount(const Account& account, QString* error);

// Which dialog writes the script, and so the form of the "*PHONE" line.
enum class PhoneForm {
    Dial,      // DIAL "number", 20
    SendAtdt,  // SEND "atdtnumber"
};
// Writes the login script from the template, one CR LF line per template
// line; false with the error's message when the template cannot be read or
// the script cannot be written.
bool WriteLoginScript(const Account& account, PhoneForm form, QString* error);

// Why a value cannot go into the account file's and the script's quoted
// forms (a double quote, a caret, an apostrophe or a line end) or their
// Latin-1 code page (a character beyond it would be stored as "?"), empty
// when it can. `what` names the field for the message.
QString Unstorable(const QString& value, const QString& what);

}  // namespace AccountFiles
