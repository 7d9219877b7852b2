/*
 * Shows two counts, companies and workers, as equal blocks with a divider between them. One lambda
 * builds both blocks and hands their labels back to the members, which setValores, retranslate and
 * applyTheme then fill. The screen calls setCompact from its own layout pass to stack the blocks
 * or set them side by side.
 */
#include "screens/profile/super_admin_profile/super_admin_stats_card.h"

#include "screens/profile/super_admin_profile/super_admin_profile_parts.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"

#include <QBoxLayout>
#include <QLabel>

SuperAdminStatsCard::SuperAdminStatsCard(const QColor& accent, QWidget* parent) : AppCard(parent)
{
    super_admin_profile::shapeCard(this);
    setObjectName(QStringLiteral("statsCard"));
    row_ = new QBoxLayout(QBoxLayout::LeftToRight);
    row_->setSpacing(14);
    contentLayout()->addLayout(row_);
    // The labels come back through the pointer references, so each call must name the members of
    // its own block. The box becomes the parent of all it holds.
    const auto block = [&](AppIcon icon, const QColor& color, QLabel*& value, QLabel*& caption, const char* name) {
        auto* box = new QWidget(this);
        box->setObjectName(QLatin1String(name));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(new AppIconView(icon, 24, color, box), 0, Qt::AlignHCenter);
        value = super_admin_profile::text(box, 24, QFont::ExtraBold);
        value->setObjectName(QStringLiteral("value"));
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
        caption = super_admin_profile::text(box, 12, QFont::Normal);
        caption->setAlignment(Qt::AlignCenter);
        v->addWidget(value);
        v->addWidget(caption);
        return box;
    };
    row_->addWidget(block(AppIcon::building, accent, empresasValue_, empresasCaption_, "statEmpresas"), 1);
    // Has no size until setCompact gives it one, and no stretch, so the two blocks share the
    // remaining room equally.
    divider_ = new QWidget(this);
    row_->addWidget(divider_);
    row_->addWidget(block(AppIcon::people, QColor::fromRgba(0xFF22C55E), trabajadoresValue_, trabajadoresCaption_,
                          "statTrabajadores"),
                    1);
}

void SuperAdminStatsCard::setValores(int empresas, int trabajadores)
{
    empresasValue_->setText(QString::number(empresas));
    trabajadoresValue_->setText(QString::number(trabajadores));
}

void SuperAdminStatsCard::setCompact(bool compact)
{
    // Turns the existing layout around, so no widget is rebuilt when the width changes.
    row_->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (compact) {
        // Minimum and maximum are both set because setFixedSize(1, 50) pins both. Without
        // releasing the width, a divider coming from the side-by-side form would stay 1 px wide
        // instead of running across the card.
        divider_->setMinimumSize(0, 1);
        divider_->setMaximumSize(QWIDGETSIZE_MAX, 1);
    } else {
        divider_->setFixedSize(1, 50);
    }
}

void SuperAdminStatsCard::retranslate(const QString& lang)
{
    empresasCaption_->setText(AppTexts::empresas(lang));
    trabajadoresCaption_->setText(AppTexts::trabajadores(lang));
}

void SuperAdminStatsCard::applyTheme(const AppSkinPalette& p, const QColor& secondary)
{
    for (QLabel* l : {empresasCaption_, trabajadoresCaption_})
        l->setStyleSheet(QStringLiteral("color:%1;").arg(secondary.name()));
    // Replaces the accent given to the constructor, so the companies' figure follows the skin. The
    // workers' figure keeps its green.
    empresasValue_->setStyleSheet(QStringLiteral("color:%1;").arg(p.accentStrong.name()));
    divider_->setStyleSheet(QStringLiteral("background:%1;").arg(p.divider.name(QColor::HexArgb)));
}
