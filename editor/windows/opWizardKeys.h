// The keys of a wizard as a person uses them: Return goes on (Next while there is a page after the one
// shown, then Finish), and a page newly shown takes the focus on a control that leaves Return to the
// wizard, so that the person's Return goes on rather than pressing a button of the page; so does a page's
// button that opened a dialog to choose something, once the dialog has closed.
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

// After a button that opens a dialog to choose something ("Select Food...", "Supplements...") has done its
// work: while the focus is still on the button, it moves to shows (the control that shows the choice) when
// that control leaves Return to the window, else to goesOn (the window's Return button: Next, Finish, OK),
// so that the person's next Return goes on instead of opening the dialog again.
void opFocusAfterChoice(TButton* chooser, QWidget* shows, TButton* goesOn);
