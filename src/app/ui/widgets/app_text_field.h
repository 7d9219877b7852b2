#pragma once

#include "widgets/error_line.h"

#include <QLineEdit>
#include <QWidget>

class QLabel;

// A labelled text input with its error line: the label above (at the
// start), the filled field of the theme, and a red line below that shows
// only while an error is set. The label is the field's accessible name.
class AppTextField : public QWidget {
    Q_OBJECT

public:
    explicit AppTextField(const QString& label = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const;
    void setPlaceholder(const QString& text);
    void setText(const QString& text);
    QString text() const;
    void setEchoMode(QLineEdit::EchoMode mode);
    void setMaxLength(int length);

    // Shows `message` under the field and marks the field red; an empty
    // message clears it. The words stay as given in every language.
    void setError(const QString& message);
    // The same for an error in the current language, shown again in each
    // new language while it stands.
    void setError(LocalizedText error);
    void clearError() { setError(LocalizedText()); }
    QString error() const;
    bool hasError() const { return !error().isEmpty(); }

    QLineEdit* lineEdit() const { return edit_; }
    QLabel* labelWidget() const { return label_; }
    QLabel* errorLabel() const { return error_; }

signals:
    void textChanged(const QString& text);
    // Return pressed in the field.
    void submitted();

private:
    void restyle();

    QLabel* label_;
    QLineEdit* edit_;
    ErrorLine* error_;
};
