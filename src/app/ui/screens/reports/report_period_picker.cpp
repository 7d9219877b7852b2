/*
 * Builds the row of two buttons around the period's name and turns clicks into paso. It holds no
 * period itself, so the name changes only when setPeriodo is called.
 */
#include "screens/reports/report_period_picker.h"

#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"

#include <QHBoxLayout>
#include <QLabel>

ReportPeriodPicker::ReportPeriodPicker(QWidget* content)
    : QObject(content)
{
    // Created without a parent; the layout it is added to takes ownership.
    row_ = new QHBoxLayout;
    // Kit chevrons mirror in right to left, so "back" always points to the past.
    prev_ = new AppIconButton(AppIcon::chevronLeft, QString(), content);
    // Both buttons start with an empty label, so ponerTextos has to run once at the start and
    // again when the language changes.
    next_ = new AppIconButton(AppIcon::chevronRight, QString(), content);
    prev_->setObjectName(QStringLiteral("periodoAnterior"));
    next_->setObjectName(QStringLiteral("periodoSiguiente"));
    label_ = new QLabel(content);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    row_->addWidget(prev_);
    // The stretch of 1 gives the name the spare width and keeps the buttons at the two ends.
    row_->addWidget(label_, 1);
    row_->addWidget(next_);
    connect(prev_, &AppIconButton::clicked, this, [this] { emit paso(-1); });
    connect(next_, &AppIconButton::clicked, this, [this] { emit paso(1); });
}

void ReportPeriodPicker::setPeriodo(const QString& nombre)
{
    label_->setText(nombre);
}

void ReportPeriodPicker::ponerTextos(const QString& lang)
{
    prev_->setLabel(AppTexts::anterior(lang));
    next_->setLabel(AppTexts::siguiente(lang));
}
