#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

// The row of actions at the foot of a form or detail screen (Guardar,
// Cancelar...), on the surface colour with a hairline above. Actions sit at
// the end of the row; on a narrow window they share its width.
class BottomActionBar : public QWidget {
    Q_OBJECT

public:
    explicit BottomActionBar(QWidget* parent = nullptr);

    enum class Kind { primary, secondary, destructive };
    QPushButton* addAction(const QString& text, Kind kind = Kind::primary);
    QList<QPushButton*> actions() const { return actions_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();

    QHBoxLayout* row_;
    QList<QPushButton*> actions_;
    QList<Kind> kinds_;
};
