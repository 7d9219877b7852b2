#pragma once

#include "appearance/app_skin_palette.h"
#include "models/categoria_empresa.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class AppIconButton;
class QLabel;
class StateChip;

// One category: colour tile with the initial, name, state pill and, for a
// manager, activate/deactivate, edit, delete and a drag handle (arrow keys
// on the focused handle move the card too).
class CategoriaCard : public QWidget {
    Q_OBJECT

public:
    CategoriaCard(const CategoriaEmpresa& cat, bool manage, QWidget* parent = nullptr);
    const QString& id() const
    {
        return id_;
    }
    void restyle(const QString& lang, bool dark, const AppSkinPalette& palette);

signals:
    void toggleRequested();
    void editRequested();
    void deleteRequested();
    // Moving by `delta` places (keyboard), or to the card under the pointer.
    void moveBy(int delta);
    void dropAt(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString id_;
    QVariantMap data_;
    bool active_ = true;
    QColor color_;
    QColor fill_;
    QColor border_;
    QLabel* tile_ = nullptr;
    QLabel* name_ = nullptr;
    StateChip* pill_ = nullptr;
    AppIconButton* toggle_ = nullptr;
    AppIconButton* edit_ = nullptr;
    AppIconButton* delete_ = nullptr;
    AppIconButton* handle_ = nullptr;
    bool dragging_ = false;
};
