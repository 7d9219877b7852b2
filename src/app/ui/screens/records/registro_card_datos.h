#pragma once

#include <QString>
#include <QVariantMap>

class TrabajadorModel;

// What a record's card reads from the stored record: shared by what the
// card shows and by the key of its height.
namespace RegistroCardDatos {

// Whether the record was taken at the device's fixed position.
bool posicionFija(const QVariantMap& d);
bool conNota(const QVariantMap& d);
// Why a rejected record was rejected; empty for any other state.
QString motivoDe(const QVariantMap& data, const QString& estado);
// The worker's category, or what an administrator's record is.
QString subtituloDe(const TrabajadorModel* worker, const QString& lang);
// A stored time as stored; an exit not taken yet as "--:--".
QString horaDe(const QVariantMap& d, const QString& key);

}  // namespace RegistroCardDatos
