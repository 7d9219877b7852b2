#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QLineEdit;

// A colour chooser: a saturation/value square, a hue slider, an alpha
// slider, preset swatches and the hex text (#AARRGGBB). Every part takes
// focus and moves with the arrow keys.
class ColorPicker : public QWidget {
    Q_OBJECT

public:
    explicit ColorPicker(const QColor& initial = Qt::white, QWidget* parent = nullptr);

    QColor color() const;
    void setColor(const QColor& color);
    void setPresets(const QList<QColor>& presets);
    // Shows or hides the hex text.
    void setHexFieldVisible(bool visible);
    // Hides the alpha slider (opaque colours only).
    void setAlphaEnabled(bool on);

    // The brand colours offered by default.
    static QList<QColor> defaultPresets();

    // Shows the picker with Cancel / Accept; nothing when cancelled.
    static QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor initial,
                                                         QList<QColor> presets = defaultPresets());

    // How the dialog looks when it is not the default one.
    struct DialogOptions {
        // A title above the picker; none when empty.
        QString title;
        QList<QColor> presets = defaultPresets();
        bool hexField = true;
        // The accept button's label; "Confirmar" when empty.
        QString acceptText;
        // As wide as the window less 96, within 240 to 300, with the square
        // 0.6 as high as that; otherwise the dialog's own width.
        bool windowWidth = false;
    };
    static QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor initial, DialogOptions options);

    // Parts, for tests and for laying out differently.
    QWidget* square() const { return square_; }
    QWidget* hueSlider() const { return hue_; }
    QWidget* alphaSlider() const { return alpha_; }
    QLineEdit* hexField() const { return hex_; }

signals:
    void colorChanged(const QColor& color);

private:
    friend class ColorPickerPart;
    void setHsv(qreal h, qreal s, qreal v, qreal a);
    void rebuildSwatches();

    qreal h_ = 0, s_ = 0, v_ = 1, a_ = 1;
    QWidget* square_;
    QWidget* hue_;
    QWidget* alpha_;
    QWidget* swatches_;
    QLineEdit* hex_;
    QList<QColor> presets_;
};
