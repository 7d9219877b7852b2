#pragma once

#include <QString>
#include <QUrl>

// Where users write for technical help. The address is a deployment setting:
// KALVENTO_SUPPORT_EMAIL when set, else the product's support mailbox.
namespace SupportContact {

QString supportEmail();

// The mail link the help screen opens: subject "Soporte Kalvento" and a body
// with the fields support needs, each percent-encoded as a URI component.
QUrl supportMailUrl(const QString& address);

}  // namespace SupportContact
