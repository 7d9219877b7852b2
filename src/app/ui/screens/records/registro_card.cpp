#include "screens/records/registro_card.h"

#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_icons.h"
#include "widgets/state_chip.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace {

const QColor kCardPendiente(0xF5, 0x9E, 0x0B);
const QColor kCardAprobado(0x22, 0xC5, 0x5E);
const QColor kCardRechazado(0xEF, 0x44, 0x44);
const QColor kCardEditado(0x3B, 0x82, 0xF6);

QString corta(const QString& hora)
{
    return hora.size() >= 5 ? hora.left(5) : (hora.isEmpty() ? QStringLiteral("--:--") : hora);
}

QPushButton* botonLleno(const QColor& color, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:12px;"
                                    "padding:8px 14px;font-weight:600}QPushButton:focus{outline:2px solid %2}")
                         .arg(color.name(), color.darker(140).name()));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString motivoDe(const QVariantMap& data, const QString& estado)
{
    const QString motivo = data.value(QStringLiteral("motivoCambioEstado")).toString();
    return estado == QLatin1String("rechazado") ? motivo : QString();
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
    head_ = new QHBoxLayout();
    avatar_ = new AppAvatar(40, this);
    head_->addWidget(avatar_);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    head_->addWidget(name_, 1);
    badge_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    head_->addWidget(badge_);
    chip_ = new StateChip(QString(), StateChip::Tone::neutral, this);
    head_->addWidget(chip_);
    more_ = new AppIconButton(AppIcon::moreVertical, QString(), this);
    head_->addWidget(more_);
    connect(more_, &AppIconButton::clicked, this, &RegistroCard::abrirMenu);
    c->addLayout(head_);

    times_ = new QLabel(this);
    times_->setTextFormat(Qt::PlainText);
    c->addWidget(times_);
    notas_ = new QLabel(this);
    motivo_ = new QLabel(this);
    for (QLabel* l : {notas_, motivo_}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        c->addWidget(l);
    }
}

QString RegistroCard::claveAltura(const RegistroReviewService::Fila& fila, const Contexto& contexto)
{
    const QVariantMap& d = fila.data;
    const QString estado = estadoDe(d);
    const TrabajadorModel* worker = contexto.trabajador(d.value(QStringLiteral("workerUid")).toString());
    QString key = contexto.lang;
    key += QLatin1Char(!worker || !worker->activo ? 'b' : '-');
    key += QLatin1Char(contexto.puedeAprobar || contexto.puedeEditar ? 'm' : '-');
    key += QLatin1Char(worker && contexto.conMapa ? 'p' : '-');
    key += QLatin1Char(estado == QLatin1String("pendiente") && contexto.puedeAprobar ? 'a' : '-');
    key += QLatin1Char(d.contains(QStringLiteral("horasTrabajadas")) ? 'h' : '-');
    key += QLatin1Char(d.value(QStringLiteral("fueraDeZona")).toBool() ? 'z' : '-');
    const QString notas = d.value(QStringLiteral("notas")).toString();
    const QString motivo = motivoDe(d, estado);
    if (!notas.isEmpty() || !motivo.isEmpty())
        key += QChar(0x1F) + notas + QChar(0x1F) + motivo;
    return key;
}

void RegistroCard::aplicarAspecto(const Contexto& contexto)
{
    aspecto_ = contexto.aspecto;
    const QColor texto = contexto.texto;
    name_->setStyleSheet(QStringLiteral("font-weight:700;font-size:15px;color:%1").arg(texto.name()));
    times_->setStyleSheet(QStringLiteral("color:%1").arg(texto.name()));
    const QString muted = QStringLiteral("font-size:12px;color:%1").arg(AppTheme::current().inputLabel.name());
    notas_->setStyleSheet(muted);
    motivo_->setStyleSheet(muted);
}

