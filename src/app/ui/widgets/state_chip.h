#pragma once

#include <QColor>
#include <QWidget>

// A small rounded label for a state ("Aprobado", "Pendiente"...): the text
// in the tone's colour on a tint of it.
class StateChip : public QWidget {
    Q_OBJECT

public:
    enum class Tone { neutral, success, warning, error, info, accent };

    explicit StateChip(const QString& text = {}, Tone tone = Tone::neutral, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const
    {
        return text_;
    }
    void setTone(Tone tone);
    // Any colour instead of a tone.
    void setColor(const QColor& color);
    QColor color() const;
    // What the chip sits on (the card's surface unless told): the text is
    // the tone's colour, deepened or lightened until it reads there.
    void setBackdrop(const QColor& backdrop);
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override
    {
        return sizeHint();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Tone tone_;
    QColor custom_;
    QColor backdrop_;
};
