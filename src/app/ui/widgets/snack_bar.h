#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QLabel>
#include <QPointer>

#include <chrono>
#include <optional>

// A one-line notice along the bottom of the window. A new snack bar takes
// the place of the shown one. Its text reads on its fill: a fill white text
// does not read on is deepened, or takes dark text when it is light.
class SnackBar : public QLabel {
    Q_OBJECT

public:
    SnackBar(QWidget* overlay, const QString& text, const QColor& background, bool floating);

    bool isFloating() const
    {
        return floating_;
    }
    QColor background() const
    {
        return background_;
    }
    // What is drawn: the fill and the text's colour on it.
    QColor fill() const
    {
        return fill_;
    }
    QColor textColor() const
    {
        return text_;
    }
    // A glyph before the text, in the text's colour.
    void setIcon(std::optional<AppIcon> icon);
    std::optional<AppIcon> icon() const
    {
        return icon_;
    }
    // Corners of a floating bar (8 unless told).
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const
    {
        return radius_;
    }
    void reposition();
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColor background_;
    QColor fill_;
    QColor text_;
    bool floating_;
    std::optional<AppIcon> icon_;
    qreal radius_ = 8;
};

class SnackBarService {
public:
    static SnackBar* show(QWidget* context, const QString& text, const QColor& background,
                          std::chrono::milliseconds duration = std::chrono::milliseconds(4000), bool floating = false);
    static SnackBar* current();
};
