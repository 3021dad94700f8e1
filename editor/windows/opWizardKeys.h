// The keys of a wizard as a person uses them: Return goes on (Next while there is a page after the one
// shown, then Finish), and a page newly shown takes the focus on a control that leaves Return to the
// wizard, so that the person's Return goes on rather than pressing a button of the page.
#pragma once

class QWidget;
class TButton;

// Makes Next (while it is enabled) or else Finish the wizard's Return button; returns it.
TButton* opWizardGoesOn(TButton* next, TButton* finish);

// Gives a page newly shown the focus: to named, when it is a control that leaves Return to the wizard;
// else to the page's first such control (in the order Tab goes); else to goesOn. A button never takes the
// focus this way (Return presses the button that has the focus, and the page's "Select Food..." or
// "< Back" would take the person's Return), nor does a control that is hidden or disabled.
void opFocusPage(QWidget* page, QWidget* named, TButton* goesOn);
