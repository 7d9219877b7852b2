#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

class QLabel;
class QWidget;

// What the company settings' sections share: their signal colours, their
// labels and the row that is a button.
namespace empresa_form {

inline const QColor kRed = QColor::fromRgba(0xFFEF4444);
inline const QColor kGreen = QColor::fromRgba(0xFF22C55E);
inline const QColor kBlue = QColor::fromRgba(0xFF3B82F6);
inline const QColor kOrange = QColor::fromRgba(0xFFF59E0B);

// A wrapping label for stored or typed values: never read as markup.
QLabel* editLabel(QWidget* parent, const QString& objectName = {});
// A label's colour, pixel size and weight, on no background.
QString css(const QColor& color, int size, int weight);
// A faint fill and border of `color` with rounded corners.
QString tintBox(const QColor& color, int radius);

// A row that is a button: title over subtitle, a chevron at the end. As
// tall as its texts need at its width (a button's own hint knows nothing of
// the labels inside it).
class RowButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace empresa_form
