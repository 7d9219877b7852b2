#pragma once

#include <QLabel>

#include <functional>

// A text kept by what it says rather than by its words: given a language
// code, it gives the words in that language.
using LocalizedText = std::function<QString(const QString& lang)>;

// The error line of a form. It keeps the error itself, not its words, and
// shows it again in the new language after a language change; hidden while
// there is no error. The screen styles it as any label.
class ErrorLine : public QLabel {
    Q_OBJECT

public:
    explicit ErrorLine(QWidget* parent = nullptr);

    // Shows `error` in the current language; an empty text hides the line.
    void setError(LocalizedText error);
    // Words that are the same in every language (a service's own sentence).
    void setFixedError(const QString& text);
    void clearError();
    bool hasError() const { return static_cast<bool>(error_); }

signals:
    // The shown words changed: a new error, none, or another language.
    void errorShown(const QString& text);

private:
    void render();

    LocalizedText error_;
};
