#include "screens/reports/report_actions.h"

#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/progress_spinner.h"

#include <QBoxLayout>
#include <QHBoxLayout>

#include <algorithm>
#include <optional>

ReportActions::ReportActions(QWidget* content)
    : QObject(content)
{
    row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    pdf_ = new BrandButton(BrandButton::Style::gradient, content);
    email_ = new BrandButton(BrandButton::Style::gradient, content);
    pdf_->setIconGlyph(AppIcon::documentArrow);
    email_->setIconGlyph(AppIcon::envelope);
    for (auto* b : {pdf_, email_}) {
        b->setFixedButtonHeight(50);
        b->setHoverLift(true);
        b->setGlyphSize(20);
        row_->addWidget(b, 1);
    }
}

void ReportActions::setGenerandoPdf(bool busy, const QString& lang)
{
    generandoPdf_ = busy;
    setBusy(pdf_, busy, lang);
}

void ReportActions::setEnviandoEmail(bool busy, const QString& lang)
{
    enviandoEmail_ = busy;
    setBusy(email_, busy, lang);
}

void ReportActions::setBusy(BrandButton* button, bool busy, const QString& lang)
{
    // A small spinner takes the label's place; the busy flag makes taps do
    // nothing meanwhile.
    auto* spinner = button->findChild<ProgressSpinner*>();
    if (busy && !spinner) {
        spinner = new ProgressSpinner(button, button->foreground(), 20, 2);
        auto* l = new QHBoxLayout(button);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(spinner, 0, Qt::AlignCenter);
    }
    if (spinner)
        spinner->setVisible(busy);
    ponerTextos(lang);
}

void ReportActions::ponerTextos(const QString& lang)
{
    pdf_->setText(generandoPdf_ ? QString() : AppTexts::descargaPDF(lang));
    email_->setText(enviandoEmail_ ? QString() : AppTexts::enviarEmail(lang));
    pdf_->setIconGlyph(generandoPdf_ ? std::nullopt : std::optional(AppIcon::documentArrow));
    email_->setIconGlyph(enviandoEmail_ ? std::nullopt : std::optional(AppIcon::envelope));
}

void ReportActions::ponerAspecto(const QColor& empresa, const QColor& mail)
{
    // A light company colour (or skin highlight) takes dark text, a mid one
    // is deepened until white reads on it.
    const AppTheme::ReadableFill pdfFill = AppTheme::readableFill(empresa);
    const AppTheme::ReadableFill mailFill = AppTheme::readableFill(mail);
    pdf_->setGradient({pdfFill.fill, pdfFill.fill});
    pdf_->setForeground(pdfFill.text);
    email_->setGradient({mailFill.fill, mailFill.fill});
    email_->setForeground(mailFill.text);
    // The label's colour edges the fill and tints it under the pointer.
    for (auto* b : {pdf_, email_}) {
        QColor edge = b->foreground(), hover = b->foreground();
        edge.setAlphaF(0.22f);
        hover.setAlphaF(0.12f);
        b->setBorderColor(edge);
        b->setHoverColor(hover);
    }
}

void ReportActions::ajustar(int disponible)
{
    // Side by side while both labels fit whole, else one under the other
    // (a narrow window, a long translation). The two share the row equally:
    // the wider label decides.
    const int necesario = 2 * std::max(pdf_->sizeHint().width(), email_->sizeHint().width()) + row_->spacing();
    const auto direccion = disponible > 0 && necesario > disponible ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (row_->direction() != direccion)
        row_->setDirection(direccion);
}
