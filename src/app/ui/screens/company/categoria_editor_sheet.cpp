/*
 * Lets the user create or edit a category by its name and colour, with a live preview. The
 * constructor fills the form from an optional map and stores the starting values; from then on a
 * change of name or colour runs refresh(), which restyles the presets, the preview and the save
 * button. Closing by Cancel or Escape goes through leave() and mayClose(), which ask first when
 * something differs from those starting values. save() writes through the shared CategoriaService
 * in a coroutine, and saving_ blocks a second save while it runs. Coroutines hold the sheet
 * through a QPointer and check it after each wait before using it.
 */
#include "screens/company/categoria_editor_sheet.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "models/categoria_empresa.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "services/company/categoria_service.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/color_picker.h"
#include "widgets/haptic_service.h"
#include "widgets/sheet_panel.h"
#include "widgets/toast_service.h"
#include "utils/name_text.h"
#include "widgets/unsaved_changes.h"

#include <qcoro/qcorotask.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QLoggingCategory& lc()
{
    return logChannel("GestionCategorias");
}

// fromRgba() keeps the alpha byte, which QColor's plain constructor from a number would drop.
QColor argbColor(quint32 argb)
{
    return QColor::fromRgba(argb);
}

// Uses the colour's channels with the alpha given here, ignoring its own. The alpha becomes a
// whole number from 0 to 255, cut and not rounded: 0.30 gives 76 and 0.15 gives 38.
QString rgba(const QColor& c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255));
}

}  // namespace

