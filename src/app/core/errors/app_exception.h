#pragma once

#include <QString>

#include <stdexcept>

// A failure a service reports to the screens: a sentence for the user (in
// Spanish, as the services word them) and, for store failures, the store's
// error code ("not-found", "permission-denied", ...). Screens that show it
// print "Exception: " followed by the sentence.
class AppException : public std::runtime_error {
public:
    explicit AppException(QString message, QString code = {});

    const QString& message() const { return message_; }
    const QString& code() const { return code_; }

    // "Exception: " + message, as a screen shows it.
    QString displayText() const;

private:
    QString message_;
    QString code_;
};

// A stored value of the wrong kind met while reading a document.
class TypeError : public std::runtime_error {
public:
    explicit TypeError(const QString& message);
};

// Text that should hold a date, a colour or another formatted value and does not.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message);
};
