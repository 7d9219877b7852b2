/*
 * Lays out an icon beside a title and a text, and paints the rounded box behind them. The child
 * widgets draw the content, while fill and border are kept here for paintEvent, so setColors has
 * to serve both.
 */
#include "widgets/notice_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

NoticeBox::NoticeBox(AppIcon icon, QWidget* parent) : QFrame(parent), icon_(icon)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    iconView_ = new AppIconView(icon, 20, Qt::gray, this);
    row->addWidget(iconView_, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("noticeTitle"));
    // Markup in the string is shown as typed instead of being rendered.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont tf = title_->font();
    tf.setWeight(QFont::Bold);
    title_->setFont(tf);
    // Hidden until setTitle gets some text, so an untitled box has no empty line or gap above the
    // text.
    title_->hide();
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    col->addWidget(title_);
    col->addWidget(text_);
    row->addLayout(col, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void NoticeBox::setIcon(AppIcon icon)
{
    icon_ = icon;
    iconView_->setIcon(icon);
}

void NoticeBox::setTitle(const QString& title)
{
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

void NoticeBox::setText(const QString& text)
{
    text_->setText(text);
}

void NoticeBox::setColors(const QColor& fill, const QColor& border, const QColor& icon, const QColor& text)
{
    fill_ = fill;
    border_ = border;
    iconView_->setColor(icon);
    // The name with alpha (#AARRGGBB) keeps a translucent text colour; the plain form would drop
    // the alpha. Only colours are set, so the labels keep their font weights.
    const QString css = QStringLiteral("color: %1; background: transparent;").arg(text.name(QColor::HexArgb));
    title_->setStyleSheet(css);
    text_->setStyleSheet(css);
    update();
}

QColor NoticeBox::iconColor() const
{
    return iconView_->color();
}

void NoticeBox::setTextWeight(QFont::Weight weight)
{
    QFont f = text_->font();
    f.setWeight(weight);
    text_->setFont(f);
}

void NoticeBox::setIconSize(int size)
{
    iconView_->setFixedSize(size, size);
}

void NoticeBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An invalid colour means no outline, and likewise no fill below.
    p.setPen(border_.isValid() ? QPen(border_, 1) : QPen(Qt::NoPen));
    p.setBrush(fill_.isValid() ? fill_ : QColor(Qt::transparent));
    // The half-pixel inset puts the 1-pixel line on pixel centres, so it stays sharp and is not
    // cut at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}
