/*
 * Builds the login card once and then redraws it from a State handed in by its owner. The
 * constructor makes the widgets, setWorkers fills the list and starts photo loads that answer
 * later, and mostrar passes the state down to the supervisor note and the PIN field. Some texts
 * are set in retranslate and others in mostrar, so a change of language needs both calls.
 */
#include "screens/onboarding/worker_login/worker_login_card.h"

#include "appearance/app_skin_palette.h"
#include "screens/onboarding/worker_login/supervisor_notice.h"
#include "screens/onboarding/worker_login/worker_entry_delegate.h"
#include "screens/onboarding/worker_login/worker_pin_field.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icons.h"
#include "widgets/brand_button.h"
#include "widgets/network_image.h"
#include "widgets/plain_text_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

WorkerLoginCard::WorkerLoginCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("card"));
    // The screen's style sheet gives the card its surface and border.
    setAttribute(Qt::WA_StyledBackground);
    auto* cl = new QVBoxLayout(this);
    cl->setContentsMargins(20, 20, 20, 20);
    selectLabel_ = plainTextLabel(this, 10, true);
    workers_ = new QComboBox(this);
    // mostrar's style rule selects the list by this object name, so the two must change together.
    workers_->setObjectName(QStringLiteral("workers"));
    workers_->setMinimumHeight(46);
    workers_->setItemDelegate(new WorkerEntryDelegate(workers_));
    // A note that grows with its text, so a long hint or an Arabic one is
    // never cut.
    supervisorBox_ = new SupervisorNotice(this);
    // The note and the error start hidden and take no room until mostrar finds something for them
    // to say.
    supervisorBox_->hide();
    pinLabel_ = plainTextLabel(this, 10, true);
    pin_ = new WorkerPinField(this);
    error_ = plainTextLabel(this, 9, false);
    error_->setObjectName(QStringLiteral("error"));
    error_->hide();
    cl->addWidget(selectLabel_);
    cl->addWidget(workers_);
    cl->addWidget(supervisorBox_);
    pinCheck_ = new BrandButton(BrandButton::Style::gradient, this);
    pinCheck_->setObjectName(QStringLiteral("pinCheck"));
    pinCheck_->setIconGlyph(AppIcon::check);
    pinCheck_->setFixedButtonHeight(46);
    // The button is a 46 px square to match the minimum height of the PIN field beside it. In a
    // card 360 px wide, the 20 px margins leave 320, and the field gets 320 - 46 - 10 = 264.
    pinCheck_->setFixedWidth(46);
    pinCheck_->setCornerRadius(14);
    pinCheck_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cl->addWidget(pinLabel_);
    auto* pinRow = new QHBoxLayout;
    pinRow->setSpacing(10);
    pinRow->addWidget(pin_, 1);
    pinRow->addWidget(pinCheck_);
    cl->addLayout(pinRow);
    cl->addWidget(error_);
}

void WorkerLoginCard::setWorkers(const QList<TrabajadorLoginEntry>& lista)
{
    workers_->clear();
    constexpr int kAvatar = 28;
    workers_->setIconSize(QSize(kAvatar, kAvatar));
    for (int i = 0; i < lista.size(); ++i) {
        const TrabajadorLoginEntry& w = lista[i];
        workers_->addItem(AppAvatar::portrait(w.nombre, {}, kAvatar, devicePixelRatioF()), w.nombre);
        // The id goes under UserRole, which is how a late photo finds its row again. The category
        // has the next role, where the delegate reads it.
        workers_->setItemData(i, w.id, Qt::UserRole);
        workers_->setItemData(i, w.categoria, WorkerEntryDelegate::kCategoriaRole);
        // A worker without a photo address, or with a blank one, keeps the initials.
        if (!w.fotoUrl || w.fotoUrl->trimmed().isEmpty())
            continue;
        // The photo takes the initials' place once it is there.
        requestNetworkImage(*w.fotoUrl, QSize(kAvatar, kAvatar), workers_,
                            [this, id = w.id, nombre = w.nombre](const QPixmap& photo, const QString&) {
                                // The list may have been filled again before the photo arrives, so
                                // the row is looked up by id and not by the index of the loop.
                                // findData gives -1 when the worker is gone, and a null photo
                                // leaves the initials in place.
                                const int at = workers_->findData(id, Qt::UserRole);
                                if (at >= 0 && !photo.isNull())
                                    workers_->setItemIcon(
                                        at, AppAvatar::portrait(nombre, photo, kAvatar, devicePixelRatioF()));
                            });
    }
    // Filling an empty combo box can select its first row by itself. Clearing the choice last
    // makes the worker pick a name, and lets the placeholder show.
    workers_->setCurrentIndex(-1);
}

void WorkerLoginCard::retranslate(const QString& lang)
{
    selectLabel_->setText(AppTexts::seleccionaTuPerfil(lang));
    pinLabel_->setText(AppTexts::pinDeAcceso(lang));
}

void WorkerLoginCard::mostrar(const State& s, const AppSkinPalette& pal, const QString& lang)
{
    pinCheck_->setGradient(s.brand);
    pinCheck_->setForeground(s.onBrand);
    // With no workers in the list the button does not show as busy, even if the screen is.
    pinCheck_->setBusy(s.busy && s.hasWorkers);
    pinCheck_->setToolTip(AppTexts::verificar(lang));
    pinCheck_->setAccessibleName(AppTexts::verificar(lang));
    // For an admin the label, field and button of the PIN go together, while the list, the note
    // and the error stay in use.
    pinCheck_->setVisible(!s.admin);
    pinLabel_->setVisible(!s.admin);
    pin_->setVisible(!s.admin);
    // Once a worker is chosen the list's border thickens in the accent.
    workers_->setStyleSheet(
        s.chosen ? QStringLiteral("QComboBox#workers { border: 2px solid %1; }").arg(s.accent.name(QColor::HexArgb))
                 : QString());
    workers_->setEnabled(s.hasWorkers);
    workers_->setPlaceholderText(s.hasWorkers ? AppTexts::eligeTuNombre(lang)
                                              : AppTexts::noHayTrabajadoresDisponibles(lang));
    // The field looks at its own text here, so mostrar must also run after typing for the border
    // to follow.
    pin_->applyState(s.error.has_value(), s.accent, pal, lang);
    supervisorBox_->mostrar(s.supervisor, s.checkingSupervisor, s.chosen, s.empresaColor, pal, lang);
    error_->setText(s.error.value_or(QString()));
    error_->setVisible(s.error.has_value());
}
