#pragma once

#include <functional>

class HelpLook;
class QScrollArea;
class QWidget;
struct HelpRoleContent;

// One role's page of the help screen, scrolling on its own: the overview of
// the role, its guides and questions, the panels on themes and languages,
// and last the support panel that `supportPanel` builds.
QScrollArea* buildHelpRolePage(HelpLook& look, const HelpRoleContent& content,
                               const std::function<QWidget*()>& supportPanel);
