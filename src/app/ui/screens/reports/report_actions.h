#pragma once

#include <QColor>
#include <QObject>
#include <QString>

class BrandButton;
class QBoxLayout;
class QWidget;

// The monthly report's PDF and e-mail buttons: one row while both labels
// fit, else one under the other; a spinner in place of the label while its
// work runs. The buttons are the content's own children and their row a
// layout of the content's, so the page is laid out as one.
class ReportActions : public QObject {
    Q_OBJECT

public:
    // The e-mail button's colour in the default skin, and the toast's that
    // says a report went out.
    static inline const QColor kAzulCorreo{0x3B82F6};

    explicit ReportActions(QWidget* content);

    BrandButton* pdf() const
    {
        return pdf_;
    }
    BrandButton* email() const
    {
        return email_;
    }
    // The row to add to the content's layout.
    QBoxLayout* layout() const
    {
        return row_;
    }
    bool generandoPdf() const
    {
        return generandoPdf_;
    }
    bool enviandoEmail() const
    {
        return enviandoEmail_;
    }
    void setGenerandoPdf(bool busy, const QString& lang);
    void setEnviandoEmail(bool busy, const QString& lang);
    void ponerTextos(const QString& lang);
    // The PDF button in the company's colour, the e-mail one in `mail`.
    void ponerAspecto(const QColor& empresa, const QColor& mail);
    // Side by side or stacked for `disponible` pixels of width.
    void ajustar(int disponible);

private:
    void setBusy(BrandButton* button, bool busy, const QString& lang);

    BrandButton* pdf_;
    BrandButton* email_;
    QBoxLayout* row_;
    bool generandoPdf_ = false;
    bool enviandoEmail_ = false;
};
