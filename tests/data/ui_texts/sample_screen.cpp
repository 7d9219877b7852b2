// Fixture of the shown-text check: the lines marked "shown" hold a text
// written in the source that a person would see; the others must pass.
#include "sample_screen.h"

void SampleScreen::retranslate()
{
    const QString lang = languageCode();
    title_->setText(QStringLiteral("Reintentar"));  // shown
    email_->setPlaceholder(QStringLiteral("nombre@empresa.com"));  // shown
    slider_->setAccessibleName(QStringLiteral("radio"));  // shown
    save_->setToolTip(QString::fromUtf8("Guardar cambios"));  // shown
    ToastService::show(this, QStringLiteral("Error"), AppTexts::error(lang), kRed);  // shown
    auto* label = new QLabel(QStringLiteral("Vista previa"));  // shown
    const QString hint = QStringLiteral("Obteniendo ubicación...");  // shown
    auto* button = new AppIconButton(AppIcon::edit, QStringLiteral("foto"), this);  // shown
    chip_->setText(QStringLiteral("%1 · %2 km").arg(zona, distancia));  // shown
    box_->addItem(QStringLiteral("📍 ") + AppTexts::todos(lang), QStringLiteral("todos"));
    // A text is shown wherever it stands: the first of a braced list, a
    // word kept in a variable, a text drawn by hand, a unit set apart.
    const QList<DialogAction> actions = {
        {QStringLiteral("Cancelar"), false, {}},  // shown
        {AppTexts::confirmar(lang), true, {}}};
    box_->addItems({QStringLiteral("Mañana"), AppTexts::tarde(lang)});  // shown
    const QStringList turnos{QStringLiteral("Turno partido"), AppTexts::turnoNoche(lang)};  // shown
    const QString rol = QStringLiteral("Supervisión");  // shown
    painter.drawText(area, Qt::AlignCenter, QStringLiteral("hoy"));  // shown
    const QString unidad = QStringLiteral(" km");  // shown
    const QString horas = QStringLiteral("%1 h").arg(total);  // shown

    // What nobody reads as a text of the screen.
    setObjectName(QStringLiteral("Pantalla principal"));
    title_->setStyleSheet(QStringLiteral("QLabel { color: #111; font-size: 14px; }"));
    qCInfo(lcSample) << "Cargando datos de la empresa" << id;
    if (lang == QLatin1String("Español"))
        return;
    const QVariantMap args{{QStringLiteral("empresaNombre"), nombre}, {QStringLiteral("ubicacion"), lugar}};
    const QString margen = QStringLiteral("%1px").arg(8);
    painter.drawText(area, Qt::AlignCenter, QString::number(dia));
    title_->setText(AppTexts::guardar(lang));
    sep_->setText(QStringLiteral(" · "));
    icon_->setText(QStringLiteral("☀"));
    time_->setText(date.toString(QStringLiteral("dd/MM HH:mm")));
    throw AppException(&AppTexts::preferenciaNoGuardada, {}, QStringLiteral("preferencia ") + key);
}
