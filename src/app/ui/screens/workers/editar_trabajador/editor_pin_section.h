#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The new worker's PIN, typed twice, each field with an eye that shows the
// typed digits and hides them again. Its widgets go straight into the
// form's column, as the other rows of the form.
class EditorPinSection : public QObject {
    Q_OBJECT

public:
    EditorPinSection(QWidget* column, QVBoxLayout* col);

    QLabel* title() const
    {
        return title_;
    }
    QLineEdit* pin() const
    {
        return pin_;
    }
    QLineEdit* confirm() const
    {
        return confirm_;
    }
    void setVisible(bool visible);
    void retranslate(const QString& lang);
    // The eyes for the side each field shows, in `glyph`.
    void pintarOjos(const QString& lang, const QColor& glyph);

private:
    QString lang_;
    QColor glyph_;
    QLabel* title_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QAction* pinEye_ = nullptr;
    QAction* confirmEye_ = nullptr;
};
