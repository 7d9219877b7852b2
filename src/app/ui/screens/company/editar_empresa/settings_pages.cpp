/*
 * Holds the four states of the settings screen as pages of a stack, one visible at a time. The
 * constructor makes the first three, addPages() puts them in the stack with the form, and only
 * then can showPage() switch between them.
 */
#include "screens/company/editar_empresa/settings_pages.h"

#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/empty_state.h"
#include "widgets/progress_spinner.h"

#include <QVBoxLayout>

SettingsPages::SettingsPages(QWidget* parent) : QStackedWidget(parent)
{
    lock_ = new EmptyState(AppIcon::shieldExclamation, QString(), QString(), this);
    lock_->setObjectName(QStringLiteral("lockPage"));
    failed_ = new EmptyState(AppIcon::warning, QString(), QString(), this);
    failed_->setObjectName(QStringLiteral("loadFailed"));
    auto* loading = new QWidget(this);
    auto* ll = new QVBoxLayout(loading);
    ll->addStretch(1);
    ll->addWidget(new ProgressSpinner(loading, QColor::fromRgba(0xFF6D39D9), 36, 3), 0, Qt::AlignCenter);
    ll->addStretch(1);
    loading_ = loading;
}

void SettingsPages::addPages(QWidget* form)
{
    form_ = form;
    addWidget(lock_);
    addWidget(failed_);
    addWidget(loading_);
    addWidget(form_);
}

// The page number follows this array, not the order in addPages(), where failed comes before
// loading: 1 is the spinner here but the failed page in the stack. So it can't be passed to
// setCurrentIndex(). It must be 0 to 3, as the array is indexed directly.
void SettingsPages::showPage(int page)
{
    QWidget* const pages[] = {lock_, loading_, failed_, form_};
    setCurrentWidget(pages[page]);
}

void SettingsPages::retranslate(const QString& lang)
{
    lock_->setTitle(AppTexts::configuracionCriticaReservada(lang));
    lock_->setMessage(AppTexts::supervisorRevisaSinModificar(lang));
    failed_->setTitle(AppTexts::error(lang));
    failed_->setAction(AppTexts::reintentar(lang));
}
