// What a record says, as its card shows it and as its height is keyed.
#include "screens/records/registro_card.h"
#include "screens/records/registro_card_datos.h"
#include "screens/records/registro_colores.h"

#include "texts/app_texts.h"

#include <QLatin1Char>
#include <QVariant>

namespace RegistroCardDatos {

// Whether the record was taken at the device's fixed position.
bool posicionFija(const QVariantMap& d)
{
    // One fixed end is enough: an entry at the fixed position with an exit located otherwise still
    // counts.
    return d.value(QStringLiteral("entradaFuenteUbicacion")).toString() == QLatin1String("fija")
           || d.value(QStringLiteral("salidaFuenteUbicacion")).toString() == QLatin1String("fija");
}

bool conNota(const QVariantMap& d)
{
    const QVariant n = d.value(QStringLiteral("notas"));
    // A missing, null or empty note counts as none; one of blanks alone still counts as a note.
    return n.isValid() && !n.isNull() && !n.toString().isEmpty();
}

QString motivoDe(const QVariantMap& data, const QString& estado)
{
    // A reason kept on a record in any other state is ignored, so mostrar() hides its label and
    // claveAltura() leaves it out.
    return estado == QLatin1String("rechazado") ? data.value(QStringLiteral("motivoCambioEstado")).toString()
                                                : QString();
}

QString subtituloDe(const TrabajadorModel* worker, const QString& lang)
{
    // An empty category gives an empty subtitle, which hides that line of the card and changes the
    // height key.
    return worker ? worker->categoria : AppTexts::accesoAdministrativo(lang);
}

// A stored time as stored; an exit not taken yet as "--:--".
QString horaDe(const QVariantMap& d, const QString& key)
{
    const QString t = d.value(key).toString();
    return t.isEmpty() ? QStringLiteral("--:--") : t;
}

}  // namespace RegistroCardDatos

QString RegistroCard::estadoDe(const QVariantMap& data)
{
    const QString e = data.value(QStringLiteral("estado")).toString();
    if (e == QLatin1String("aprobado") || e == QLatin1String("rechazado") || e == QLatin1String("editado"))
        return e;
    // A missing or unknown state is taken as pending, so such a record gets the approve and reject
    // buttons where the rights allow.
    return QStringLiteral("pendiente");
}

QColor RegistroCard::colorDe(const QString& estado)
{
    if (estado == QLatin1String("aprobado"))
        return RegistroColores::aprobado;
    if (estado == QLatin1String("rechazado"))
        return RegistroColores::rechazado;
    if (estado == QLatin1String("editado"))
        return RegistroColores::editado;
    return RegistroColores::pendiente;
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
    // Rounded to whole minutes before the split, so the minutes never reach 60: 7.999 hours is
    // 479.94, rounded to 480, shown as 8 and 0. Zero or negative hours give 0.
    const int minutos = horas > 0 ? qRound(horas * 60) : 0;
    return AppTexts::horasYMinutos(lang, minutos / 60, minutos % 60);
}

QString RegistroCard::nombreDe(const QVariantMap& data, const TrabajadorModel* worker, const QString& lang)
{
    // The worker's present name wins over the one stored with the record.
    if (worker)
        return worker->nombre;
    const QString nombre = data.value(QStringLiteral("workerName")).toString();
    return nombre.isEmpty() ? AppTexts::administrador(lang) : nombre;
}

// Each test here mirrors one in mostrar() or mostrarAcciones(); a change there that can alter the
// height needs its mark here. In "es", a plain pending record of an active worker with a category,
// with both rights, the map and a desktop window, gives "es-smpED----".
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
    key += QLatin1Char(RegistroCardDatos::subtituloDe(worker, contexto.lang).isEmpty() ? '-' : 's');
    key += QLatin1Char(contexto.puedeAprobar || contexto.puedeEditar ? 'm' : '-');
    key += QLatin1Char(worker && contexto.conMapa ? 'p' : '-');
    const bool acciones = estado == QLatin1String("pendiente") && contexto.puedeAprobar;
    // The edit right alone brings no button row, as in mostrarAcciones().
    key += QLatin1Char(acciones ? (contexto.puedeEditar ? 'E' : 'a') : '-');
    // Desktop buttons are 56 high instead of 44, which matters only where there are buttons.
    key += QLatin1Char(acciones && contexto.escritorio ? 'D' : '-');
    key += QLatin1Char(d.value(QStringLiteral("fueraDeZona")).toBool() ? 'z' : '-');
    key += QLatin1Char(d.value(QStringLiteral("sinUbicacion")).toBool() ? 'u' : '-');
    key += QLatin1Char(RegistroCardDatos::posicionFija(d) ? 'f' : '-');
    key += QLatin1Char(RegistroCardDatos::conNota(d) ? 'n' : '-');
    // The whole reason goes in because its label wraps: its text decides how many lines it takes
    // at a given width.
    if (const QString motivo = RegistroCardDatos::motivoDe(d, estado); !motivo.isEmpty())
        key += QChar(0x1F) + motivo;
    // The hours pill is as wide as any day's hours; a longer text is measured
    // when its card comes into sight.
    return key;
}
