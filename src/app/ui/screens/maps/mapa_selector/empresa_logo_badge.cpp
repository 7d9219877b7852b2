/*
 * Chooses a company logo by brightness and steps down to the other logo and then to a painted
 * building icon. setLogos() only stores the addresses, so mostrar() has to follow it. mostrado_
 * and alternativo_ hold the current address and the next one to try, and the failure handler moves
 * along them.
 */
#include "screens/maps/mapa_selector/empresa_logo_badge.h"

#include "screens/maps/mapa_selector/selector_style.h"
#include "widgets/app_icons.h"

#include <QDebug>
#include <QPainter>
#include <QTimer>

EmpresaLogoBadge::EmpresaLogoBadge(const QString& empresaId, const QString& empresaNombre, QWidget* parent)
    : NetworkImage(parent), empresaId_(empresaId), empresaNombre_(empresaNombre)
{
    setFixedSize(52, 52);
    setFitInside(true);
    // Without a logo, or when none loads: the building icon.
    setFallback([](QPainter& p, const QRectF& area) {
        AppIcons::paint(p, AppIcon::building, area.adjusted(11, 11, -11, -11), zonasel::kBrand);
    });
    connect(this, &NetworkImage::stateChanged, this, [this](NetworkImage::State state) {
        if (state != NetworkImage::State::Failed)
            return;
        qDebug().noquote() << "Logo de empresa no cargado:" << mostrado_ << "alternativo:" << alternativo_;
        // Not from inside the failed load's own answer: the image drops that
        // request when its address changes.
        const QString failed = mostrado_, fallback = alternativo_;
        QTimer::singleShot(0, this, [this, failed, fallback] {
            // mostrar() may have switched the logo before this runs; a failure of the old address
            // must not replace the new one.
            if (mostrado_ != failed)
                return;
            // The alternative is tried with no alternative of its own, so the chain ends: "b"
            // fails, "a" is tried, "a" fails, the icon stays.
            if (!fallback.isEmpty() && fallback != failed)
                mostrarUrl(fallback, QString());
            else
                mostrarUrl(QString(), QString());
        });
    });
}

void EmpresaLogoBadge::setLogos(const QString& claro, const QString& oscuro)
{
    claro_ = claro;
    oscuro_ = oscuro;
}

void EmpresaLogoBadge::mostrar(bool dark)
{
    const QString light = claro_.trimmed();
    const QString darkUrl = oscuro_.trimmed();
    const QString preferred = dark ? darkUrl : light;
    const QString other = dark ? light : darkUrl;
    // With only one address given, it is shown in both modes and has no fallback.
    const QString shown = preferred.isEmpty() ? other : preferred;
    const QString fallback = preferred.isEmpty() ? QString() : other;
    qDebug().noquote() << "Logo de empresa:" << empresaId_ << empresaNombre_ << (dark ? "oscuro" : "claro")
                       << "claro=" << light << "oscuro=" << darkUrl << "elegido=" << shown
                       << "alternativo=" << fallback;
    mostrarUrl(shown, fallback);
}

void EmpresaLogoBadge::mostrarUrl(const QString& url, const QString& alternativo)
{
    // Both fields are set before setUrl(), so a state change raised by it finds the new values.
    mostrado_ = url;
    alternativo_ = alternativo;
    if (this->url() != url)
        setUrl(url);
}
