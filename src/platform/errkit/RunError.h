#pragma once
// A run-time error with the legacy error number and description. The
// platform layers (imaging, printing, error kit) raise it; the windows catch
// it in their error handlers and decide by the number, as the legacy code
// did with Err.Number.
#include <QString>
#include <stdexcept>

class RunError : public std::runtime_error {
public:
    RunError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), m_number(number), m_description(description) {}
    int Number() const { return m_number; }
    QString Description() const { return m_description; }

    // Numbers the print program looks at.
    static constexpr int InvalidCall = 5;          // "Invalid procedure call or argument"
    static constexpr int SubscriptOutOfRange = 9;  // "Subscript out of range"
    static constexpr int PrinterError = 482;       // "Printer error"
    static constexpr int PictureNotFound = 20100;  // the imaging control cannot find the file
    static constexpr int PictureUnreadable = 20101;
    static constexpr int PictureNotSaved = 20102;
    static constexpr int NoPicture = 20103;
    static constexpr int DialogCancelled = 32755;

private:
    int m_number;
    QString m_description;
};