CategoriaEditorSheet::CategoriaEditorSheet(std::shared_ptr<CategoriaService> service, std::optional<QVariantMap> cat,
                                           std::optional<QString> empresaNombre, QString lang, bool dark,
                                           std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), lang_(std::move(lang)), dark_(dark), onSaved_(std::move(onSaved))
{
    const QVariantMap data = cat.value_or(QVariantMap{});
    id_ = data.value(QStringLiteral("id")).toString();
    // Editing needs an id to write to. A map without one still fills in the name and colour, but
    // saving it creates a new category.
    editing_ = cat && !id_.isEmpty();
    color_ = cat ? argbColor(CategoriaEmpresa::colorOf(data)) : argbColor(CategoriaEmpresa::kFallbackColor);

    const QColor primary = dark_ ? Qt::white : QColor(0xFF111827);
    const QColor secondary = dark_ ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
    // The skin's colours; the accent parts follow the chosen colour (refresh).
    const AppSkinPalette pal = AppearanceScope::current().palette();
    const QColor surface = pal.surface;
    const QColor ring = dark_ ? QColor(0xFF2C2C2E) : QColor(0xFFE5E7EB);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panel_ = new SheetPanel(surface, 28, true, ring, this);
    outer->addWidget(panel_);
    QVBoxLayout* col = panel_->contentLayout();
    col->setContentsMargins(24, 12, 24, 32);
    col->setSpacing(14);

    auto* title = new QLabel(editing_ ? AppTexts::editarCategoria(lang_) : AppTexts::nuevaCategoria(lang_));
    title->setStyleSheet(QStringLiteral("font-size:22px;font-weight:800;color:%1;").arg(primary.name()));
    col->addWidget(title);
    // The company's name appears only with a service whose path isn't the plain "categorias" and a
    // name that isn't empty. Otherwise company_ stays unset, which refresh() checks for.
    if (service_ && empresaNombre && !empresaNombre->isEmpty() && service_->path() != QLatin1String("categorias")) {
        company_ = new QLabel(*empresaNombre);
        company_->setObjectName(QStringLiteral("companyName"));
        company_->setTextFormat(Qt::PlainText);
        col->addWidget(company_);
    }

    name_ = new AppTextField(QString(), this);
    name_->setPlaceholder(AppTexts::nombreCategoria(lang_));
    name_->setText(data.value(QStringLiteral("nombre")).toString());
    // Connected after the name is filled in: refresh() uses the preview and the save button, which
    // don't exist yet at this point.
    connect(name_->lineEdit(), &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(name_->lineEdit(), &QLineEdit::returnPressed, this, [this] { save(); });
    col->addWidget(name_);

    auto* colorLabel = new QLabel(AppTexts::color(lang_));
    colorLabel->setStyleSheet(
        QStringLiteral("font-size:11px;font-weight:700;letter-spacing:1px;color:%1;").arg(secondary.name()));
    col->addWidget(colorLabel);

    auto* circles = new QWidget;
    auto* grid = new QGridLayout(circles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const QStringList& presets = CategoriaEmpresa::presets();
    // Goes one step past the presets on purpose: the last round makes the button for a custom
    // colour.
    for (int i = 0; i <= presets.size(); ++i) {
        auto* b = new QPushButton;
        b->setFlat(true);
        b->setFixedSize(46, 46);
        b->setCursor(Qt::PointingHandCursor);
        if (i < presets.size()) {
            b->setAccessibleName(presets[i]);
            b->setToolTip(presets[i]);
            const QColor c = argbColor(CategoriaEmpresa::colorFromHex(presets[i]));
            // The colour is captured by value, so each button keeps its own after the loop has
            // moved on.
            connect(b, &QPushButton::clicked, this, [this, c] {
                HapticService::lightImpact();
                setChosenColor(c);
            });
            // Holds the preset buttons without the custom one, so an index here matches the same
            // index in CategoriaEmpresa::presets(), as refresh() relies on.
            presets_.append(b);
        } else {
            b->setAccessibleName(AppTexts::colorPersonalizado(lang_));
            b->setToolTip(AppTexts::colorPersonalizado(lang_));
            b->setIcon(AppIcons::icon(AppIcon::paintbrush, 18, secondary));
            b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:2px solid %2;border-radius:19px;"
                                            "margin:4px;}")
                                 .arg(AppTheme::css(pal.inputFill), ring.name()));
            connect(b, &QPushButton::clicked, this, [this] { pickCustom(); });
        }
        // Eight buttons to a row: index 7 ends the first row and index 8 starts the second.
        grid->addWidget(b, i / 8, i % 8);
    }
    col->addWidget(circles, 0, Qt::AlignLeading);

    preview_ = new QWidget;
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(preview_);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    previewTile_ = new QLabel;
    previewTile_->setTextFormat(Qt::PlainText);
    previewTile_->setFixedSize(38, 38);
    previewTile_->setAlignment(Qt::AlignCenter);
    previewTile_->setPixmap(AppIcons::pixmap(AppIcon::tag, 18, Qt::white));
    row->addWidget(previewTile_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    previewName_ = new QLabel;
    // The name is shown as typed, so plain text keeps any markup in it from being rendered.
    previewName_->setTextFormat(Qt::PlainText);
    previewName_->setWordWrap(true);
    previewCaption_ = new QLabel(AppTexts::previsualizar(lang_));
    texts->addWidget(previewName_);
    texts->addWidget(previewCaption_);
    row->addLayout(texts, 1);
    previewBadge_ = new QLabel;
    previewBadge_->setTextFormat(Qt::PlainText);
    previewBadge_->setFixedSize(30, 30);
    previewBadge_->setAlignment(Qt::AlignCenter);
    row->addWidget(previewBadge_);
    col->addWidget(preview_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* cancel = new QPushButton(AppTexts::cancelar(lang_));
    cancel->setFlat(true);
    cancel->setMinimumHeight(52);
    cancel->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:14px;"
                                         "font-weight:700;}")
                              .arg(primary.name(), AppTheme::css(pal.inputFill), ring.name()));
    cancel->setObjectName(QStringLiteral("cancel"));
    // Goes through leave() and not straight to closing, so unsaved changes are asked about.
    connect(cancel, &QPushButton::clicked, this, [this] { leave(); });
    saveButton_ = new QPushButton(editing_ ? AppTexts::guardar(lang_) : AppTexts::crear(lang_));
    saveButton_->setObjectName(QStringLiteral("save"));
    saveButton_->setFlat(true);
    saveButton_->setMinimumHeight(52);
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(saveButton_, 2);
    col->addLayout(buttons);

    name_->lineEdit()->setFocus();
    setFocusProxy(name_->lineEdit());
    // The starting name is read back from the field, not from the map, so it is compared later
    // with text that went through the same widget. Both values must be stored after the form is
    // filled in, or an untouched form would count as changed.
    initialName_ = name_->text();
    initialColor_ = color_;
    refresh();
}

// Compares the name untrimmed, so an added space counts as a change, and the colour with its
// alpha. While a save is running it reports no changes, so the sheet can close without a question.
bool CategoriaEditorSheet::hasUnsavedChanges() const
{
    return !saving_ && (name_->text() != initialName_ || color_.rgba() != initialColor_.rgba());
}

