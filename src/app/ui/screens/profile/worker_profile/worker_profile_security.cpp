/*
 * Builds the PIN form as three parallel arrays (labels, fields, check marks) indexed 0 for the
 * current PIN, 1 for the new one and 2 for its confirmation. Typing clears the error line and
 * emits editado; the owner is expected to answer with refresh, which recomputes the marks and the
 * button from the text. Pressing the button only emits actualizarPedido, and the owner then reads
 * the fields and reports back through setError or limpiar.
 */
#include "screens/profile/worker_profile/worker_profile_security.h"

#include "texts/app_texts.h"
#include "widgets/app_card.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/screen_style.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>

WorkerProfileSecurity::WorkerProfileSecurity(QWidget* parent) : ProfileSection(AppIcon::shield, parent, false)
{
    card()->setObjectName(QStringLiteral("seguridadCard"));
    QVBoxLayout* sl = cardLayout();
    cambiarPinTitle_ = ScreenStyle::label(card(), 12, true);
    sl->addWidget(cambiarPinTitle_);
    // The order here fixes what each index means; the getters, retranslate and refresh rely on it.
    const char* names[3] = {"pinActual", "pinNuevo", "pinConfirm"};
    const AppIcon icons[3] = {AppIcon::lockOff, AppIcon::key, AppIcon::shield};
    for (int i = 0; i < 3; ++i) {
        pinLabels_[i] = ScreenStyle::label(card(), 9, true);
        pinFields_[i] = new QLineEdit(card());
        pinFields_[i]->setObjectName(QString::fromLatin1(names[i]));
        pinFields_[i]->setEchoMode(QLineEdit::Password);
        // Six characters at most; with the minimum of four in refresh, a marked PIN has four to
        // six.
        pinFields_[i]->setMaxLength(6);
        pinFields_[i]->setPlaceholderText(QStringLiteral("• • • •"));
        pinFields_[i]->setInputMethodHints(Qt::ImhDigitsOnly);
        pinFields_[i]->addAction(AppIcons::icon(icons[i], 16, ScreenStyle::kGrey),
                                 QLineEdit::LeadingPosition);
        // A green check mark at the end once the field is right.
        pinMarks_[i] = pinFields_[i]->addAction(AppIcons::icon(AppIcon::checkCircle, 18, ScreenStyle::kGreen),
                                                QLineEdit::TrailingPosition);
        pinMarks_[i]->setVisible(false);
        pinLabels_[i]->setBuddy(pinFields_[i]);
        // pinError_ is created only after this loop. That works because the lambda reads the
        // member when text changes, which does not happen during construction.
        connect(pinFields_[i], &QLineEdit::textChanged, this, [this] {
            pinError_->clearError();
            emit editado();
        });
        sl->addWidget(pinLabels_[i]);
        sl->addWidget(pinFields_[i]);
    }
    // Enter walks down the fields, and in the last one it only drops the focus: it does not
    // submit. setFocus is overloaded, so the version without arguments has to be picked by
    // qOverload.
    connect(pinFields_[0], &QLineEdit::returnPressed, pinFields_[1], qOverload<>(&QWidget::setFocus));
    connect(pinFields_[1], &QLineEdit::returnPressed, pinFields_[2], qOverload<>(&QWidget::setFocus));
    connect(pinFields_[2], &QLineEdit::returnPressed, pinFields_[2], &QWidget::clearFocus);
    pinError_ = new ErrorLine(card());
    QFont errorFont = pinError_->font();
    errorFont.setPointSize(10);
    pinError_->setFont(errorFont);
    pinError_->setObjectName(QStringLiteral("pinError"));
    sl->addWidget(pinError_);
    actualizar_ = new BrandButton(BrandButton::Style::gradient, card());
    actualizar_->setObjectName(QStringLiteral("actualizarPin"));
    actualizar_->setFixedButtonHeight(48);
    actualizar_->setIconGlyph(AppIcon::check);
    connect(actualizar_, &QAbstractButton::clicked, this, &WorkerProfileSecurity::actualizarPedido);
    sl->addWidget(actualizar_);
}

QString WorkerProfileSecurity::pinActual() const
{
    return pinFields_[0]->text();
}

QString WorkerProfileSecurity::pinNuevo() const
{
    return pinFields_[1]->text();
}

QString WorkerProfileSecurity::pinConfirmacion() const
{
    return pinFields_[2]->text();
}

// Clearing a field that holds text fires textChanged, which also clears the error line and emits
// editado, once per such field. An error meant to stay must therefore be set after this call.
void WorkerProfileSecurity::limpiar()
{
    for (QLineEdit* f : pinFields_)
        f->clear();
}

