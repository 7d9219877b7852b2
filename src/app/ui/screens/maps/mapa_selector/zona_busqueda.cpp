/*
 * Turns typed text into a named point on the map. The button and Enter only emit `buscar` with the
 * field's text; the look-up itself is `buscarLugar`, which trims the text, turns the ring on,
 * waits for the geocoder and answers its first place, or nullopt after an error toast. Ring,
 * button and `buscando_` change together through `setBuscando`, and after a hit they stay in the
 * searching state until the caller resets them.
 */
#include "screens/maps/mapa_selector/zona_busqueda.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "texts/app_texts.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_text_field.h"
#include "widgets/haptic_service.h"
#include "widgets/progress_spinner.h"
#include "widgets/toast_service.h"

#include "platform/map/geocoding_client.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ZonaBusqueda::ZonaBusqueda(QWidget* parent) : QWidget(parent)
{
    auto* bs = new QVBoxLayout(this);
    bs->setContentsMargins(0, 0, 0, 0);
    titulo_ = zonasel::etiqueta(17, 700);
    bs->addWidget(titulo_);
    auto* searchRow = new QHBoxLayout;
    campo_ = new AppTextField;
    searchRow->addWidget(campo_, 1);
    // Created without a tooltip; `retranslate` supplies that and the other words, so it has to run
    // before the row reads properly.
    boton_ = new AppIconButton(AppIcon::search, QString());
    boton_->setColor(zonasel::kBrand);
    searchRow->addWidget(boton_, 0, Qt::AlignVCenter);
    spinner_ = new ProgressSpinner(nullptr, zonasel::kBrand, 22, 2);
    spinner_->hide();
    searchRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    bs->addLayout(searchRow);
    ayuda_ = zonasel::etiqueta(12, 400);
    QFont italic = ayuda_->font();
    italic.setItalic(true);
    ayuda_->setFont(italic);
    bs->addWidget(ayuda_);
    connect(boton_, &QAbstractButton::clicked, this, [this] { emit buscar(campo_->text()); });
    connect(campo_, &AppTextField::submitted, this, [this] { emit buscar(campo_->text()); });
}

void ZonaBusqueda::setBuscando(bool buscando)
{
    buscando_ = buscando;
    if (buscando) {
        boton_->hide();
        spinner_->show();
    } else {
        spinner_->hide();
        boton_->show();
    }
}

void ZonaBusqueda::retranslate(const QString& lang)
{
    titulo_->setText(AppTexts::buscarCualquierCiudad(lang));
    campo_->setLabel(AppTexts::escribeNombreCiudad(lang));
    campo_->setPlaceholder(AppTexts::ejemploCiudad(lang));
    boton_->setToolTip(AppTexts::buscar(lang));
    boton_->setAccessibleName(AppTexts::buscar(lang));
    ayuda_->setText(AppTexts::ayudaBusqueda(lang));
}

void ZonaBusqueda::setColors(const QColor& texto, const QColor& apagado)
{
    zonasel::colorear(titulo_, texto);
    zonasel::colorear(ayuda_, apagado);
}

QCoro::Task<std::optional<ZonaBusqueda::Lugar>> ZonaBusqueda::buscarLugar(QString texto,
                                                                           std::function<QString()> idioma)
{
    // Uses `this` as the toast's parent, so after the co_await it may be called only once `self`
    // has been found alive.
    const auto error = [this](const QString& text) {
        ToastService::show(this, text, QString(), zonasel::kRojo, ToastService::defaultDuration,
                           AppIcon::shieldExclamation);
    };
    const QString buscado = texto.trimmed();
    // Spaces alone count as empty. This leaves before the ring is turned on, so there is nothing
    // to reset on this path.
    if (buscado.isEmpty()) {
        error(AppTexts::ciudadVacia(idioma()));
        co_return std::nullopt;
    }
    QPointer<ZonaBusqueda> self(this);
    setBuscando(true);
    HapticService::lightImpact();
    try {
        const platform::GeocodingAnswer answer = co_await platform::GeocodingClient::search(buscado);
        // The widget may have been destroyed during the request; from here on neither members nor
        // `error` may be touched without this check.
        if (!self)
            co_return std::nullopt;
        // A refused request and a good answer with no places get different messages, and both fall
        // through to the reset at the end.
        if (answer.status != 200) {
            HapticService::heavyImpact();
            error(AppTexts::errorBuscarCiudad(idioma()));
        } else if (answer.places.isEmpty()) {
            HapticService::heavyImpact();
            error(QStringLiteral("❌ ") + AppTexts::ciudadNoEncontrada(idioma()) + QStringLiteral(" \"") + texto
                  + QLatin1Char('"'));
        } else {
            const platform::GeocodedPlace& place = answer.places.first();
            // Keeps only the part of the display name before the first comma: "Toledo, Castilla-La
            // Mancha, España" becomes "Toledo". A place without a display name takes the text as
            // it was typed.
            co_return Lugar{place.displayName ? place.displayName->section(QLatin1Char(','), 0, 0) : texto,
                            {place.latitude, place.longitude}};
        }
    } catch (const std::exception& e) {
        qInfo().noquote() << "Error buscando ciudad:" << e.what();
        if (self) {
            HapticService::heavyImpact();
            error(AppTexts::errorConexion(idioma()));
        }
    }
    // Reached only when nothing was found, since a hit has already returned above with the ring
    // still turning.
    if (self)
        setBuscando(false);
    co_return std::nullopt;
}
