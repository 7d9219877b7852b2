/*
 * Makes the labels and the card shape that the profile's cards share.
 */
#include "screens/profile/super_admin_profile/super_admin_profile_parts.h"

#include "widgets/app_card.h"

#include <QLabel>

namespace super_admin_profile {

QLabel* text(QWidget* parent, int px, QFont::Weight weight)
{
    auto* l = new QLabel(parent);
    // Names and e-mails are shown literally, even when they contain something like HTML tags.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

void shapeCard(AppCard* card)
{
    card->setRadius(16);
    card->setPadding(16);
}

}  // namespace super_admin_profile
