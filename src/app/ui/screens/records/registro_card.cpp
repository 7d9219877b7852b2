#include "screens/records/registro_card.h"
#include "screens/records/registro_card_datos.h"
#include "screens/records/registro_card_piezas.h"
#include "screens/records/registro_colores.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/chip_button.h"
#include "widgets/cross_fade.h"
#include "widgets/eliding_label.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/metric_chip.h"
#include "widgets/state_chip.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QUrl>

namespace {

constexpr int kCambioEstadoMs = 300;

// A label's type and colour, set on the label rather than through a style
// sheet of its own (see registro_card_piezas.h).
void tipo(QWidget* w, int pixeles, const QColor& color, std::optional<QFont::Weight> peso = std::nullopt,
          qreal espaciado = 0)
{
    QFont f;
    f.setPixelSize(pixeles);
    if (peso)
        f.setWeight(AppTheme::drawnWeight(*peso, f));
    if (espaciado != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, espaciado);
    w->setFont(f);
    QPalette pal;
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

}  // namespace

RegistroCard::RegistroCard(QWidget* parent) : AppCard(parent)
{
    QVBoxLayout* c = contentLayout();
    c->setSpacing(12);

    // Who, the state and the menu. The administrator's badge and the
    // inactive or administrator chip are made on the first record that shows
    // them: most cards never do, and every part made costs its style's polish
    // on each new card.
    head_ = new QHBoxLayout();
    head_->setSpacing(12);
    avatar_ = new AppAvatar(48, this);
    // The initial at 18 pixels in bold, the day's title type: one face for
    // both (in proportion to the disc it would be 17 pixels, a face of its own).
    avatar_->setInitialsPixelSize(18);
    head_->addWidget(avatar_);
    auto* who = new QVBoxLayout();
    who->setSpacing(2);
    name_ = new ElidingLabel(1, this);
    sub_ = new ElidingLabel(1, this);
    who->addWidget(name_);
    who->addWidget(sub_);
    head_->addLayout(who, 1);
    chip_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    head_->addWidget(chip_);
    more_ = new AppIconButton(AppIcon::moreVertical, QString(), this);
    head_->addWidget(more_);
    connect(more_, &AppIconButton::clicked, this, &RegistroCard::abrirMenu);
    c->addLayout(head_);

    // Entry, an arrow, exit.
    tiempos_ = new RegistroCardPiezas::PanelRelleno(14, this);
    tiempos_->setObjectName(QStringLiteral("tiempos"));
    auto* t = new QHBoxLayout(tiempos_);
    t->setContentsMargins(14, 10, 14, 10);
    const auto columna = [this, t](AppIcon icono, const QColor& color, QLabel*& hora, QLabel*& rotulo) {
        auto* col = new QVBoxLayout();
        col->setSpacing(2);
        auto* fila = new QHBoxLayout();
        fila->setSpacing(6);
        fila->addStretch();
        fila->addWidget(new AppIconView(icono, 14, color, tiempos_));
        hora = new QLabel(tiempos_);
        hora->setTextFormat(Qt::PlainText);
        fila->addWidget(hora);
        fila->addStretch();
        col->addLayout(fila);
        rotulo = new QLabel(tiempos_);
        rotulo->setTextFormat(Qt::PlainText);
        rotulo->setAlignment(Qt::AlignCenter);
        col->addWidget(rotulo);
        t->addLayout(col, 1);
    };
    columna(AppIcon::playArrow, RegistroColores::aprobado, entrada_, entradaRotulo_);
    // The arrow on its disc, painted by the disc.
    auto* flecha = new RegistroCardPiezas::PanelRelleno(15, tiempos_);
    flecha->setFixedSize(30, 30);
    flecha->setGlifo(AppIcon::arrowForward, 14, Qt::gray);
    flechaFondo_ = flecha;
    t->addWidget(flechaFondo_, 0, Qt::AlignVCenter);
    columna(AppIcon::stopSquare, RegistroColores::rechazado, salida_, salidaRotulo_);
    c->addWidget(tiempos_);

    // Hours, zone, position, note and the day map, wrapping on a narrow card.
    // The position's and the note's figures are made when a record has them.
    auto* indicadores = new QWidget(this);
    figuras_ = new FlowLayout(indicadores, 8);
    figuras_->setContentsMargins(0, 0, 0, 0);
    horas_ = new MetricChip(AppIcon::clock, RegistroColores::editado, QString(), indicadores);
    zona_ = new MetricChip(AppIcon::pin, RegistroColores::aprobado, QString(), indicadores);
    for (MetricChip* m : {horas_, zona_})
        figuras_->addWidget(m);
    indicadores_ = indicadores;
    c->addWidget(indicadores);
    // Below them, why a rejected record was rejected, made when one is.
}

QLabel* RegistroCard::insigniaAdmin()
{
    if (adminBadge_)
        return adminBadge_;
    auto* insignia = new RegistroCardPiezas::InsigniaAdmin(this);
    insignia->setObjectName(QStringLiteral("adminBadge"));
    insignia->setTextFormat(Qt::PlainText);
    insignia->setAlignment(Qt::AlignCenter);
    insignia->setFixedSize(58, 44);
    tipo(insignia, 10, Qt::white, QFont::ExtraBold, 0.5);
    insignia->setBorde(AppearanceScope::current().palette().border);
    // Where the photo is, and before the name for whoever reads the card in
    // order.
    head_->insertWidget(head_->indexOf(avatar_) + 1, insignia);
    insignia->stackUnder(name_);
    adminBadge_ = insignia;
    return adminBadge_;
}

StateChip* RegistroCard::insigniaEstado()
{
    if (!badge_) {
        badge_ = new StateChip(QString(), StateChip::Tone::neutral, this);
        head_->insertWidget(head_->indexOf(chip_), badge_);
        badge_->stackUnder(chip_);
    }
    return badge_;
}

MetricChip* RegistroCard::figuraRara(MetricChip*& figura)
{
    if (figura)
        return figura;
    // In their order after the hours and the zone, the map's chip last.
    MetricChip** const orden[] = {&sinUbicacion_, &fija_, &nota_};
    int indice = 2;
    QWidget* siguiente = mapa_;
    bool pasada = false;
    for (MetricChip** otra : orden) {
        if (otra == &figura) {
            pasada = true;
            continue;
        }
        if (!*otra)
            continue;
        if (!pasada)
            ++indice;
        else if (siguiente == mapa_)
            siguiente = *otra;
    }
    if (&figura == &sinUbicacion_)
        figura = new MetricChip(AppIcon::question, RegistroColores::pendiente, QString(), indicadores_);
    else if (&figura == &fija_)
        figura = new MetricChip(AppIcon::building, RegistroColores::editado, QString(), indicadores_);
    else
        figura = new MetricChip(AppIcon::document, RegistroColores::editado, QString(), indicadores_);
    figuras_->insertWidget(indice, figura);
    if (siguiente)
        figura->stackUnder(siguiente);
    return figura;
}

QLabel* RegistroCard::motivo()
{
    if (motivo_)
        return motivo_;
    motivo_ = new QLabel(this);
    motivo_->setTextFormat(Qt::PlainText);
    motivo_->setWordWrap(true);
    tipo(motivo_, 12, AppTheme::current().inputLabel);
    contentLayout()->insertWidget(contentLayout()->indexOf(indicadores_) + 1, motivo_);
    // Next to the figures among the card's parts too: before the buttons for
    // whoever reads the card in order, and under a fade laid over the card.
    const QObjectList& partes = children();
    for (qsizetype i = partes.indexOf(indicadores_) + 1; i < partes.size(); ++i) {
        if (partes[i] != motivo_ && partes[i]->isWidgetType()) {
            motivo_->stackUnder(static_cast<QWidget*>(partes[i]));
            break;
        }
    }
    return motivo_;
}

void RegistroCard::aplicarAspecto(const Contexto& contexto)
{
    aspecto_ = contexto.aspecto;
    acento_ = contexto.acento.isValid() ? contexto.acento : AppearanceScope::current().palette().accent;
    const AppSkinPalette pal = AppearanceScope::current().palette();
    const QColor texto = contexto.texto;
    const QColor muted = AppTheme::current().inputLabel;
    tipo(name_, 16, texto, QFont::Bold);
    tipo(sub_, 12, muted);
    if (adminBadge_) {
        tipo(adminBadge_, 10, Qt::white, QFont::ExtraBold, 0.5);
        static_cast<RegistroCardPiezas::InsigniaAdmin*>(adminBadge_)->setBorde(pal.border);
    }
    static_cast<RegistroCardPiezas::PanelRelleno*>(tiempos_)->setRelleno(pal.surfaceMuted);
    for (QLabel* l : {entrada_, salida_})
        tipo(l, 13, texto, QFont::DemiBold);
    for (QLabel* l : {entradaRotulo_, salidaRotulo_})
        tipo(l, 10, muted);
    if (motivo_)
        tipo(motivo_, 12, muted);
    QColor circulo = acento_;
    circulo.setAlphaF(0.12f);
    auto* flecha = static_cast<RegistroCardPiezas::PanelRelleno*>(flechaFondo_);
    flecha->setRelleno(circulo);
    flecha->setGlifo(AppIcon::arrowForward, 14, AppTheme::readableText(acento_, pal.surfaceMuted));
    horas_->setColor(acento_);
    if (mapa_)
        pintarMapa();
    QColor pulsada = texto;
    pulsada.setAlphaF(0.06f);
    setPressHighlight(pulsada);
    pendiente_.reset();
}

void RegistroCard::pintarMapa()
{
    const AppSkinPalette pal = AppearanceScope::current().palette();
    mapa_->setColor(pal.highlight.isValid() ? pal.highlight : acento_);
    mapa_->setBackdrop(pal.surface);
}

void RegistroCard::aplicarEstado(bool pendiente)
{
    // A pending record stands out in the company's colour; no card has a
    // shadow in the dark theme.
    if (pendiente_ == pendiente)
        return;
    pendiente_ = pendiente;
    const bool oscuro = AppTheme::current().dark;
    const AppSkinPalette pal = AppearanceScope::current().palette();
    if (pendiente) {
        QColor desde = acento_, hasta = acento_, borde = acento_, sombra = acento_;
        desde.setAlphaF(0.1f);
        hasta.setAlphaF(0.05f);
        borde.setAlphaF(0.3f);
        sombra.setAlphaF(0.15f);
        setFill(pal.surface);
        setGradient({desde, hasta});
        setBorder(borde, 1.5);
        setShadow(oscuro ? QColor() : sombra);
    } else {
        setFill(pal.surface);
        setGradient(QList<QColor>{});
        setBorder(pal.border, 1);
        setShadow(oscuro ? QColor() : QColor(0, 0, 0, 10));
    }
}

void RegistroCard::mostrar(const RegistroReviewService::Fila& fila, const Contexto& contexto)
{
    const QVariantMap& d = fila.data;
    const QString workerUid = d.value(QStringLiteral("workerUid")).toString();
    const TrabajadorModel* worker = contexto.trabajador(workerUid);
    const bool igual = !vacia_ && registro_.fila.id == fila.id && worker == worker_ && lang_ == contexto.lang
                       && aspecto_ == contexto.aspecto && puedeAprobar_ == contexto.puedeAprobar
                       && puedeEditar_ == contexto.puedeEditar && conMapa_ == contexto.conMapa
                       && escritorio_ == contexto.escritorio && registro_.fila.data == d;
    if (igual)
        return;
    const bool mismoRegistro = !vacia_ && registro_.fila.id == fila.id && aspecto_ == contexto.aspecto;
    const QString estadoAnterior = mismoRegistro ? estadoDe(registro_.fila.data) : QString();
    vacia_ = false;
    if (aspecto_ != contexto.aspecto)
        aplicarAspecto(contexto);
    const QString& lang = contexto.lang;
    lang_ = lang;
    puedeAprobar_ = contexto.puedeAprobar;
    puedeEditar_ = contexto.puedeEditar;
    conMapa_ = contexto.conMapa;
    escritorio_ = contexto.escritorio;
    worker_ = worker;
    registro_.fila = fila;
    registro_.nombre = nombreDe(d, worker, lang);
    registro_.minimo = worker ? worker->minimoHoras : 0;
    registro_.trabajadorId = worker ? worker->id : QString();
    const QString estado = estadoDe(d);
    const bool pendiente = estado == QLatin1String("pendiente");
    // The same record in another state: its old look fades into the new
    // one, which is in place at once. Another record shown on this card is
    // not a change.
    if (mismoRegistro && estadoAnterior != estado)
        CrossFade::play(this, kCambioEstadoMs);
    aplicarEstado(pendiente);

    // An administrator's record has the badge where a worker has his photo.
    avatar_->setVisible(worker != nullptr);
    if (!worker) {
        insigniaAdmin()->setText(AppTexts::adminBadge(lang));
        adminBadge_->setVisible(true);
    } else if (adminBadge_) {
        adminBadge_->setVisible(false);
    }
    if (worker) {
        avatar_->setName(registro_.nombre);
        const QUrl foto = worker->tieneFoto() ? QUrl(*worker->fotoUrl) : QUrl();
        if (foto != avatar_->imageUrl()) {
            // Another record's photo never shows on this one while its own loads.
            avatar_->clearImage();
            avatar_->setImageUrl(foto);
        }
    }
    name_->setFullText(registro_.nombre);
    const QString sub = RegistroCardDatos::subtituloDe(worker, lang);
    sub_->setFullText(sub);
    sub_->setVisible(!sub.isEmpty());
    if (!worker) {
        insigniaEstado()->setTone(StateChip::Tone::accent);
        badge_->setText(AppTexts::administrador(lang));
    } else if (!worker->activo) {
        insigniaEstado()->setTone(StateChip::Tone::neutral);
        badge_->setText(AppTexts::trabajadorInactivo(lang));
    } else if (badge_) {
        badge_->setText(QString());
    }
    if (badge_)
        badge_->setVisible(!worker || !worker->activo);
    chip_->setText(etiquetaDe(lang, estado));
    chip_->setColor(colorDe(estado));
    // The same glyph per state as the monthly report's rows.
    chip_->setIcon(estado == QLatin1String("aprobado")    ? AppIcon::check
                   : estado == QLatin1String("rechazado") ? AppIcon::closeCircle
                   : estado == QLatin1String("editado")   ? AppIcon::edit
                                                          : AppIcon::clock);
    more_->setVisible(contexto.puedeAprobar || contexto.puedeEditar);
    more_->setLabel(AppTexts::masAcciones(lang));

    entrada_->setText(RegistroCardDatos::horaDe(d, QStringLiteral("horaEntrada")));
    salida_->setText(RegistroCardDatos::horaDe(d, QStringLiteral("horaSalida")));
    entradaRotulo_->setText(AppTexts::entrada(lang));
    salidaRotulo_->setText(AppTexts::salida2(lang));

    // An administrator's time is not a working day of anyone's.
    if (worker) {
        horas_->setIcon(AppIcon::clock);
        horas_->setColor(acento_);
        horas_->setText(horasMin(d.value(QStringLiteral("horasTrabajadas")).toDouble(), lang));
        horas_->setWidestText(AppTexts::horasYMinutos(lang, 88, 88));
    } else {
        horas_->setIcon(AppIcon::shield);
        horas_->setColor(RegistroColores::editado);
        horas_->setText(AppTexts::noComputaComoJornada(lang));
        horas_->setWidestText(QString());
    }
    const bool fuera = d.value(QStringLiteral("fueraDeZona")).toBool();
    zona_->setColor(fuera ? RegistroColores::pendiente : RegistroColores::aprobado);
    zona_->setIcon(fuera ? AppIcon::pinOff : AppIcon::pin);
    zona_->setText(fuera ? AppTexts::fueraDeZona(lang) : AppTexts::enZona(lang));
    // Why the zone rule left it to a person, and a kiosk's position as such.
    // A figure not shown holds no text.
    const auto figura = [this](MetricChip*& m, bool visible, const QString& text) {
        if (visible) {
            figuraRara(m)->setText(text);
            m->setVisible(true);
        } else if (m) {
            m->setText(QString());
            m->setVisible(false);
        }
    };
    figura(sinUbicacion_, d.value(QStringLiteral("sinUbicacion")).toBool(), AppTexts::sinUbicacion(lang));
    figura(fija_, RegistroCardDatos::posicionFija(d), AppTexts::posicionFijaDispositivo(lang));
    // The note itself is read in the edit dialog.
    figura(nota_, RegistroCardDatos::conNota(d), AppTexts::nota(lang));
    if (worker && contexto.conMapa && !mapa_) {
        mapa_ = new ChipButton(AppIcon::map, acento_, QString(), indicadores_);
        mapa_->setObjectName(QStringLiteral("verMapa"));
        indicadores_->layout()->addWidget(mapa_);
        connect(mapa_, &QPushButton::clicked, this, [this] { emit accion(Accion::verMapa, registro_); });
        pintarMapa();
    }
    if (mapa_) {
        mapa_->setText(AppTexts::verMapa(lang));
        mapa_->setVisible(worker != nullptr && contexto.conMapa);
    }
    const QString motivo = RegistroCardDatos::motivoDe(d, estado);
    if (!motivo.isEmpty()) {
        this->motivo()->setText(AppTexts::motivoRechazo(lang) + QStringLiteral(": ") + motivo);
        motivo_->setVisible(true);
    } else if (motivo_) {
        motivo_->setText(QString());
        motivo_->setVisible(false);
    }
    // The figures wrap anew at the card's next layout; until then the height
    // they needed for another record does not count.
    indicadores_->setMinimumHeight(0);

    mostrarAcciones(pendiente && contexto.puedeAprobar, lang);
}
