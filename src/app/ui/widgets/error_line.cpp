/*
 * Stores an error as a function from language code to words; setError(), setFixedError(),
 * clearError() and a language change all end in render(), which turns it into the visible text.
 */
#include "widgets/error_line.h"

#include "providers/appearance_scope.h"

ErrorLine::ErrorLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    hide();
    connect(&AppearanceScope::current(), &AppearanceScope::languageChanged, this, &ErrorLine::render);
}

void ErrorLine::setError(LocalizedText error)
{
    error_ = std::move(error);
    render();
}

void ErrorLine::setFixedError(const QString& text)
{
    setError([text](const QString&) { return text; });
}

void ErrorLine::clearError()
{
    setError({});
}

void ErrorLine::render()
{
    const QString words = error_ ? error_(AppearanceScope::current().languageCode()) : QString();
    // An error without words is dropped, so hasError() agrees with the hidden line.
    if (words.isEmpty())
        error_ = {};
    setText(words);
    setVisible(!words.isEmpty());
    emit errorShown(words);
}