void RegistroCard::mostrar(const RegistroReviewService::Fila& fila, const Contexto& contexto)
{
    const QVariantMap& d = fila.data;
    const QString workerUid = d.value(QStringLiteral("workerUid")).toString();
    const TrabajadorModel* worker = contexto.trabajador(workerUid);
    const bool igual = !vacia_ && registro_.fila.id == fila.id && worker == worker_ && lang_ == contexto.lang
                       && aspecto_ == contexto.aspecto && puedeAprobar_ == contexto.puedeAprobar
                       && puedeEditar_ == contexto.puedeEditar && conMapa_ == contexto.conMapa
                       && registro_.fila.data == d;
    if (igual)
        return;
    vacia_ = false;
    if (aspecto_ != contexto.aspecto)
        aplicarAspecto(contexto);
    const QString& lang = contexto.lang;
    lang_ = lang;
    puedeAprobar_ = contexto.puedeAprobar;
    puedeEditar_ = contexto.puedeEditar;
    conMapa_ = contexto.conMapa;
    worker_ = worker;
    registro_.fila = fila;
    registro_.nombre = nombreDe(d, worker, lang);
    registro_.minimo = worker ? worker->minimoHoras : 0;
    registro_.trabajadorId = worker ? worker->id : QString();
    const QString estado = estadoDe(d);

    setBorder(colorDe(estado).lighter(150));
    avatar_->setName(registro_.nombre);
    const QUrl foto = worker && worker->tieneFoto() ? QUrl(*worker->fotoUrl) : QUrl();
    if (foto != avatar_->imageUrl()) {
        // Another record's photo never shows on this one while its own loads.
        avatar_->clearImage();
        avatar_->setImageUrl(foto);
    }
    name_->setText(registro_.nombre);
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
    more_->setVisible(contexto.puedeAprobar || contexto.puedeEditar);
    more_->setLabel(AppTexts::masAcciones(lang));
    if (worker && contexto.conMapa && !map_) {
        map_ = new AppIconButton(AppIcon::pin, QString(), this);
        map_->setObjectName(QStringLiteral("verMapa"));
        head_->addWidget(map_);
        connect(map_, &AppIconButton::clicked, this, [this] { emit accion(Accion::verMapa, registro_); });
    }
    if (map_) {
        map_->setLabel(AppTexts::verMapa(lang));
        map_->setVisible(worker && contexto.conMapa);
    }

    QString linea = AppTexts::entrada(lang) + QStringLiteral(" ")
                    + corta(d.value(QStringLiteral("horaEntrada")).toString()) + QStringLiteral("  ·  ")
                    + AppTexts::salida2(lang) + QStringLiteral(" ")
                    + corta(d.value(QStringLiteral("horaSalida")).toString());
    if (d.contains(QStringLiteral("horasTrabajadas")))
        linea += QStringLiteral("  ·  ") + horasMin(d.value(QStringLiteral("horasTrabajadas")).toDouble(), lang);
    if (d.value(QStringLiteral("fueraDeZona")).toBool())
        linea += QStringLiteral("  ·  ") + AppTexts::fueraDeZona(lang);
    // Why the zone rule left it to a person, and a kiosk's position as such.
    if (d.value(QStringLiteral("sinUbicacion")).toBool())
        linea += QStringLiteral("  ·  ") + AppTexts::sinUbicacion(lang);
    if (d.value(QStringLiteral("entradaFuenteUbicacion")).toString() == QLatin1String("fija")
        || d.value(QStringLiteral("salidaFuenteUbicacion")).toString() == QLatin1String("fija"))
        linea += QStringLiteral("  ·  ") + AppTexts::posicionFijaDispositivo(lang);
    times_->setText(linea);
    const QString notas = d.value(QStringLiteral("notas")).toString();
    notas_->setText(notas);
    notas_->setVisible(!notas.isEmpty());
    const QString motivo = motivoDe(d, estado);
    motivo_->setText(motivo.isEmpty() ? QString() : AppTexts::motivoRechazo(lang) + QStringLiteral(": ") + motivo);
    motivo_->setVisible(!motivo.isEmpty());
    mostrarAcciones(estado == QLatin1String("pendiente") && contexto.puedeAprobar, lang);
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
        ok_ = no_ = editar_ = nullptr;
    }
    if (visibles && !acciones_) {
        acciones_ = new QWidget(this);
        auto* row = new QHBoxLayout(acciones_);
        row->setContentsMargins(0, 0, 0, 0);
        ok_ = botonLleno(kCardAprobado, acciones_);
        ok_->setObjectName(QStringLiteral("aprobar"));
        no_ = botonLleno(kCardRechazado, acciones_);
        no_->setObjectName(QStringLiteral("rechazar"));
        row->addWidget(ok_, 1);
        row->addWidget(no_, 1);
        connect(ok_, &QPushButton::clicked, this, [this] { emit accion(Accion::aprobar, registro_); });
        connect(no_, &QPushButton::clicked, this, [this] { emit accion(Accion::rechazar, registro_); });
        contentLayout()->addWidget(acciones_);
    }
    if (acciones_ && puedeEditar_ && !editar_) {
        editar_ = botonLleno(kCardEditado, acciones_);
        editar_->setObjectName(QStringLiteral("editar"));
        static_cast<QHBoxLayout*>(acciones_->layout())->addWidget(editar_, 1);
        connect(editar_, &QPushButton::clicked, this, [this] { emit accion(Accion::editar, registro_); });
    } else if (acciones_ && !puedeEditar_ && editar_) {
        quitar(editar_);
        editar_ = nullptr;
    }
    if (acciones_) {
        ok_->setText(AppTexts::aprobar(lang));
        no_->setText(AppTexts::rechazar(lang));
        if (editar_)
            editar_->setText(AppTexts::editar(lang));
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
    QPointer<QMenu> menu = new QMenu(window());
    QAction* a = puedeAprobar_
                     ? menu->addAction(AppIcons::icon(AppIcon::check, 16, kCardAprobado), AppTexts::aprobar(lang_))
                     : nullptr;
    QAction* r = puedeAprobar_
                     ? menu->addAction(AppIcons::icon(AppIcon::close, 16, kCardRechazado), AppTexts::rechazar(lang_))
                     : nullptr;
    QAction* e = puedeEditar_
                     ? menu->addAction(AppIcons::icon(AppIcon::edit, 16, kCardEditado), AppTexts::editarRegistro(lang_))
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