void WorkerProfileSecurity::setError(LocalizedText error)
{
    pinError_->setError(std::move(error));
}

// An index outside 0 to 2 gives false instead of reading past the array. The visibility is the
// action's own flag, so the answer does not depend on the page being on screen.
bool WorkerProfileSecurity::marcado(int field) const
{
    return field >= 0 && field < 3 && pinMarks_[field]->isVisible();
}

void WorkerProfileSecurity::retranslate(const QString& lang)
{
    title()->setText(AppTexts::seguridad(lang));
    cambiarPinTitle_->setText(AppTexts::cambiarPINAcceso(lang));
    pinLabels_[0]->setText(AppTexts::pinActual(lang));
    pinLabels_[1]->setText(AppTexts::nuevoPIN(lang));
    pinLabels_[2]->setText(AppTexts::confirmarNuevoPIN(lang));
    actualizar_->setText(AppTexts::actualizarPIN(lang));
}

void WorkerProfileSecurity::applyTheme(const AppSkinPalette& p, bool dark, AppSkin skin, const QColor& brand,
                                       const QColor& text, const QColor& secondary)
{
    applyPalette(p, dark);
    // The company colour into the violet tones in the default skin, with
    // white text; the surface elsewhere.
    const QColor cardText = skin == AppSkin::defaultSkin ? QColor(Qt::white) : text;
    if (skin == AppSkin::defaultSkin) {
        card()->setGradient({ScreenStyle::mix(brand, ScreenStyle::kViolet, 0.35),
                             ScreenStyle::mix(ScreenStyle::kViolet, QColor::fromRgba(0xFF5225B3), 0.5)});
    } else {
        // A skin change can come from the default skin, so its gradient is emptied before the
        // plain surface is set.
        card()->setGradient({});
        card()->setFill(p.surface);
    }
    const QString labelCss = QStringLiteral("color:%1;background:transparent;");
    cambiarPinTitle_->setStyleSheet(labelCss.arg(ScreenStyle::css(cardText)));
    for (QLabel* l : pinLabels_)
        l->setStyleSheet(labelCss.arg(ScreenStyle::css(cardText)));
    pinError_->setStyleSheet(QStringLiteral("color:%1;").arg(skin == AppSkin::defaultSkin ? "#FECACA" : "#EF4444"));
    if (skin == AppSkin::defaultSkin)
        actualizar_->setGradient({ScreenStyle::kGreen, QColor::fromRgba(0xFF16A34A)});
    else
        actualizar_->setGradient({p.accentStrong});
    // White text in the default and titanium skins and in any dark theme; only the light variants
    // of the other skins take the palette's onAccent.
    actualizar_->setForeground(skin == AppSkin::defaultSkin || skin == AppSkin::titanium || dark ? QColor(Qt::white)
                                                                                                 : p.onAccent);
    actualizar_->setDisabledLook(skin == AppSkin::defaultSkin ? QColor(255, 255, 255, 40) : p.surfaceMuted,
                                 skin == AppSkin::defaultSkin ? QColor(255, 255, 255, 70) : p.border,
                                 skin == AppSkin::defaultSkin ? QColor(255, 255, 255, 170) : secondary);
}

void WorkerProfileSecurity::refresh(bool guardando)
{
    // Each check mark follows the typing. The current PIN is never compared
    // on the device while typing (that would test PINs past the attempt
    // counter): its mark says it has a PIN's length.
    const QString actual = pinActual();
    const QString nuevo = pinNuevo();
    const QString confirm = pinConfirmacion();
    const bool nuevoValido = nuevo.size() >= 4;
    pinMarks_[0]->setVisible(actual.size() >= 4);
    pinMarks_[1]->setVisible(nuevoValido);
    // Equal text is not enough: the new PIN must be long enough too. With "123" in both fields
    // neither mark shows; with "1234" in both, both do.
    pinMarks_[2]->setVisible(nuevoValido && !confirm.isEmpty() && confirm == nuevo);
    // The button asks only for three non-empty fields, not for valid ones. Typing "12" as the new
    // PIN still enables it, and the owner's handler then explains what is wrong.
    const bool llenos = !actual.isEmpty() && !nuevo.isEmpty() && !confirm.isEmpty();
    actualizar_->setBusy(guardando);
    // While a change is being stored the enabled state is left alone, so typing cannot switch the
    // button back on from here.
    if (!guardando)
        actualizar_->setEnabled(llenos);
}
