#pragma once

#include "appearance/app_skin_palette.h"

#include <QObject>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The worker's minimum hours: a heading, what the minimum means and the
// field. Its widgets go straight into the form's column, as the other rows
// of the form.
class EditorHorasSection : public QObject {
    Q_OBJECT

public:
    EditorHorasSection(QWidget* column, QVBoxLayout* col);

    QLabel* title() const
    {
        return title_;
    }
    QLineEdit* field() const
    {
        return field_;
    }
    void setVisible(bool visible);
    // Shows a stored value; the text shown is what reading back compares to.
    void mostrar(double horas);
    // The typed value when the user changed the field, else nothing: the
    // stored one may be finer than any text the field could show it as.
    std::optional<double> leerCambio() const;
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p);

private:
    QLabel* title_ = nullptr;
    QLabel* desc_ = nullptr;
    QLineEdit* field_ = nullptr;
    QString mostradas_;
};
