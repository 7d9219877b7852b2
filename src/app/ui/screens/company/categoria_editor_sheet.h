#pragma once

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppTextField;
class CategoriaService;
class QLabel;
class QPushButton;
class SheetPanel;
class QGridLayout;

// The bottom sheet that creates a category or edits one: name, the fifteen
// preset colours, a custom colour, a live preview, Cancel and Save.
class CategoriaEditorSheet : public QWidget {
    Q_OBJECT

public:
    // `cat`: the stored data plus "id" to edit that document; none (or no
    // "id") to create one.
    CategoriaEditorSheet(std::shared_ptr<CategoriaService> service, std::optional<QVariantMap> cat,
                         std::optional<QString> empresaNombre, QString lang, bool dark, std::function<void()> onSaved,
                         QWidget* parent = nullptr);

    QColor chosenColor() const
    {
        return color_;
    }
    void setChosenColor(const QColor& color);
    bool editing() const
    {
        return editing_;
    }
    AppTextField* nameField() const
    {
        return name_;
    }
    // The preset whose text equals the chosen colour, or -1.
    int selectedPreset() const;

    // Writes the category; closes the sheet with true when it went through.
    void save();

    // Whether the name or the colour differ from what the sheet opened with.
    bool hasUnsavedChanges() const;
    // True when the sheet may close: nothing changed, or the person chose to
    // leave the changes.
    QCoro::Task<bool> mayClose();
    // Cancel and Escape: closes once mayClose() allows it.
    void leave();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void pickCustom();

    std::shared_ptr<CategoriaService> service_;
    QString id_;
    bool editing_ = false;
    QString lang_;
    bool dark_ = false;
    std::function<void()> onSaved_;
    QColor color_;
    bool saving_ = false;
    // What the sheet opened with.
    QString initialName_;
    QColor initialColor_;
    bool asking_ = false;

    SheetPanel* panel_ = nullptr;
    AppTextField* name_ = nullptr;
    QLabel* company_ = nullptr;
    QList<QPushButton*> presets_;
    QWidget* preview_ = nullptr;
    QLabel* previewTile_ = nullptr;
    QLabel* previewName_ = nullptr;
    QLabel* previewCaption_ = nullptr;
    QLabel* previewBadge_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};
