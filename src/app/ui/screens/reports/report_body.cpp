/*
 * Stacks the three states of the monthly report and keeps its action buttons fitted to the width.
 * The constructor builds the pages and the content column; afterwards both a change of language
 * and a resize of the content end in ajustarAcciones, which lets ReportActions choose between a
 * row and a column.
 */
#include "screens/reports/report_body.h"

#include "appearance/app_skin_palette.h"
#include "screens/reports/report_actions.h"
#include "screens/reports/report_figures.h"
#include "screens/reports/report_period_picker.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"
#include "widgets/progress_spinner.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

ReportBody::ReportBody(QWidget* parent) : QStackedWidget(parent)
{
    auto* loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressSpinner(loading, BrandColors::violet, 32, 3), 0, Qt::AlignCenter);
    // Pages are shown by index, so they must be added in the order of Pagina: loading 0, empty 1,
    // content 2.
    addWidget(loading);
    empty_ = new EmptyState(AppIcon::reportChart, QString(), QString(), this);
    addWidget(empty_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(16, 8, 16, 16);
    // The action row follows the width the content really gets (the scroll
    // area settles it after the window).
    content_->installEventFilter(this);
    contentLayout_->setSpacing(12);

    selector_ = new ReportPeriodPicker(content_);
    contentLayout_->addLayout(selector_->layout());
    acciones_ = new ReportActions(content_);
    contentLayout_->addLayout(acciones_->layout());
    figuras_ = new ReportFigures(content_);
    contentLayout_->addWidget(figuras_);
    contentLayout_->addStretch(1);
    scroll->setWidget(content_);
    addWidget(scroll);
}

// Only the width inside the margins counts: 400 px of content leaves 400 - 16 - 16 = 368.
void ReportBody::ajustarAcciones()
{
    acciones_->ajustar(content_->width() - contentLayout_->contentsMargins().left()
                       - contentLayout_->contentsMargins().right());
}

void ReportBody::ponerTextos(const QString& lang)
{
    empty_->setTitle(AppTexts::sinRegistros(lang));
    empty_->setMessage(AppTexts::seleccionaOtroMes(lang));
    empty_->setAction(AppTexts::verMesAnteriorBoton(lang));
    selector_->ponerTextos(lang);
    acciones_->ponerTextos(lang);
    // New labels can be wider or narrower, and no resize need follow, so the fit is measured again
    // here.
    ajustarAcciones();
}

bool ReportBody::eventFilter(QObject* watched, QEvent* event)
{
    // The filter is installed before the buttons are created, so a resize in between would find
    // acciones_ still null.
    if (watched == content_ && event->type() == QEvent::Resize && acciones_)
        ajustarAcciones();
    return QStackedWidget::eventFilter(watched, event);
}
