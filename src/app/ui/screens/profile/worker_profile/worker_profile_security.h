#pragma once

#include "screens/profile/worker_profile/profile_section.h"

#include "widgets/error_line.h"

class BrandButton;
class QAction;
class QLineEdit;

// The security section of the worker's profile page: the PIN change form
// (current PIN, new PIN, its confirmation), its error line and its button.
// The page stores the change; the form only checks what is typed.
class WorkerProfileSecurity final : public ProfileSection {
    Q_OBJECT
public:
    explicit WorkerProfileSecurity(QWidget* parent);

    QString pinActual() const;
    QString pinNuevo() const;
    QString pinConfirmacion() const;
    void limpiar();
    // The line keeps the kind of failure, so a language change rewords it.
    void setError(LocalizedText error);
    // Whether the check mark of field 0 (current), 1 (new) or 2
    // (confirmation) shows.
    bool marcado(int field) const;

    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, bool dark, AppSkin skin, const QColor& brand, const QColor& text,
                    const QColor& secondary);
    // The marks and the button for what is typed; busy while a change is
    // being stored.
    void refresh(bool guardando);

signals:
    // A field changed (the error line is cleared already).
    void editado();
    void actualizarPedido();

private:
    QLabel* cambiarPinTitle_ = nullptr;
    QLabel* pinLabels_[3] = {};
    QLineEdit* pinFields_[3] = {};
    QAction* pinMarks_[3] = {};
    ErrorLine* pinError_ = nullptr;
    BrandButton* actualizar_ = nullptr;
};
