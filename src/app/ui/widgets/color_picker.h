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

    // The dialog as a form asks for it: a title over the picker, with or
    // without swatches and hex text, and the accept button's text and fill.
    struct DialogLook {
        QString title;
        QList<QColor> presets;
        bool hexField = true;
        QString acceptText;  // empty: "Confirmar"
        QColor acceptFill;  // invalid: a text button
        // The square's width (its height that much of it); 0 keeps the
        // default.
        int areaWidth = 0;
        qreal areaHeightRatio = 0.8;
    };
    static QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor initial, DialogLook look);
    // Hides or shows the hex text.
    void setHexVisible(bool on);


    // Parts, for tests and for laying out differently.
    QWidget* square() const
    {
        return square_;
    }
    QWidget* hueSlider() const
    {
        return hue_;
    }
    QWidget* alphaSlider() const
    {
        return alpha_;
    }
    QLineEdit* hexField() const
    {
        return hex_;
    }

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
