/*
 * Builds a sheet with one tappable row per candidate and closes the route with the id of the row
 * tapped. The rows are made in the constructor from the list passed in, so the sheet shows the
 * candidates as they were when it opened. The screen waiting on the route gets the id as its
 * result and makes the selection itself.
 */
#include "screens/company/gestion_admins/promotion_picker_sheet.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/sheet_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PromotionPickerSheet::PromotionPickerSheet(const QList<PromotionWorker>& candidates, const AppSkinPalette& p, bool dark)
{
    setObjectName(QStringLiteral("PromotionPickerSheet"));
    const QString lang = AppearanceScope::current().languageCode();
    const QColor primary = dark ? QColor(Qt::white) : QColor(0xFF111827);
    const QColor secondary = dark ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(p.surface, 24, true, p.border);
    outer->addWidget(panel);
    auto* col = panel->contentLayout();
    auto* title = new QLabel(AppTexts::seleccionaUnTrabajador(lang));
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;color:%1;").arg(primary.name()));
    col->addWidget(title);
    auto* hint = new QLabel(AppTexts::selectorSupervisorTrabajadoresHint(lang));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("font-size:13px;color:%1;").arg(secondary.name()));
    col->addWidget(hint);
    for (const PromotionWorker& w : candidates) {
        auto* row = new SettingsRow(p.tintFill);
        // The id in the object name lets one row be found by its worker.
        row->setObjectName(QStringLiteral("candidate_") + w.id);
        row->setAccessibleName(w.nombre);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 8, 10, 8);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(w.nombre.isEmpty() ? AppTexts::sinNombre(lang) : w.nombre);
        // Stored text, so markup in a name is shown and not interpreted.
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(QStringLiteral("font-weight:600;color:%1;").arg(primary.name()));
        texts->addWidget(name);
        if (!w.uid.isEmpty()) {
            auto* uid = new QLabel(w.uid);
            uid->setTextFormat(Qt::PlainText);
            uid->setStyleSheet(QStringLiteral("font-size:12px;color:%1;").arg(secondary.name()));
            texts->addWidget(uid);
        }
        line->addLayout(texts, 1);
        line->addWidget(new AppIconView(AppIcon::chevronRight, 16, secondary, row));
        // Copied for the lambda, as w refers into the caller's list, which need not outlive the
        // construction of the sheet.
        const QString id = w.id;
        connect(row, &SettingsRow::clicked, this, [this, id] { closeRoute(this, id); });
        col->addWidget(row);
    }
}
