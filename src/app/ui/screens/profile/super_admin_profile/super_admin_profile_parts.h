#pragma once

#include <QFont>

class AppCard;
class QLabel;
class QWidget;

// The pieces every card of the administrator's profile is made of.
namespace super_admin_profile {

// A plain-text label of `px` pixels and `weight`, wrapping.
QLabel* text(QWidget* parent, int px, QFont::Weight weight);
// The page's card shape: corners of 16 and 16 px of padding.
void shapeCard(AppCard* card);

}  // namespace super_admin_profile
