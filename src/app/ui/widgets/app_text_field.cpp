/*
 * Builds a text input from a label, a line edit and an error line stacked in one column, and
 * forwards most calls to these children, which hold the state. Setting an error goes to the error
 * line; its errorShown signal comes back here to update the accessible description and the border.
 * The same restyle runs when the theme calls for it.
 */
#include "widgets/app_text_field.h"

#include "theme/app_theme.h"

#include <QLabel>
#include <QVBoxLayout>

// Creates the three children before it connects anything or follows the theme, since restyle reads
// all of them. Focus given to the widget goes to edit_.
AppTextField::AppTextField(const QString& label, QWidget* parent) : QWidget(parent)
{
    // A field is as tall as its parts; extra room goes elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    edit_ = new QLineEdit(this);
    label_->setBuddy(edit_);
    error_ = new ErrorLine(this);
    error_->setObjectName(QStringLiteral("fieldError"));
    error_->setTextFormat(Qt::PlainText);
    col->addWidget(label_);
    col->addWidget(edit_);
    col->addWidget(error_);
    setFocusProxy(edit_);
    setLabel(label);
    // Also fires when setText changes the content, not only on typing.
    connect(edit_, &QLineEdit::textChanged, this, &AppTextField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &AppTextField::submitted);
    connect(error_, &ErrorLine::errorShown, this, [this](const QString& text) {
        edit_->setAccessibleDescription(text);
        restyle();
    });
    AppTheme::follow(this, [this] { restyle(); });
}

// Takes the current theme afresh on each call. The border depends on hasError, so this has to run
// after the error's text has changed; an empty style sheet drops the red border again.
void AppTextField::restyle()
{
    const AppThemeData theme = AppTheme::current();
    QFont lf = label_->font();
    lf.setPixelSize(13);
    lf.setWeight(QFont::DemiBold);
    label_->setFont(lf);
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, theme.inputLabel);
    label_->setPalette(lp);
    QFont ef = error_->font();
    ef.setPixelSize(12);
    error_->setFont(ef);
    QPalette ep = error_->palette();
    ep.setColor(QPalette::WindowText, theme.error);
    error_->setPalette(ep);
    // Only the border changes with an error; the rest is the theme's field.
    edit_->setStyleSheet(hasError() ? QStringLiteral("QLineEdit { border: 1.5px solid %1; }").arg(AppTheme::css(theme.error))
                                    : QString());
}

// An empty label hides its row, which frees the space in the column, and also empties the
// accessible name.
void AppTextField::setLabel(const QString& label)
{
    label_->setText(label);
    label_->setVisible(!label.isEmpty());
    edit_->setAccessibleName(label);
}

QString AppTextField::label() const
{
    return label_->text();
}

void AppTextField::setPlaceholder(const QString& text)
{
    edit_->setPlaceholderText(text);
}

void AppTextField::setText(const QString& text)
{
    edit_->setText(text);
}

QString AppTextField::text() const
{
    return edit_->text();
}

void AppTextField::setEchoMode(QLineEdit::EchoMode mode)
{
    edit_->setEchoMode(mode);
}

// QLineEdit cuts text that is already longer than the new limit.
void AppTextField::setMaxLength(int length)
{
    edit_->setMaxLength(length);
}

void AppTextField::setError(const QString& message)
{
    error_->setFixedError(message);
}

void AppTextField::setError(LocalizedText error)
{
    error_->setError(std::move(error));
}

// The shown text is itself the error state: hasError only asks whether it is empty.
QString AppTextField::error() const
{
    return error_->text();
}
