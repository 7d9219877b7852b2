/*
 * Asks for a rejection reason or for corrected hours in a dialog, as coroutines that suspend until
 * it closes. The fields' change signals copy what is typed into shared storage held by both the
 * coroutine and the handlers. The answer is read from that storage after the wait, so it does not
 * depend on the fields still existing. Only the result "ok" yields a value; anything else counts
 * as cancelled.
 */
#include "screens/records/registro_dialogs.h"

#include "screens/records/registro_colores.h"

#include "navigation/navigator.h"
#include "services/registro_service.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/app_text_field.h"

#include <QList>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace RegistroDialogs {

QCoro::Task<std::optional<QString>> pedirMotivoRechazo(Navigator* nav, QString nombre, QString lang)
{
    auto* dialog = new AppDialog(AppTexts::motivoRechazo(lang), nombre,
                                 {{AppTexts::cancelar(lang), QVariant(), QColor()},
                                  {AppTexts::rechazar(lang), QStringLiteral("ok"), RegistroColores::rechazado}});
    auto* field = new AppTextField(AppTexts::motivoRechazo(lang), dialog);
    field->setPlaceholder(AppTexts::escribeMotivo(lang));
    dialog->setBody(field);
    auto motivo = std::make_shared<QString>();
    QObject::connect(field, &AppTextField::textChanged, dialog, [motivo](const QString& t) { *motivo = t; });
    QObject::connect(field, &AppTextField::submitted, dialog, &AppDialog::submit);
    DialogOptions options;
    options.maxWidth = 460;
    const QVariant result = co_await nav->showDialog(dialog, options);
    if (result.toString() != QLatin1String("ok"))
        co_return std::nullopt;
    // A blank reason comes back as an empty string, which callers must tell apart from the nullopt
    // of a cancelled dialog.
    co_return motivo->trimmed();
}

QCoro::Task<std::optional<HorasCorregidas>> pedirHoras(Navigator* nav, QVariantMap data, QString nombre, QString lang)
{
    auto* dialog = new AppDialog(AppTexts::editarRegistro(lang), nombre,
                                 {{AppTexts::cancelar(lang), QVariant(), QColor()},
                                  {AppTexts::guardarCambios(lang), QStringLiteral("ok"), RegistroColores::editado}});
    auto* body = new QWidget(dialog);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    // Entry, exit and notes keep this order throughout: the labels, the object names, the fields
    // and the final answer all go by the same index. Starting from the stored values means a field
    // left untouched is returned as it was, apart from trimming; a missing key starts as empty
    // text.
    auto valores = std::make_shared<QStringList>(QStringList{data.value(QStringLiteral("horaEntrada")).toString(),
                                                             data.value(QStringLiteral("horaSalida")).toString(),
                                                             data.value(QStringLiteral("notas")).toString()});
    const QStringList labels{AppTexts::entrada(lang), AppTexts::salida2(lang), AppTexts::notasJustificacion(lang)};
    QList<AppTextField*> fields;
    for (int i = 0; i < 3; ++i) {
        auto* f = new AppTextField(labels[i], body);
        f->setObjectName(
            QStringList{QStringLiteral("horaEntrada"), QStringLiteral("horaSalida"), QStringLiteral("notas")}[i]);
        // Filled before the change handler is connected; the shared list already holds this value.
        f->setText(valores->at(i));
        if (i < 2)
            f->setPlaceholder(QStringLiteral("HH:mm"));
        // With the body as context, the connection ends when the body is destroyed, so the
        // captured field is not used after it. Typing in a field also removes the error shown
        // under it.
        QObject::connect(f, &AppTextField::textChanged, body, [valores, i, f](const QString& t) {
            (*valores)[i] = t;
            f->clearError();
        });
        QObject::connect(f, &AppTextField::submitted, dialog, &AppDialog::submit);
        v->addWidget(f);
        fields << f;
    }
    dialog->setBody(body);
    // Times that give no worked time keep the dialog open with the reason
    // under them, so what was typed is not lost.
    dialog->setCheck([valores, entrada = fields.at(0), salida = fields.at(1), lang] {
        // No result and a total of zero or less are both refused. The notes take no part in the
        // check.
        const std::optional<double> horas =
            RegistroService::calcularHorasReales(valores->at(0).trimmed(), valores->at(1).trimmed());
        if (horas && *horas > 0)
            return true;
        // The reason under the time that is wrong: a time that is no time
        // ("25:99") is its own field's; an exit not after the entry is the
        // exit's.
        const bool entradaValida = RegistroService::normalizarHora(valores->at(0)).has_value();
        const bool salidaValida = RegistroService::normalizarHora(valores->at(1)).has_value();
        if (!entradaValida)
            entrada->setError(AppTexts::revisaHoraEntradaSalida(lang));
        // With "25:99" and a valid exit, only the entry is marked. With two valid times the order
        // is at fault, so the exit is marked; with two invalid ones, both are.
        if (!salidaValida || entradaValida)
            salida->setError(AppTexts::revisaHoraEntradaSalida(lang));
        return false;
    });
    DialogOptions options;
    options.maxWidth = 460;
    const QVariant result = co_await nav->showDialog(dialog, options);
    if (result.toString() != QLatin1String("ok"))
        co_return std::nullopt;
    // The times go back as typed, only trimmed: the normalised form is used for checking and not
    // returned.
    co_return HorasCorregidas{valores->at(0).trimmed(), valores->at(1).trimmed(), valores->at(2).trimmed()};
}

}  // namespace RegistroDialogs
