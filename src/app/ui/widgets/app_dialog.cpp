#include "widgets/app_dialog.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AppDialog::AppDialog(const QString& title, const QString& message, const QList<Action>& actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AppDialog"));
    const auto palette = AppearanceScope::current().palette();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(24, 22, 24, 18);
    layout_->setSpacing(12);

    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(palette.textPrimary)));
    layout_->addWidget(title_);

    message_ = new QLabel(message, this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setVisible(!message.isEmpty());
    QFont messageFont = message_->font();
    messageFont.setPixelSize(14);
    message_->setFont(messageFont);
    QColor muted = palette.textPrimary;
    muted.setAlphaF(0.72f);
    message_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(muted)));
    layout_->addWidget(message_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    QPointer<AppDialog> self(this);
    for (const Action& action : actions) {
        auto* button = new QPushButton(action.text, this);
        button->setCursor(Qt::PointingHandCursor);
        const QColor fill = action.fill;
        if (fill.isValid()) {
            button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px;"
                                                 " padding: 10px 18px; font-size: 14px; font-weight: 600; }")
                                      .arg(AppTheme::css(fill)));
        } else {
            button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border-radius: 12px;"
                                                 " padding: 10px 14px; font-size: 14px; font-weight: 600; }"
                                                 "QPushButton:hover { background: %2; }")
                                      .arg(AppTheme::css(palette.accentStrong), AppTheme::css(palette.accentSoft)));
        }
        const QVariant value = action.value;
        connect(button, &QPushButton::clicked, this, [self, value] {
            if (self)
                closeRoute(self, value);
        });
        buttons_ << button;
        row->addWidget(button);
    }
    layout_->addSpacing(4);
    layout_->addLayout(row);
}

void AppDialog::setBody(QWidget* body)
{
    layout_->insertWidget(2, body);
}

void AppDialog::paintCard(QPainter& p, const QRectF& rect)
{
    const auto palette = AppearanceScope::current().palette();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette.border, 1));
    p.setBrush(palette.surface);
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.restore();
}

void AppDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCard(p, QRectF(rect()));
}

QCoro::Task<QVariant> AppDialog::show(QWidget* context, const QString& title, const QString& message,
                                      const QList<Action>& actions, bool dismissible)
{
    auto* navigator = Navigator::of(context);
    if (!navigator)
        co_return QVariant();
    DialogOptions options;
    options.dismissible = dismissible;
    options.maxWidth = 460;
    co_return co_await navigator->showDialog(new AppDialog(title, message, actions), options);
}
