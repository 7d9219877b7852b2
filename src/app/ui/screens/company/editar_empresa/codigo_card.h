#pragma once

#include "widgets/app_card.h"

class AppIconView;
class AppTextField;
class QLabel;

// The company's access code: what it is for, the code as workers will type
// it, its field and a note.
class CodigoCard : public AppCard {
    Q_OBJECT

public:
    explicit CodigoCard(QWidget* parent);

    AppTextField* field() const
    {
        return field_;
    }
    AppIconView* badge() const
    {
        return badge_;
    }
    // The preview follows the field as typed.
    void refresh(const QString& lang);
    void retranslate(const QString& lang);
    void applyTheme(const QColor& text, const QColor& muted, const QColor& accentContainer, const QColor& border,
                    bool dark);

private:
    AppIconView* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* info_ = nullptr;
    QWidget* previewBox_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QLabel* preview_ = nullptr;
    AppTextField* field_ = nullptr;
    QLabel* descripcion_ = nullptr;
};