// Tells whether the sheet may close, without closing it. An unchanged form answers true at once;
// otherwise the user decides.
QCoro::Task<bool> CategoriaEditorSheet::mayClose()
{
    if (!hasUnsavedChanges())
        co_return true;
    // One question at a time: a second Escape while it is shown waits on it.
    if (asking_)
        co_return false;
    QPointer<CategoriaEditorSheet> self(this);
    asking_ = true;
    const bool leave = co_await UnsavedChanges::mayLeave(this);
    // The sheet can be destroyed while the question is open, so the flag is cleared only if it
    // still exists; the answer sits in a local and can be returned either way.
    if (self)
        self->asking_ = false;
    co_return leave;
}

// The second check of self is needed because the wait inside mayClose() can outlast the sheet.
void CategoriaEditorSheet::leave()
{
    async::reportingFailures([](QPointer<CategoriaEditorSheet> self) -> QCoro::Task<> {
        if (self && co_await self->mayClose() && self)
            closeRoute(self);
    }(QPointer<CategoriaEditorSheet>(this)));
}

// Gives -1 when the chosen colour is none of the presets, as a custom one can be; refresh() then
// marks no button.
int CategoriaEditorSheet::selectedPreset() const
{
    return CategoriaEmpresa::presets().indexOf(CategoriaEmpresa::toHex(color_.rgba()), 0);
}

// Both the presets and the colour picker end here, so the preview follows either in the same way.
void CategoriaEditorSheet::setChosenColor(const QColor& color)
{
    color_ = color;
    refresh();
}

// Recomputes the look from the typed name and color_ alone, so it can be called after any change
// and in any order. It needs the whole form built, which is why the constructor calls it last.
void CategoriaEditorSheet::refresh()
{
    const QColor primary = dark_ ? Qt::white : QColor(0xFF111827);
    const QColor secondary = dark_ ? QColor(0xFF8E8E93) : QColor(0xFF6B7280);
    const int selected = selectedPreset();
    for (int i = 0; i < presets_.size(); ++i) {
        const QColor c = argbColor(CategoriaEmpresa::colorFromHex(CategoriaEmpresa::presets()[i]));
        const bool on = i == selected;
        presets_[i]->setIcon(on ? AppIcons::icon(AppIcon::check, 18, Qt::white) : QIcon());
        presets_[i]->setChecked(on);
        // Both looks are circles inside the fixed 46 pixel button. The chosen one fills it, with
        // radius 23; the others lose 4 pixels of margin on each side, which leaves 38 and so
        // radius 19.
        presets_[i]->setStyleSheet(on ? QStringLiteral("QPushButton{background:%1;border:3px solid white;"
                                                       "border-radius:23px;}")
                                            .arg(c.name())
                                      : QStringLiteral("QPushButton{background:%1;border:none;border-radius:19px;"
                                                       "margin:4px;}")
                                            .arg(c.name()));
    }
    const QString typed = name_->text();
    // The chosen colour without its alpha, for the parts that set their own transparency or must
    // stay legible, such as the caption and the badge.
    const QColor opaque(color_.red(), color_.green(), color_.blue());
    preview_->setStyleSheet(QStringLiteral("QWidget#preview{background:%1;border:1px solid %2;border-radius:16px;}")
                                .arg(rgba(opaque, 0.08), rgba(opaque, 0.30)));
    // The tile is the one part that shows the colour with its real alpha.
    previewTile_->setStyleSheet(QStringLiteral("background:%1;border-radius:12px;").arg(rgba(color_, color_.alphaF())));
    previewName_->setText(typed.isEmpty() ? AppTexts::nombreCategoria(lang_) : typed);
    previewName_->setStyleSheet(
        QStringLiteral("font-size:15px;font-weight:700;color:%1;background:transparent;border:none;")
            .arg((typed.isEmpty() ? secondary : primary).name()));
    previewCaption_->setStyleSheet(
        QStringLiteral("font-size:11px;color:%1;background:transparent;border:none;").arg(opaque.name()));
    const QString trimmed = typed.trimmed();
    // Trimmed as save() does, so leading spaces don't count: "  vip" shows "V". A name of nothing
    // but spaces gives "?", and save() refuses it as well.
    previewBadge_->setText(trimmed.isEmpty() ? QStringLiteral("?") : NameText::firstCharacter(trimmed).toUpper());
    previewBadge_->setStyleSheet(
        QStringLiteral("background:%1;color:%2;border-radius:10px;font-weight:800;border:none;")
            .arg(rgba(opaque, 0.15), opaque.name()));
    // The accent parts follow the chosen colour.
    const AppSkinPalette pal = AppearanceScope::current().palette(opaque);
    if (company_)
        company_->setStyleSheet(
            QStringLiteral("font-size:13px;font-weight:600;color:%1;").arg(pal.accentStrong.name()));
    name_->lineEdit()->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:none;border-radius:14px;"
                                                    "color:%2;font-size:16px;}"
                                                    "QLineEdit:focus{border:1.5px solid %3;}")
                                         .arg(AppTheme::css(pal.inputFill), primary.name(), pal.accentStrong.name()));
    // White on the chosen colour, unless a light colour needs dark text.
    const AppTheme::ReadableFill save = AppTheme::readableFill(opaque);
    saveButton_->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:14px;"
                                              "font-weight:800;font-size:15px;}")
                                   .arg(AppTheme::css(save.text), AppTheme::css(save.fill)));
}

