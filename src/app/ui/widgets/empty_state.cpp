/*
 * Stacks an icon, a title, a message and an action button in one centred column; equal stretches
 * above and below keep the block in the vertical middle. The constructor creates the four children
 * once and the setters change them in place, so references handed out by the accessors stay valid
 * while the widget lives. Fonts and colours come from restyle(), which is registered with the
 * theme, and a click on the button leaves as actionTriggered().
 */
#include "widgets/empty_state.h"

#include "theme/app_theme.h"
#include "widgets/brand_button.h"

#include <QLabel>
#include <QVBoxLayout>

EmptyState::EmptyState(AppIcon icon, const QString& title, const QString& message, QWidget* parent) : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 32, 24, 32);
    col->setSpacing(10);
    col->addStretch(1);
    icon_ = new AppIconView(icon, 64, QColor(), this);
    col->addWidget(icon_, 0, Qt::AlignHCenter);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    message_ = new QLabel(message, this);
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    message_->setVisible(!message.isEmpty());
    action_ = new BrandButton(BrandButton::Style::gradient, this);
    action_->setFixedButtonHeight(44);
    // Hidden until setAction() gives it a text, so a state without an action shows no blank
    // button.
    action_->hide();
    col->addWidget(title_);
    col->addWidget(message_);
    col->addSpacing(6);
    col->addWidget(action_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    connect(action_, &QAbstractButton::clicked, this, &EmptyState::actionTriggered);
    // Registered last because restyle() dereferences all four children.
    AppTheme::follow(this, [this] { restyle(); });
}

void EmptyState::restyle()
{
    const AppThemeData theme = AppTheme::current();
    QColor glyph = theme.navUnselected;
    // At 60% opacity the glyph is fainter than the message, which uses the same colour at its own
    // opacity.
    glyph.setAlphaF(0.6f);
    icon_->setColor(glyph);
    QFont tf = title_->font();
    tf.setPixelSize(18);
    tf.setBold(true);
    title_->setFont(tf);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, theme.onSurface);
    title_->setPalette(tp);
    QFont mf = message_->font();
    mf.setPixelSize(14);
    message_->setFont(mf);
    QPalette mp = message_->palette();
    mp.setColor(QPalette::WindowText, theme.navUnselected);
    message_->setPalette(mp);
    action_->setGradient({theme.primary, theme.primary.darker(115)});
    action_->setForeground(theme.onPrimary);
}

void EmptyState::setIcon(AppIcon icon)
{
    icon_->setIcon(icon);
}

void EmptyState::setTitle(const QString& title)
{
    title_->setText(title);
}

void EmptyState::setMessage(const QString& message)
{
    message_->setText(message);
    // Visibility follows each new text, so a label hidden for an empty message comes back with the
    // next one.
    message_->setVisible(!message.isEmpty());
}

void EmptyState::setAction(const QString& text)
{
    action_->setText(text);
    action_->setVisible(!text.isEmpty());
}
