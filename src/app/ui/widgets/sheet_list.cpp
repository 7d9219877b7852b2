/*
 * Builds a frameless, vertically scrolling area around a plain widget and hands that widget's
 * layout back for the caller to fill with rows.
 */
#include "widgets/sheet_list.h"

#include <QScrollArea>
#include <QVBoxLayout>

QScrollArea* createSheetList(QWidget* parent, int spacing, QVBoxLayout** rows)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below takes ownership of it. `rows` is written
    // unconditionally, so it must not be null.
    auto* list = new QWidget;
    *rows = new QVBoxLayout(list);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(spacing);
    scroll->setWidget(list);
    return scroll;
}
