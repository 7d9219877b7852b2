/*
 * A centred column of icon, title, text, button and hint is built once and then filled in from
 * outside. The constructor sets only sizes, fonts and alignment, so retranslate and applyTheme
 * must each run before the widget is complete, and both can run again when language or colours
 * change. Clicks on the button are not handled here; the owner connects to it.
 */
#include "screens/workers/gestion_trabajadores/trabajadores_empty_state.h"

#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TrabajadoresEmptyState::TrabajadoresEmptyState(QWidget* parent) : QWidget(parent)
{
    auto* ev = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height and keep the content in the
    // middle.
    ev->addStretch(1);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("emptyIcon"));
    icon_->setFixedSize(80, 80);
    icon_->setAlignment(Qt::AlignCenter);
    ev->addWidget(icon_, 0, Qt::AlignHCenter);
    title_ = new QLabel(this);
    QFont et = title_->font();
    et.setPixelSize(20);
    et.setWeight(QFont::ExtraBold);
    title_->setFont(et);
    title_->setAlignment(Qt::AlignCenter);
    ev->addWidget(title_);
    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    ev->addWidget(text_);
    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("emptyAddButton"));
    add_->setMinimumHeight(44);
    add_->setCursor(Qt::PointingHandCursor);
    ev->addWidget(add_, 0, Qt::AlignHCenter);
    hint_ = new QLabel(this);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    ev->addWidget(hint_);
    ev->addStretch(1);
}

void TrabajadoresEmptyState::setPuedeCrear(bool puede)
{
    // Exactly one of the two is shown, and the layout gives no room to the hidden one.
    add_->setVisible(puede);
    hint_->setVisible(!puede);
}

void TrabajadoresEmptyState::retranslate(const QString& lang)
{
    title_->setText(AppTexts::sinTrabajadores(lang));
    text_->setText(AppTexts::anadirPrimeroTrabajador(lang));
    add_->setText(AppTexts::anadirTrabajador(lang));
    // Set even while hidden, so a later change of permission needs no new translation.
    hint_->setText(AppTexts::supervisorPuedeEditarSinEliminar(lang));
}

void TrabajadoresEmptyState::applyTheme(const AppSkinPalette& p, const QColor& empresa, const QColor& secundario,
                                        qreal dpr)
{
    // Fill and text colour come as a pair; the button's icon below uses the same text colour, so
    // the three stay in step.
    const AppTheme::ReadableFill relleno = AppTheme::readableFill(empresa);
    add_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; "
                                       "padding: 8px 16px; font-weight: 600; }")
                            .arg(relleno.fill.name(), relleno.text.name()));
    icon_->setPixmap(AppIcons::pixmap(AppIcon::people, 40, Qt::white, dpr));
    // The gradient fades to the same colour at alpha 153, or 60%: #6D39D9 ends as #996d39d9.
    icon_->setStyleSheet(
        QStringLiteral("border-radius: 20px; background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 %1, stop:1 %2);")
            .arg(empresa.name(), QColor(empresa.red(), empresa.green(), empresa.blue(), 153).name(QColor::HexArgb)));
    add_->setIcon(AppIcons::icon(AppIcon::add, 18, relleno.text));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(p.textPrimary.name()));
    text_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(secundario.name()));
}
