/*
 * Fills the wrapper edge to edge with one child, which the layout reparents to it.
 */
#include "widgets/debug_tap_activator.h"

#include <QVBoxLayout>

DebugTapActivator::DebugTapActivator(QWidget* child, QWidget* parent) : QWidget(parent), child_(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child_);
}
