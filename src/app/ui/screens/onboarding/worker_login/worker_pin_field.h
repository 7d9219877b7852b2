#pragma once

#include <QLineEdit>

class QAction;
class QColor;
struct AppSkinPalette;

// The worker's PIN: hidden digits behind a lock, with an eye that shows the
// typed PIN and hides it again. Its border tells its state.
class WorkerPinField : public QLineEdit {
    Q_OBJECT

public:
    explicit WorkerPinField(QWidget* parent = nullptr);

    QAction* lockAction() const
    {
        return lock_;
    }
    QAction* eyeAction() const
    {
        return eye_;
    }

    // Red with an error, the brand accent while something is typed, else
    // the field's own border; the lock in the accent, the eye's words in
    // `lang`.
    void applyState(bool error, const QColor& accent, const AppSkinPalette& palette, const QString& lang);

signals:
    // The eye was used: the PIN now shows, or hides again.
    void visibilityToggled();

private:
    QAction* lock_ = nullptr;
    QAction* eye_ = nullptr;
};
