#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>

#include <chrono>

// A one-line notice along the bottom of the window. A new snack bar takes
// the place of the shown one.
class SnackBar : public QLabel {
    Q_OBJECT

public:
    SnackBar(QWidget* overlay, const QString& text, const QColor& background, bool floating);

    bool isFloating() const { return floating_; }
    QColor background() const { return background_; }
    void reposition();
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QColor background_;
    bool floating_;
};

class SnackBarService {
public:
    static SnackBar* show(QWidget* context, const QString& text, const QColor& background,
                          std::chrono::milliseconds duration = std::chrono::milliseconds(4000), bool floating = false);
    static SnackBar* current();
};
