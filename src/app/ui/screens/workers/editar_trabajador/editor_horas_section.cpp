/*
 * Adds the minimum-hours rows to the form's column and turns the typed text back into a number
 * only when it differs from what was shown. mostrar puts the stored value in the field and
 * remembers that text, and leerCambio compares the field with it, so an untouched field gives
 * nothing to write.
 */
#include "screens/workers/editar_trabajador/editor_horas_section.h"

#include "screens/workers/editar_trabajador/editor_form_parts.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"

#include <QChar>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

EditorHorasSection::EditorHorasSection(QWidget* column, QVBoxLayout* col) : QObject(column)
{
    title_ = editor_form::seccion(column);
    col->addWidget(title_);
    desc_ = new QLabel(column);
    desc_->setObjectName(QStringLiteral("horasDesc"));
    desc_->setTextFormat(Qt::PlainText);
    desc_->setWordWrap(true);
    col->addWidget(desc_);
    field_ = editor_form::campo(column, "horasField");
    field_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    col->addWidget(field_);
}

void EditorHorasSection::setVisible(bool visible)
{
    title_->setVisible(visible);
    field_->setVisible(visible);
    desc_->setVisible(visible);
}

void EditorHorasSection::mostrar(double horas)
{
    // The shortest text that reads back as the stored value: 7.75 stays 7.75.
    mostradas_ = QLocale::c().toString(horas, 'g', QLocale::FloatingPointShortest);
    field_->setText(mostradas_);
}

std::optional<double> EditorHorasSection::leerCambio() const
{
    // Before the first mostrar the remembered text is empty, so a blank field counts as unchanged.
    const QString texto = field_->text().trimmed();
    if (texto == mostradas_)
        return std::nullopt;
    // A decimal comma is read as a point, so "7,5" gives 7.5. Text that is no number, an emptied
    // field included, gives 0, and a negative such as "-2" is raised to 0.
    bool ok = false;
    const double h = QString(texto).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? std::max(0.0, h) : 0.0;
}

void EditorHorasSection::retranslate(const QString& lang)
{
    title_->setText(AppTexts::horasMinimas(lang));
    desc_->setText(AppTexts::horasMinimasDesc(lang));
    field_->setAccessibleName(AppTexts::horasMinimas(lang));
    // The mark before the bracket keeps it closing the left-to-right hint
    // when the words inside are Arabic.
    field_->setPlaceholderText(AppTexts::ejemploHorasMinimas(lang, AppTexts::sinMinimo(lang) + QChar(0x200E)));
}

void EditorHorasSection::applyTheme(const AppSkinPalette& p)
{
    desc_->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::readableText(QColor(0xF59E0B), p.background).name()));
}