// Opens the picker with the current colour. Closing it without a choice gives no value, and the
// colour stays as it was.
void CategoriaEditorSheet::pickCustom()
{
    QPointer<CategoriaEditorSheet> self(this);
    // The sheet, colour and language are parameters so that the coroutine keeps copies of them;
    // captures would vanish with the lambda when this statement ends.
    async::reportingFailures([](QPointer<CategoriaEditorSheet> self, QColor initial, QString lang) -> QCoro::Task<> {
        ColorPicker::DialogLook look;
        look.title = AppTexts::colorPersonalizado(lang);
        look.hexField = false;
        look.acceptText = AppTexts::ok(lang);
        look.acceptFill = QColor::fromRgba(0xFF6D39D9);
        look.areaWidth = 300;
        const std::optional<QColor> picked = co_await ColorPicker::pickColor(self, initial, std::move(look));
        if (self && picked)
            self->setChosenColor(*picked);
    }(self, color_, lang_));
}

void CategoriaEditorSheet::save()
{
    // Enter and the button both lead here, so a second press during a save is dropped. Without a
    // service there is nowhere to write.
    if (saving_ || !service_)
        return;
    const QString nombre = name_->text().trimmed();
    if (nombre.isEmpty()) {
        HapticService::heavyImpact();
        return;
    }
    HapticService::lightImpact();
    // Set before the coroutine starts, so there is no gap for a second save. It is cleared on
    // failure alone: after a success it stays set, and hasUnsavedChanges() won't hold up the
    // closing.
    saving_ = true;
    // Takes the values as they are at this moment, so typing during the save doesn't alter what is
    // written. The shared pointer keeps the service alive for the call even if the sheet is
    // destroyed first.
    async::reportingFailures([](QPointer<CategoriaEditorSheet> self, std::shared_ptr<CategoriaService> service,
                                QString id, bool editing, QString nombre, quint32 argb, QString lang,
                                std::function<void()> onSaved) -> QCoro::Task<> {
        try {
            if (editing)
                co_await service->actualizar(id, nombre, argb);
            else
                co_await service->crear(nombre, argb);
            // If the sheet went away during the write, the toast, the callback and the closing are
            // skipped.
            if (!self)
                co_return;
            HapticService::mediumImpact();
            ToastService::show(self, editing ? AppTexts::categoriaActualizada(lang) : AppTexts::categoriaCreada(lang),
                               nombre, QColor(0xFF22C55E));
            // The callback runs before the sheet closes, and only after the service call has
            // finished without an exception.
            if (onSaved)
                onSaved();
            closeRoute(self, true);
        } catch (const std::exception& e) {
            qCWarning(lc()).noquote() << "Error guardando categoria" << e.what();
            if (!self)
                co_return;
            // Makes the form usable again: the sheet stays open with the name and colour as
            // entered, and the user can try once more.
            self->saving_ = false;
            HapticService::heavyImpact();
            ToastService::show(self, AppTexts::error(lang),
                               editing ? AppTexts::errorActualizarCategoria(lang) : AppTexts::errorCrearCategoria(lang),
                               QColor(0xFFEF4444), ToastService::defaultDuration, AppIcon::warning);
        }
    }(QPointer<CategoriaEditorSheet>(this), service_, id_, editing_, nombre, color_.rgba(), lang_, onSaved_));
}

// Escape is handled here and not passed on, so it asks about unsaved changes just as Cancel does.
// Other keys keep their usual handling.
void CategoriaEditorSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}
