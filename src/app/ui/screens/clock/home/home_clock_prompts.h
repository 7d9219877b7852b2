#pragma once

#include <QString>

class AppScreen;
class HomeScreenState;

// What the worker's home asks and tells around a clock event, in the
// worker's language: the questions before an event outside the zone or
// without one, and the toast of an event taken, refused or a logout the
// device could not complete.
namespace HomeClockPrompts {

// Hands `state` the questions, asked over `screen` while it exists.
void install(HomeScreenState& state, AppScreen* screen);

// The toast for one of the state's notices: `kind` "inicio", "fin",
// "cierre" or a failure, with the state's own words.
void showToast(AppScreen* screen, const QString& kind, const QString& titleOrCode, const QString& msg);

}  // namespace HomeClockPrompts
