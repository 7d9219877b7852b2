#include "widgets/label_direction.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

namespace {

// The logical side the label asked for (Qt::AlignLeading or
// Qt::AlignTrailing) and the alignment set for it, so a later direction
// change knows the label still follows the kit.
const char* const kLogical = "kvLogicalAlignment";
const char* const kApplied = "kvAppliedAlignment";

class LabelDirectionFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Show:
        case QEvent::LayoutDirectionChange:
        // Before each paint too: a screen may set a start alignment on a
        // label that is already shown. Nothing is set when nothing changed.
        case QEvent::Paint:
            if (auto* label = qobject_cast<QLabel*>(watched))
                LabelDirection::apply(label);
            break;
        default:
            break;
        }
        return false;
    }
};

QPointer<LabelDirectionFilter> installed;

}  // namespace

namespace LabelDirection {

void install(QCoreApplication* app)
{
    if (!app || installed)
        return;
    installed = new LabelDirectionFilter(app);
    app->installEventFilter(installed);
}

void apply(QLabel* label)
{
    const Qt::Alignment current = label->alignment();
    const QVariant applied = label->property(kApplied);
    Qt::Alignment logical;
    if (applied.isValid() && applied.toInt() == int(current)) {
        logical = Qt::Alignment(label->property(kLogical).toInt());
    } else {
        const Qt::Alignment horizontal = current & Qt::AlignHorizontal_Mask;
        if (current & Qt::AlignAbsolute || horizontal & (Qt::AlignHCenter | Qt::AlignJustify)) {
            // A side or a centre the screen chose itself.
            label->setProperty(kApplied, QVariant());
            return;
        }
        logical = horizontal & Qt::AlignTrailing ? Qt::AlignTrailing : Qt::AlignLeading;
    }
    const bool rtl = label->layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment side = (logical == Qt::AlignLeading) != rtl ? Qt::AlignLeft : Qt::AlignRight;
    const Qt::Alignment target = (current & Qt::AlignVertical_Mask) | side | Qt::AlignAbsolute;
    label->setProperty(kLogical, int(logical));
    label->setProperty(kApplied, int(target));
    if (target != current)
        label->setAlignment(target);
}

}  // namespace LabelDirection
