#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// The panel of a bottom sheet: a fill with rounded top corners and an
// optional drag handle above its content.
class SheetPanel : public QWidget {
    Q_OBJECT

public:
    SheetPanel(QColor fill, qreal topRadius, bool dragHandle, QColor handleColor = QColor(128, 128, 128, 110),
               QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return content_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    qreal radius_;
    bool handle_;
    QColor handleColor_;
    QVBoxLayout* content_;
};

// A row of a settings list: rounded, with a faint hover fill; clicking it
// emits clicked().
class SettingsRow : public QWidget {
    Q_OBJECT

public:
    explicit SettingsRow(QColor hoverFill, QWidget* parent = nullptr);

    // A fill shown at all times (the chosen option of a list); none when invalid.
    void setSelectedFill(const QColor& fill);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor hoverFill_;
    QColor selectedFill_;
    bool hovered_ = false;
};
