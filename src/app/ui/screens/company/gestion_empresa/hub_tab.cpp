/*
 * Draws a tab whose icon, text and badge are child widgets in a row, while paintEvent paints what
 * lies beneath them: the selection mark and the focus ring. setColors stores the colours and
 * styles the label from the checked state. Whoever changes that state has to call refresh
 * afterwards, or the label keeps its old weight.
 */
#include "screens/company/gestion_empresa/hub_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

HubTab::HubTab(AppIcon icon, QWidget* parent) : QPushButton(parent)
{
    setCheckable(true);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(6);
    icon_ = new AppIconView(icon, 18, Qt::white, this);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    badge_ = new QLabel(this);
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setMinimumWidth(20);
    badge_->hide();
    for (QWidget* w : {static_cast<QWidget*>(icon_), static_cast<QWidget*>(label_), static_cast<QWidget*>(badge_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_);
    row->addWidget(label_);
    row->addWidget(badge_);
}

// The base setText is not virtual: called through a QPushButton pointer it would set the base
// button's own text, which paintEvent does not draw.
void HubTab::setText(const QString& text)
{
    label_->setText(text);
    setAccessibleName(text);
}

QString HubTab::text() const
{
    return label_->text();
}

void HubTab::setBadge(const QString& text, const QColor& fill)
{
    badge_->setVisible(!text.isEmpty());
    badge_->setText(text);
    badge_->setStyleSheet(QStringLiteral("QLabel{color:white;font-weight:700;font-size:11px;background:%1;"
                                         "border-radius:9px;padding:1px 6px;}")
                              .arg(fill.name()));
}

QString HubTab::badge() const
{
    // isHidden and not isVisible, so that the answer is the same while the window itself is not
    // shown.
    return badge_->isHidden() ? QString() : badge_->text();
}

// The base button would measure its own text, which stays empty here; the row knows the real size.
QSize HubTab::sizeHint() const
{
    return layout()->sizeHint();
}

QSize HubTab::minimumSizeHint() const
{
    return layout()->sizeHint();
}

void HubTab::setColors(const QColor& text, const QColor& selectedFill, bool pill)
{
    text_ = text;
    selectedFill_ = selectedFill;
    pill_ = pill;
    icon_->setColor(text);
    label_->setStyleSheet(QStringLiteral("QLabel{color:%1;font-weight:%2;font-size:14px;}")
                              .arg(text.name(), isChecked() ? QStringLiteral("700") : QStringLiteral("500")));
    update();
}

void HubTab::refresh()
{
    setColors(text_, selectedFill_, pill_);
}

void HubTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isChecked()) {
        if (pill_) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(2, 3, -2, -3), 16, 16);
            p.fillPath(path, selectedFill_);
        } else {
            // An underline 3 px high, inset 8 px at each side: on a tab of 100 by 48 it covers x 8
            // to 92 and y 45 to 48.
            p.fillRect(QRectF(8, height() - 3, width() - 16, 3), selectedFill_);
        }
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(text_, 1.5, Qt::DashLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 14, 14);
    }
}
