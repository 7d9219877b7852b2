#include "screens/records/registro_card.h"

#include "appearance/app_skin_palette.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/app_menu.h"
#include "widgets/brand_button.h"
#include "widgets/chip_button.h"
#include "widgets/cross_fade.h"
#include "widgets/eliding_label.h"
#include "widgets/focus_ring.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/metric_chip.h"
#include "widgets/state_chip.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

const QColor kCardPendiente(0xF5, 0x9E, 0x0B);
const QColor kCardAprobado(0x22, 0xC5, 0x5E);
const QColor kCardRechazado(0xEF, 0x44, 0x44);
const QColor kCardEditado(0x3B, 0x82, 0xF6);
const QColor kCardAdmin(0x52, 0x25, 0xB3);
constexpr int kCambioEstadoMs = 300;

// Approve and reject: a gradient of the colour to its 80 %, white glyph and
// label; taller on desktop windows, where the pointer rather than a thumb
// aims at them.
BrandButton* botonLleno(const QColor& color, AppIcon icono, QWidget* parent)
{
    // A kit button: its glyph leads the label in either direction.
    auto* b = new BrandButton(BrandButton::Style::gradient, parent);
    QColor hasta = color;
    hasta.setAlphaF(0.8f);
    b->setGradient({color, hasta});
    b->setForeground(Qt::white);
    b->setIconGlyph(icono);
    b->setGlyphSize(16);
    b->setCornerRadius(12);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A rounded panel filled with one colour. Painted here rather than through
// a style sheet of its own: a list recycles cards as it scrolls, and every
// new card would otherwise pay for a style of its own on each such panel.
class PanelRelleno : public QFrame {
public:
    PanelRelleno(qreal radius, QWidget* parent) : QFrame(parent), radius_(radius) {}
    void setRelleno(const QColor& color)
    {
        if (color == color_)
            return;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    qreal radius_;
    QColor color_;
};

// The administrator's badge: white words on the badge colour inside a thin
// border, painted by the label itself for the same reason.
class InsigniaAdmin : public QLabel {
public:
    explicit InsigniaAdmin(QWidget* parent) : QLabel(parent) {}
    void setBorde(const QColor& color)
    {
        borde_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(borde_, 1));
            p.setBrush(kCardAdmin);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor borde_;
};

// Correcting the hours: a quieter square, the pencil on a tint of blue
// (deeper while pressed), its ring for keyboard focus only.
class BotonEditar : public QPushButton {
public:
    BotonEditar(const QColor& color, QWidget* parent) : QPushButton(parent), color_(color)
    {
        setIcon(AppIcons::icon(AppIcon::edit, 20, color));
        setIconSize(QSize(20, 20));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fondo = color_, borde = color_;
        fondo.setAlphaF(isDown() ? 0.22f : 0.1f);
        borde.setAlphaF(0.3f);
        const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(borde, 1));
        p.setBrush(fondo);
        p.drawRoundedRect(caja, 11.5, 11.5);
        const QRect glifo(QPoint(0, 0), iconSize());
        icon().paint(&p, QRect(rect().center() - glifo.center(), iconSize()));
        if (FocusRing::hasKeyboardFocus(this))
            FocusRing::paint(p, QRectF(rect()), 12, color_);
    }

private:
    QColor color_;
};

// A label's type and colour, set on the label rather than through a style
// sheet of its own (see PanelRelleno).
void tipo(QWidget* w, int pixeles, const QColor& color, std::optional<QFont::Weight> peso = std::nullopt,
          qreal espaciado = 0)
{
    QFont f;
    f.setPixelSize(pixeles);
    if (peso)
        f.setWeight(*peso);
    if (espaciado != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, espaciado);
    w->setFont(f);
    QPalette pal;
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

// Whether the record was taken at the device's fixed position.
bool posicionFija(const QVariantMap& d)
{
    return d.value(QStringLiteral("entradaFuenteUbicacion")).toString() == QLatin1String("fija")
           || d.value(QStringLiteral("salidaFuenteUbicacion")).toString() == QLatin1String("fija");
}

bool conNota(const QVariantMap& d)
{
    const QVariant n = d.value(QStringLiteral("notas"));
    return n.isValid() && !n.isNull() && !n.toString().isEmpty();
}

QString motivoDe(const QVariantMap& data, const QString& estado)
{
    return estado == QLatin1String("rechazado") ? data.value(QStringLiteral("motivoCambioEstado")).toString()
                                                : QString();
}

QString subtituloDe(const TrabajadorModel* worker, const QString& lang)
{
    return worker ? worker->categoria : AppTexts::accesoAdministrativo(lang);
}

// A stored time as stored; an exit not taken yet as "--:--".
QString horaDe(const QVariantMap& d, const QString& key)
{
    const QString t = d.value(key).toString();
    return t.isEmpty() ? QStringLiteral("--:--") : t;
}

}  // namespace

QString RegistroCard::estadoDe(const QVariantMap& data)
{
    const QString e = data.value(QStringLiteral("estado")).toString();
    if (e == QLatin1String("aprobado") || e == QLatin1String("rechazado") || e == QLatin1String("editado"))
        return e;
    return QStringLiteral("pendiente");
}

QColor RegistroCard::colorDe(const QString& estado)
{
    if (estado == QLatin1String("aprobado"))
        return kCardAprobado;
    if (estado == QLatin1String("rechazado"))
        return kCardRechazado;
    if (estado == QLatin1String("editado"))
        return kCardEditado;
    return kCardPendiente;
}

QString RegistroCard::etiquetaDe(const QString& lang, const QString& estado)
{
    if (estado == QLatin1String("aprobado"))
        return AppTexts::aprobados(lang);
    if (estado == QLatin1String("rechazado"))
        return AppTexts::rechazados(lang);
    if (estado == QLatin1String("editado"))
        return AppTexts::editados(lang);
    if (estado == QLatin1String("todos"))
        return AppTexts::todos(lang);
    return AppTexts::pendientes(lang);
}

QString RegistroCard::horasMin(double horas, const QString& lang)
{
    const int minutos = horas > 0 ? qRound(horas * 60) : 0;
    return AppTexts::horasYMinutos(lang, minutos / 60, minutos % 60);
}

QString RegistroCard::nombreDe(const QVariantMap& data, const TrabajadorModel* worker, const QString& lang)
{
    if (worker)
        return worker->nombre;
    const QString nombre = data.value(QStringLiteral("workerName")).toString();
    return nombre.isEmpty() ? AppTexts::administrador(lang) : nombre;
}

RegistroCard::RegistroCard(QWidget* parent) : AppCard(parent)
{
    QVBoxLayout* c = contentLayout();
    c->setSpacing(12);

    // Who, the state and the menu.
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    avatar_ = new AppAvatar(48, this);
    head->addWidget(avatar_);
    adminBadge_ = new InsigniaAdmin(this);
    adminBadge_->setObjectName(QStringLiteral("adminBadge"));
    adminBadge_->setTextFormat(Qt::PlainText);
    adminBadge_->setAlignment(Qt::AlignCenter);
    adminBadge_->setFixedSize(58, 44);
    head->addWidget(adminBadge_);
    auto* who = new QVBoxLayout();
    who->setSpacing(2);
    name_ = new ElidingLabel(1, this);
    sub_ = new ElidingLabel(1, this);
    who->addWidget(name_);
    who->addWidget(sub_);
    head->addLayout(who, 1);
    badge_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    head->addWidget(badge_);
    chip_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    head->addWidget(chip_);
    more_ = new AppIconButton(AppIcon::moreVertical, QString(), this);
    head->addWidget(more_);
    connect(more_, &AppIconButton::clicked, this, &RegistroCard::abrirMenu);
    c->addLayout(head);

    // Entry, an arrow, exit.
    tiempos_ = new PanelRelleno(14, this);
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
    columna(AppIcon::playArrow, kCardAprobado, entrada_, entradaRotulo_);
    flechaFondo_ = new PanelRelleno(15, tiempos_);
    flechaFondo_->setFixedSize(30, 30);
    auto* f = new QHBoxLayout(flechaFondo_);
    f->setContentsMargins(0, 0, 0, 0);
    flecha_ = new AppIconView(AppIcon::arrowForward, 14, Qt::gray, flechaFondo_);
    f->addWidget(flecha_, 0, Qt::AlignCenter);
    t->addWidget(flechaFondo_, 0, Qt::AlignVCenter);
    columna(AppIcon::stopSquare, kCardRechazado, salida_, salidaRotulo_);
    c->addWidget(tiempos_);

    // Hours, zone, position, note and the day map, wrapping on a narrow card.
    auto* indicadores = new QWidget(this);
    auto* flow = new FlowLayout(indicadores, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    horas_ = new MetricChip(AppIcon::clock, kCardEditado, QString(), indicadores);
    zona_ = new MetricChip(AppIcon::pin, kCardAprobado, QString(), indicadores);
    sinUbicacion_ = new MetricChip(AppIcon::question, kCardPendiente, QString(), indicadores);
    fija_ = new MetricChip(AppIcon::building, kCardEditado, QString(), indicadores);
    nota_ = new MetricChip(AppIcon::document, kCardEditado, QString(), indicadores);
    for (MetricChip* m : {horas_, zona_, sinUbicacion_, fija_, nota_})
        flow->addWidget(m);
    indicadores_ = indicadores;
    c->addWidget(indicadores);

    // Why a rejected record was rejected.
    motivo_ = new QLabel(this);
    motivo_->setTextFormat(Qt::PlainText);
    motivo_->setWordWrap(true);
    c->addWidget(motivo_);
}

QString RegistroCard::claveAltura(const RegistroReviewService::Fila& fila, const Contexto& contexto)
{
    const QVariantMap& d = fila.data;
    const QString estado = estadoDe(d);
    const TrabajadorModel* worker = contexto.trabajador(d.value(QStringLiteral("workerUid")).toString());
    // Built once for every row of a busy day: one allocation each.
    QString key;
    key.reserve(contexto.lang.size() + 12);
    key += contexto.lang;
    key += QLatin1Char(!worker ? 'A' : (!worker->activo ? 'i' : '-'));
    key += QLatin1Char(subtituloDe(worker, contexto.lang).isEmpty() ? '-' : 's');
    key += QLatin1Char(contexto.puedeAprobar || contexto.puedeEditar ? 'm' : '-');
    key += QLatin1Char(worker && contexto.conMapa ? 'p' : '-');
    const bool acciones = estado == QLatin1String("pendiente") && contexto.puedeAprobar;
    key += QLatin1Char(acciones ? (contexto.puedeEditar ? 'E' : 'a') : '-');
    key += QLatin1Char(acciones && contexto.escritorio ? 'D' : '-');
    key += QLatin1Char(d.value(QStringLiteral("fueraDeZona")).toBool() ? 'z' : '-');
    key += QLatin1Char(d.value(QStringLiteral("sinUbicacion")).toBool() ? 'u' : '-');
    key += QLatin1Char(posicionFija(d) ? 'f' : '-');
    key += QLatin1Char(conNota(d) ? 'n' : '-');
    if (const QString motivo = motivoDe(d, estado); !motivo.isEmpty())
        key += QChar(0x1F) + motivo;
    // The hours pill is as wide as any day's hours; a longer text is measured
    // when its card comes into sight.
    return key;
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
    tipo(adminBadge_, 10, Qt::white, QFont::ExtraBold, 0.5);
    static_cast<InsigniaAdmin*>(adminBadge_)->setBorde(pal.border);
    static_cast<PanelRelleno*>(tiempos_)->setRelleno(pal.surfaceMuted);
    for (QLabel* l : {entrada_, salida_})
        tipo(l, 13, texto, QFont::DemiBold);
    for (QLabel* l : {entradaRotulo_, salidaRotulo_})
        tipo(l, 10, muted);
    tipo(motivo_, 12, muted);
    QColor circulo = acento_;
    circulo.setAlphaF(0.12f);
    static_cast<PanelRelleno*>(flechaFondo_)->setRelleno(circulo);
    flecha_->setColor(AppTheme::readableText(acento_, pal.surfaceMuted));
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
    adminBadge_->setVisible(worker == nullptr);
    adminBadge_->setText(AppTexts::adminBadge(lang));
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
    const QString sub = subtituloDe(worker, lang);
    sub_->setFullText(sub);
    sub_->setVisible(!sub.isEmpty());
    if (!worker) {
        badge_->setTone(StateChip::Tone::accent);
        badge_->setText(AppTexts::administrador(lang));
    } else if (!worker->activo) {
        badge_->setTone(StateChip::Tone::neutral);
        badge_->setText(AppTexts::trabajadorInactivo(lang));
    } else {
        badge_->setText(QString());
    }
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

    entrada_->setText(horaDe(d, QStringLiteral("horaEntrada")));
    salida_->setText(horaDe(d, QStringLiteral("horaSalida")));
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
        horas_->setColor(kCardEditado);
        horas_->setText(AppTexts::noComputaComoJornada(lang));
        horas_->setWidestText(QString());
    }
    const bool fuera = d.value(QStringLiteral("fueraDeZona")).toBool();
    zona_->setColor(fuera ? kCardPendiente : kCardAprobado);
    zona_->setIcon(fuera ? AppIcon::pinOff : AppIcon::pin);
    zona_->setText(fuera ? AppTexts::fueraDeZona(lang) : AppTexts::enZona(lang));
    // Why the zone rule left it to a person, and a kiosk's position as such.
    // A figure not shown holds no text.
    const auto figura = [](MetricChip* m, bool visible, const QString& text) {
        m->setText(visible ? text : QString());
        m->setVisible(visible);
    };
    figura(sinUbicacion_, d.value(QStringLiteral("sinUbicacion")).toBool(), AppTexts::sinUbicacion(lang));
    figura(fija_, posicionFija(d), AppTexts::posicionFijaDispositivo(lang));
    // The note itself is read in the edit dialog.
    figura(nota_, conNota(d), AppTexts::nota(lang));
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
    const QString motivo = motivoDe(d, estado);
    motivo_->setText(motivo.isEmpty() ? QString() : AppTexts::motivoRechazo(lang) + QStringLiteral(": ") + motivo);
    motivo_->setVisible(!motivo.isEmpty());
    // The figures wrap anew at the card's next layout; until then the height
    // they needed for another record does not count.
    indicadores_->setMinimumHeight(0);

    mostrarAcciones(pendiente && contexto.puedeAprobar, lang);
}

void RegistroCard::mostrarAcciones(bool visibles, const QString& lang)
{
    // Approve and reject buttons exist only on a pending record, with the
    // edit button beside them for whoever may correct hours.
    const auto quitar = [](QWidget* w) {
        // Deleted later, as its own click may be what changed the record.
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    };
    if (!visibles && acciones_) {
        contentLayout()->removeWidget(acciones_);
        quitar(acciones_);
        acciones_ = nullptr;
        ok_ = no_ = nullptr;
        editar_ = nullptr;
    }
    if (visibles && !acciones_) {
        acciones_ = new QWidget(this);
        auto* row = new QHBoxLayout(acciones_);
        row->setContentsMargins(0, 4, 0, 0);
        row->setSpacing(8);
        ok_ = botonLleno(kCardAprobado, AppIcon::check, acciones_);
        ok_->setObjectName(QStringLiteral("aprobar"));
        no_ = botonLleno(kCardRechazado, AppIcon::closeCircle, acciones_);
        no_->setObjectName(QStringLiteral("rechazar"));
        row->addWidget(ok_, 1);
        row->addWidget(no_, 1);
        connect(ok_, &QPushButton::clicked, this, [this] { emit accion(Accion::aprobar, registro_); });
        connect(no_, &QPushButton::clicked, this, [this] { emit accion(Accion::rechazar, registro_); });
        contentLayout()->addWidget(acciones_);
    }
    if (acciones_ && puedeEditar_ && !editar_) {
        editar_ = new BotonEditar(kCardEditado, acciones_);
        editar_->setObjectName(QStringLiteral("editar"));
        static_cast<QHBoxLayout*>(acciones_->layout())->addWidget(editar_, 0, Qt::AlignVCenter);
        connect(editar_, &QPushButton::clicked, this, [this] { emit accion(Accion::editar, registro_); });
    } else if (acciones_ && !puedeEditar_ && editar_) {
        quitar(editar_);
        editar_ = nullptr;
    }
    if (acciones_) {
        const int alto = escritorio_ ? 56 : 44;
        if (ok_->height() != alto || ok_->minimumHeight() != alto) {
            for (BrandButton* b : {ok_, no_})
                b->setFixedButtonHeight(alto);
            // The card is measured again at once, before the layouts' own
            // requests come round: every cached size on the way is dropped.
            acciones_->layout()->invalidate();
            acciones_->updateGeometry();
            contentLayout()->invalidate();
        }
        ok_->setText(AppTexts::aprobar(lang));
        no_->setText(AppTexts::rechazar(lang));
        if (editar_) {
            editar_->setToolTip(AppTexts::editar(lang));
            editar_->setAccessibleName(AppTexts::editar(lang));
        }
    }
}

void RegistroCard::abrirMenu()
{
    // The menu acts on the record as it was when opened, whatever the card
    // shows meanwhile. Its entries follow the rights alone: an approved or
    // rejected record can be decided again. It belongs to the window, as a
    // live change may take this card away while it is open.
    const Registro registro = registro_;
    QPointer<RegistroCard> self(this);
    QPointer<QMenu> menu = new AppMenu(window());
    QAction* a = puedeAprobar_ ? menu->addAction(AppIcons::icon(AppIcon::check, AppMenu::kGlyphSize, kCardAprobado),
                                                 AppTexts::aprobar(lang_))
                               : nullptr;
    QAction* r = puedeAprobar_ ? menu->addAction(AppIcons::icon(AppIcon::close, AppMenu::kGlyphSize, kCardRechazado),
                                                 AppTexts::rechazar(lang_))
                               : nullptr;
    QAction* e = puedeEditar_ ? menu->addAction(AppIcons::icon(AppIcon::edit, AppMenu::kGlyphSize, kCardEditado),
                                                AppTexts::editarRegistro(lang_))
                              : nullptr;
    QAction* chosen = menu->exec(more_->mapToGlobal(QPoint(0, more_->height())));
    if (menu)
        menu->deleteLater();
    if (!self || !chosen)
        return;
    if (chosen == a)
        emit accion(Accion::aprobar, registro);
    else if (chosen == r)
        emit accion(Accion::rechazar, registro);
    else if (chosen == e)
        emit accion(Accion::editar, registro);
}
