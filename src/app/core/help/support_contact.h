#pragma once

#include <QString>
#include <QUrl>

// Where users write for technical help. The address is a deployment setting,
// KALVENTO_SUPPORT_EMAIL; nothing is built in, so a deployment that sets none
// has no support address and the screens say so.
namespace SupportContact {

// The address, or empty when support is not set up.
QString supportEmail();

// The mail link the help screen opens: subject "Soporte Kalvento" and a body
// with the fields support needs, each percent-encoded as a URI component.
QUrl supportMailUrl(const QString& address);

}  // namespace SupportContact
