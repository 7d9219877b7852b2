#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

// A sentence a person reads, in the language asked for: a text of the
// catalogue with its arguments bound (see catalogueText). An empty one
// means there is nothing to say.
using UserText = std::function<QString(const QString& lang)>;

// A catalogue text bound to its arguments, read later in any language:
// catalogueText(&AppTexts::radioMaximoKm, 500).
template <typename... Params, typename... Args>
UserText catalogueText(QString (*key)(const QString&, Params...), Args... args)
{
    return [key, args...](const QString& lang) { return key(lang, args...); };
}

// A failure a service reports to the screens: what happened and what to do,
// as a catalogue text the screen reads in the user's language; for store
// failures, the store's error code ("not-found", "permission-denied", ...);
// and what only the log needs (a preference key, a file system's own
// message), which no screen shows.
class AppException : public std::runtime_error {
public:
    explicit AppException(UserText text, QString code = {}, QString detail = {});

    // The sentence in `lang`.
    QString text(const QString& lang) const;
    const UserText& userText() const
    {
        return text_;
    }
    // The Spanish sentence, as the services word it: for the log.
    const QString& message() const
    {
        return message_;
    }
    const QString& code() const
    {
        return code_;
    }
    const QString& detail() const
    {
        return detail_;
    }

private:
    UserText text_;
    QString message_;
    QString code_;
    QString detail_;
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
