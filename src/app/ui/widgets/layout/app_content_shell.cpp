#include "widgets/layout/app_content_shell.h"

#include "responsive/responsive_builder.h"

#include <QEvent>

#include <cmath>

AppContentShell::AppContentShell(QWidget* child, std::optional<double> maxWidth, QMargins padding, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth), padding_(padding)
{
    child_->setParent(this);
    child_->show();
    // A scroll area asks the policy, not hasHeightForWidth(), whether to
    // size its widget by width.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect AppContentShell::childGeometryFor(QSize size) const
{
    const QRect inset = QRect(QPoint(0, 0), size).marginsRemoved(padding_);
    const double width = contentShellWidth(inset.width(), responsiveInfoFor(this), maxWidth_.value_or(0));
    const int w = static_cast<int>(std::floor(width));
    return {inset.left() + (inset.width() - w) / 2, inset.top(), w, inset.height()};
}

QSize AppContentShell::sizeHint() const
{
    const QSize inner = child_ ? child_->sizeHint() : QSize();
    return inner.grownBy(padding_);
}

QSize AppContentShell::minimumSizeHint() const
{
    const QSize inner = child_ ? child_->minimumSizeHint() : QSize();
    return inner.grownBy(padding_);
}

bool AppContentShell::hasHeightForWidth() const
{
    return child_ && child_->hasHeightForWidth();
}

int AppContentShell::heightForWidth(int width) const
{
    if (!child_)
        return -1;
    const int inner = child_->heightForWidth(childGeometryFor(QSize(width, 0)).width());
    return inner < 0 ? -1 : inner + padding_.top() + padding_.bottom();
}

bool AppContentShell::event(QEvent* event)
{
    // The child's hints changed (rows added, texts longer). Without a layout
    // of its own the shell passes that on itself, so a scroll area around it
    // grows the page instead of squeezing the child into the old height.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (child_)
            child_->setGeometry(childGeometryFor(size()));
    }
    return QWidget::event(event);
}

void AppContentShell::resizeEvent(QResizeEvent* event)
{
    if (child_)
        child_->setGeometry(childGeometryFor(size()));
    QWidget::resizeEvent(event);
}
