#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "navigation/navigator.h"

#include <QByteArray>
#include <QColor>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QTemporaryFile;
class PdfPagesView;
class QAbstractButton;
class QScrollArea;

// What the preview summarises beside the pages: the screen's report map
// ("workerName", "categoria", "totalHorasTrabajadas", "totalHorasReales",
// "fueraZona", "registros") and how the report screen looks right now.
struct PdfPreviewSummary {
    QVariantMap reporte;
    int objetivoMensual = 160;
    QColor brandColor = BrandColors::violet;
    AppSkin skin = AppSkin::defaultSkin;
    AppSkinPalette palette;
    bool isDark = false;
    QString logoLightUrl;
    QString logoDarkUrl;
};

// The generated PDF before it leaves the screen: a summary card of what it
// holds, the pages themselves, then download, send to the administrator or
// cancel. The sheet closes with its action as an int (Action); nothing when
// dismissed.
class PdfPreviewSheet : public QWidget {
    Q_OBJECT
public:
    enum Action { download = 1, sendAdmin = 2 };

    PdfPreviewSheet(QByteArray bytes, QString fileName, QString lang, PdfPreviewSummary summary = {},
                    QWidget* parent = nullptr);
    ~PdfPreviewSheet() override;

    // How the sheet opens: 88 % of the window's height, wide enough on a
    // desktop for the summary beside the pages.
    static BottomSheetOptions sheetOptions();

    // The company logo address shown in the brand row (empty: none).
    static QString logoAddress(const PdfPreviewSummary& summary);

    // Pages of the PDF the preview shows (0 when it could not be read).
    int pageCount() const;
    const QByteArray& bytes() const { return bytes_; }
    QWidget* summaryCard() const { return summary_; }
    QAbstractButton* downloadButton() const { return download_; }
    QAbstractButton* sendButton() const { return send_; }
    QAbstractButton* cancelButton() const { return cancel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSummary(const QString& fileName, const QString& lang, const PdfPreviewSummary& s);

    QByteArray bytes_;
    QTemporaryFile* file_ = nullptr;
    PdfPagesView* view_ = nullptr;
    QBoxLayout* body_ = nullptr;
    QScrollArea* summaryScroll_ = nullptr;
    QWidget* summary_ = nullptr;
    QAbstractButton* download_ = nullptr;
    QAbstractButton* send_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
};
