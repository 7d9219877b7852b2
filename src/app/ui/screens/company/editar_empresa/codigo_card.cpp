/*
 * Builds the access code card and keeps its preview in step with the field. The constructor only
 * lays out empty widgets; retranslate() fills the fixed texts, refresh() the preview and
 * applyTheme() the colours. The card connects no signal of the field itself, so whoever owns it
 * calls refresh() when the text changes, and also after retranslate(), which leaves the preview
 * untouched.
 */
#include "screens/company/editar_empresa/codigo_card.h"

#include "screens/company/editar_empresa/empresa_form_kit.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using empresa_form::css;
using empresa_form::editLabel;

CodigoCard::CodigoCard(QWidget* parent) : AppCard(parent)
{
    setRadius(16);
    setPadding(18);
    contentLayout()->setSpacing(12);
    setObjectName(QStringLiteral("codigoCard"));
    // A header as the zone's: a badge, the title and what it is for.
    auto* codeHead = new QHBoxLayout();
    codeHead->setSpacing(12);
    badge_ = new AppIconView(AppIcon::key, 42, Qt::gray, this);
    codeHead->addWidget(badge_, 0, Qt::AlignTop);
    auto* codeTexts = new QVBoxLayout();
    codeTexts->setSpacing(2);
    title_ = editLabel(this);
    info_ = editLabel(this);
    codeTexts->addWidget(title_);
    codeTexts->addWidget(info_);
    codeHead->addLayout(codeTexts, 1);
    contentLayout()->addLayout(codeHead);
    previewBox_ = new QWidget(this);
    // applyTheme() selects the box by this name, so the frame stays off the labels inside; change
    // both together.
    previewBox_->setObjectName(QStringLiteral("codigoPreviewBox"));
    auto* pb = new QVBoxLayout(previewBox_);
    previewLabel_ = editLabel(previewBox_);
    preview_ = editLabel(previewBox_, QStringLiteral("codigoPreview"));
    pb->addWidget(previewLabel_);
    pb->addWidget(preview_);
    contentLayout()->addWidget(previewBox_);
    field_ = new AppTextField();
    field_->setObjectName(QStringLiteral("codigoField"));
    contentLayout()->addWidget(field_);
    descripcion_ = editLabel(this);
    descripcion_->setObjectName(QStringLiteral("codigoDescripcion"));
    contentLayout()->addWidget(descripcion_);
}

// An empty field shows the "not configured" text in the given language. The text is not trimmed,
// so a single space counts as typed and is shown as it is.
void CodigoCard::refresh(const QString& lang)
{
    const QString typed = field_->text();
    preview_->setText(typed.isEmpty() ? AppTexts::sinConfigurar(lang) : typed);
}

void CodigoCard::retranslate(const QString& lang)
{
    title_->setText(AppTexts::codigoDeAcceso(lang));
    info_->setText(AppTexts::codigoInfo(lang));
    previewLabel_->setText(AppTexts::codigo(lang));
    field_->setLabel(AppTexts::codigo(lang));
    descripcion_->setText(QStringLiteral("ⓘ ") + AppTexts::codigoDescripcion(lang));
}

// Styles every label and the preview box; the badge and the field are not touched here.
void CodigoCard::applyTheme(const QColor& text, const QColor& muted, const QColor& accentContainer,
                            const QColor& border, bool dark)
{
    info_->setStyleSheet(css(muted, 13, 400));
    previewLabel_->setStyleSheet(css(muted, 13, 400));
    title_->setStyleSheet(css(text, 15, 700));
    previewBox_->setStyleSheet(
        QStringLiteral("QWidget#codigoPreviewBox{background:%1;border:1px solid %2;border-radius:14px;}")
            .arg(accentContainer.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    preview_->setStyleSheet(
        QStringLiteral("QLabel{color:%1;font-size:26px;font-weight:800;letter-spacing:1.8px;background:transparent;}")
            .arg(text.name()));
    // The tintBox() text lands directly before "color:", so it has to consist of complete
    // declarations. darker() with a factor under 100 lightens: 70 turns a brightness of 140 into
    // 200 for the dark theme, while 120 turns 180 into 150 for the light one.
    descripcion_->setStyleSheet(
        QStringLiteral("QLabel{%1color:%2;font-size:13px;padding:10px;}")
            .arg(empresa_form::tintBox(empresa_form::kBlue, 10), empresa_form::kBlue.darker(dark ? 70 : 120).name()));
}
