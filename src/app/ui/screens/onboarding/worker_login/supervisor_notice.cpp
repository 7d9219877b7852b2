/*
 * Turns a supervisor state into one note: the hint decides the words, while canOpenWorkspace
 * decides the icon, colours and weight. Nothing is kept between calls, so mostrar has to run again
 * after a change of worker, check, company colour, skin or language.
 */
#include "screens/onboarding/worker_login/supervisor_notice.h"

#include "appearance/app_skin_palette.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"

#include <QColor>
#include <QFont>

SupervisorNotice::SupervisorNotice(QWidget* parent) : NoticeBox(AppIcon::infoFilled, parent)
{
    setObjectName(QStringLiteral("supervisorBox"));
}

void SupervisorNotice::mostrar(const EstadoSupervisor& estado, bool comprobando, bool trabajadorElegido,
                               const QColor& empresaColor, const AppSkinPalette& pal, const QString& lang)
{
    // The running check, else the hint.
    QString hint;
    // A running check outranks the stored state, so a hint from an earlier answer is not shown
    // meanwhile. A hint value not named here leaves the text empty, which hides the note at the
    // end.
    if (comprobando)
        hint = AppTexts::comprobandoAccesoSupervisor(lang);
    else if (estado.hint == EstadoSupervisor::Hint::activo)
        hint = AppTexts::supervisorActivoEnEmpresa(lang);
    else if (estado.hint == EstadoSupervisor::Hint::pendiente)
        hint = WorkerLoginService::kHintPendiente(lang);
    else if (estado.hint == EstadoSupervisor::Hint::pendienteOtraCuenta)
        hint = WorkerLoginService::kHintPendienteOtraCuenta(lang);
    setText(hint);
    if (comprobando) {
        setIcon(AppIcon::clock);
    } else {
        setIcon(estado.canOpenWorkspace ? AppIcon::starCircle : AppIcon::infoFilled);
    }
    // The company's tint waits until the check is over, so an old canOpenWorkspace cannot colour
    // the clock note.
    if (!comprobando && estado.canOpenWorkspace) {
        QColor fill = empresaColor;
        fill.setAlphaF(0.12f);
        QColor border = empresaColor;
        border.setAlphaF(0.30f);
        setColors(fill, border, AppTheme::readableText(empresaColor, pal.surface), pal.textPrimary);
        setTextWeight(QFont::DemiBold);
    } else {
        QColor secondary = pal.textPrimary;
        secondary.setAlphaF(0.72f);
        setColors(pal.surfaceMuted, pal.inputBorder, secondary, secondary);
        setTextWeight(QFont::Normal);
    }
    setVisible(trabajadorElegido && !hint.isEmpty());
}
