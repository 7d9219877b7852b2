/*
 * Stacks a label, a combo box and an error line in one column, and passes the list calls straight
 * to the combo box. The error label's text is the only record of the error: setError writes it,
 * then restyle reads it to choose the combo box's border. The same restyle is handed to
 * AppTheme::follow, so label colour, error colour and border are worked out in one place.
 */
#include "widgets/app_dropdown.h"

#include "theme/app_theme.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QVBoxLayout>

AppDropdown::AppDropdown(const QString& label, QWidget* parent) : QWidget(parent)
{
    // A field is as tall as its parts; extra room goes elsewhere.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    combo_ = new QComboBox(this);
    label_->setBuddy(combo_);
    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->hide();
    col->addWidget(label_);
    col->addWidget(combo_);
    col->addWidget(error_);
    setFocusProxy(combo_);
    // Needs both label_ and combo_ to exist, since the text also becomes the combo box's
    // accessible name.
    setLabel(label);
    // QComboBox emits activated for a choice by the person only, so setCurrentIndex and
    // setCurrentValue do not raise this signal.
    connect(combo_, qOverload<int>(&QComboBox::activated), this, &AppDropdown::activated);
    AppTheme::follow(this, [this] { restyle(); });
}

void AppDropdown::restyle()
{
    const AppThemeData theme = AppTheme::current();
    QFont lf = label_->font();
    lf.setPixelSize(13);
    lf.setWeight(AppTheme::drawnWeight(QFont::DemiBold, lf));
    label_->setFont(lf);
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, theme.inputLabel);
    label_->setPalette(lp);
    QPalette ep = error_->palette();
    ep.setColor(QPalette::WindowText, theme.error);
    error_->setPalette(ep);
    // The colour is written into the sheet as text, so it must be rebuilt whenever the theme or
    // the error changes; an empty sheet takes the error border away again.
    combo_->setStyleSheet(
        error_->text().isEmpty()
            ? QString()
            : QStringLiteral("QComboBox { border: 1.5px solid %1; }").arg(AppTheme::css(theme.error)));
}

void AppDropdown::setLabel(const QString& label)
{
    label_->setText(label);
    label_->setVisible(!label.isEmpty());
    combo_->setAccessibleName(label);
}

void AppDropdown::addItem(const QString& text, const QVariant& value)
{
    combo_->addItem(text, value);
}

void AppDropdown::addItems(const QList<std::pair<QString, QVariant>>& items)
{
    // A combo box starts with a QStandardItemModel; if another model was set through comboBox(),
    // the cast gives null and the items go in one by one.
    auto* model = qobject_cast<QStandardItemModel*>(combo_->model());
    if (!model) {
        for (const auto& [text, value] : items)
            combo_->addItem(text, value);
        return;
    }
    QList<QStandardItem*> rows;
    rows.reserve(items.size());
    for (const auto& [text, value] : items) {
        auto* row = new QStandardItem(text);
        // UserRole is where currentData and findData look by default, so these rows answer like
        // those from addItem.
        row->setData(value, Qt::UserRole);
        rows.append(row);
    }
    // The model takes ownership of the row items here.
    model->invisibleRootItem()->appendRows(rows);
}

void AppDropdown::clear()
{
    combo_->clear();
}

int AppDropdown::count() const
{
    return combo_->count();
}

int AppDropdown::currentIndex() const
{
    return combo_->currentIndex();
}

void AppDropdown::setCurrentIndex(int index)
{
    combo_->setCurrentIndex(index);
}

QVariant AppDropdown::currentValue() const
{
    return combo_->currentData();
}

bool AppDropdown::setCurrentValue(const QVariant& value)
{
    // With duplicate values the first match wins; findData gives -1 for none, and the selection
    // then stays as it was.
    const int index = combo_->findData(value);
    if (index < 0)
        return false;
    combo_->setCurrentIndex(index);
    return true;
}

void AppDropdown::setError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    restyle();
}

QString AppDropdown::error() const
{
    return error_->text();
}
