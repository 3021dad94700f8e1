// The food question wizard's window driven as a person would, from the main window's New and Edit: its
// pages shown one at a time with whole captions, Back, Next, Finish, Cancel and Esc, the food search opened
// from its pages, and what reaches the dictionary; pictures of every page for a developer to look at, in
// the folder QUENDA_SCREENSHOTS names.
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/gui/GuiTestApp.h"
#include "SettingsStoreTestSupport.h"
#include "../SectionDiff.h"
#include "FoodQuestWindowSupport.h"
#include "QtWindowServices.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "TitleBarTestSupport.h"
#include "ZdIniFile.h"
#include "ZdLibrary.h"
#include "mainform.h"
#include "opAddDatabaseFood.h"
#include "opAddField.h"
#include "opOtherQuest.h"
#include "opFoodQuestion.h"
#include "orvWindowServices.h"
#include "quRegistry.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every caption of the shown page fits its control: labels, buttons, check and radio buttons, group
// titles and the list views' column headings.
void ExpectCaptionsWhole(QWidget& page) {
  for (QWidget* control : page.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&page))
      continue;
    const std::string name = control->objectName().toStdString();
    if (auto* label = qobject_cast<TLabel*>(control)) {
      if (label->wordWrap())
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
      else
        EXPECT_LE(label->sizeHint().width(), label->width()) << name;
    } else if (qobject_cast<QAbstractButton*>(control) && !qobject_cast<QAbstractButton*>(control)->text().isEmpty()) {
      EXPECT_LE(control->sizeHint().width(), control->width()) << name;
      EXPECT_LE(control->sizeHint().height(), control->height()) << name;
    } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
      const QFontMetrics metrics(box->font());
      EXPECT_LE(metrics.horizontalAdvance(box->title()) + 16, box->width()) << name;
    } else if (auto* view = qobject_cast<TListView*>(control)) {
      const QFontMetrics heading(view->header()->font());
      for (int c = 0; c < view->ColumnCount(); ++c)
        EXPECT_LE(heading.horizontalAdvance(QString::fromStdString(view->Column(c)->Caption())) + 12,
                  view->Column(c)->Width())
            << name << " " << c;
    }
  }
}

// The page shown: exactly one group box of the wizard's pages is visible.
std::string ShownPage(TformFoodQuest& wizard) {
  std::string shown;
  for (int f = static_cast<int>(opFoodFrame::TypeQuest); f <= static_cast<int>(opFoodFrame::OpenFoods); ++f) {
    TGroupBox* box = wizard.Frame(static_cast<opFoodFrame>(f));
    if (box->isVisible())
      shown += (shown.empty() ? "" : "+") + box->objectName().toStdString();
  }
  return shown;
}

class FoodQuestionWindowTest : public foodquestwindow::WizardWindowTest {
protected:
  // Edit of a variable of the list, with the wizard worked by `work` on its first page.
  void EditVariable(const char* description, const std::function<void(TformFoodQuest&)>& work) {
    WizardWindowTest::EditVariable(description, 0, work);
  }
};

// Next until Finish, the pages shown on the way.
Lines NextToFinish(TformFoodQuest& wizard) {
  Lines pages{ShownPage(wizard)};
  for (int guard = 0; guard < 10 && wizard.pbNext->isEnabled(); ++guard) {
    wizard.pbNext->Click();
    PumpEvents();
    pages.push_back(ShownPage(wizard));
  }
  return pages;
}

TEST_F(FoodQuestionWindowTest, EditWalksThePagesOfEachKindAndFilesTheVariableUnchanged) {
  struct Case {
    const char* description;
    Lines pages;
    const char* caption;
    const char* boxes = "";
  } const cases[] = {
      {"Milk",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameOneFoodName"},
       "Food Question Wizard:  Milk"},
      {"Soda",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameProp",
        "frameSodaPropQuests", "frameTypeFoods"},
       "Food Question Wizard:  Soda"},
      {"Fats",
       {"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameListColumns",
        "frameListProperties"},
       "Food Question Wizard:  Fats"},
      {"Fruit", {"frameTypeQuest", "frameDescription", "frameSummaryFoods"}, "Food Question Wizard:  Fruit"},
      {"Snacks", {"frameTypeQuest", "frameDescription", "frameOpenFoods"}, "Open Food Question Wizard:  Snacks"},
      {"Cheese kinds", {"frameTypeQuest", "frameDescription", "frameFoodTypeProps"},
       "Food Question Wizard:  Cheese kinds"},
  };
  const int rows = editor->listVariables->Count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EditVariable(c.description, [&](TformFoodQuest& wizard) {
      EXPECT_FALSE(wizard.pbBack->isEnabled());
      EXPECT_FALSE(wizard.pbFinish->isEnabled());
      // The question edited is named from the first page on.
      EXPECT_EQ(c.caption, wizard.Caption());
      EXPECT_EQ(c.pages, NextToFinish(wizard));
      EXPECT_EQ(c.caption, wizard.Caption());
      EXPECT_TRUE(wizard.pbFinish->isEnabled());
      EXPECT_TRUE(wizard.pbBack->isEnabled());
      wizard.pbFinish->Click();
    });
    EXPECT_EQ(Lines{}, Diff());
    EXPECT_EQ(c.boxes, Shown());
    services.messages.clear();
  }
  // The list was reloaded with the same rows.
  EXPECT_EQ(rows, editor->listVariables->Count());
}

TEST_F(FoodQuestionWindowTest, CancelAndEscLeaveTheDictionaryAsItWas) {
  EditVariable("Bread", [](TformFoodQuest& wizard) {
    wizard.pbNext->Click();
    wizard.ebName->SetText("Brown bread");
    wizard.pbNext->Click();
    wizard.pbNext->Click();
    wizard.pbCancel->Click();
  });
  EXPECT_EQ(Lines{}, DiffSections(*original, Dictionary()));
  EXPECT_FALSE(editor->Context().IsModified());
  EditVariable("Bread", [](TformFoodQuest& wizard) {
    wizard.pbNext->Click();
    wizard.ebName->SetText("Brown bread");
    QTest::keyClick(wizard.ebName, Qt::Key_Escape);
  });
  EXPECT_EQ(Lines{}, DiffSections(*original, Dictionary()));
  EXPECT_FALSE(editor->Context().IsModified());
}

// Cancel, Esc and the close box drop what was typed only after asking, as the supplement wizard does;
// with nothing changed they close at once. No keeps every entry; Yes leaves the dictionary as it was.
TEST_F(FoodQuestionWindowTest, CancelAsksBeforeDroppingWhatWasEntered) {
  const char* const kQuestion = "[Confirm] Do you want to cancel all changes made to this variable?";
  const struct Case {
    const char* label;
    bool type;  // a name typed on the description page
    std::function<void(TformFoodQuest&)> cancel;
  } cases[] = {
      {"Cancel, nothing changed", false, [](TformFoodQuest& w) { w.pbCancel->Click(); }},
      {"Esc, nothing changed", false, [](TformFoodQuest& w) { QTest::keyClick(w.ebName, Qt::Key_Escape); }},
      {"Cancel", true, [](TformFoodQuest& w) { w.pbCancel->Click(); }},
      {"Esc", true, [](TformFoodQuest& w) { QTest::keyClick(w.ebName, Qt::Key_Escape); }},
      {"the close box", true, [](TformFoodQuest& w) { CloseFromDesktop(w); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    services.messages.clear();
    bool keptOpen = false;
    std::string keptName;
    EditVariable("Bread", [&](TformFoodQuest& wizard) {
      wizard.pbNext->Click();
      if (c.type) {
        wizard.ebName->setFocus();
        wizard.ebName->selectAll();
        QTest::keyClicks(wizard.ebName, "Brown bread");
        // No keeps the wizard open on its page with what was typed; then Yes closes it. (The question
        // comes once this hook has returned, from the wizard's own loop.)
        services.answers = {orvAnswer::No, orvAnswer::Yes};
        QTimer::singleShot(20, &wizard, [&] {
          keptOpen = wizard.isVisible() && wizard.ModalResult() == mrNone;
          keptName = wizard.ebName->Text();
          c.cancel(wizard);
        });
      }
      c.cancel(wizard);
    });
    if (c.type) {
      EXPECT_TRUE(keptOpen);
      EXPECT_EQ("Brown bread", keptName);
      EXPECT_EQ((Lines{kQuestion, kQuestion}), editortest::BoxLines(services.messages));
      // Return keeps what was entered.
      for (const orvShownMessage& box : services.messages) EXPECT_EQ(orvAnswer::No, box.defaultButton);
    } else {
      EXPECT_EQ(Lines{}, editortest::BoxLines(services.messages));
    }
    EXPECT_EQ(Lines{}, DiffSections(*original, Dictionary()));
    EXPECT_FALSE(editor->Context().IsModified());
  }
}

// The wizard's buttons stand in the supplement wizard's order, Back, Next, Finish, Cancel, and Tab follows it.
// Return goes on as a person expects of a wizard: Next while there is a page after the one shown, then Finish,
// which files the question. The key goes where a person's goes, to the control with the focus: each page
// newly shown puts it on a control of its own that leaves Return to the wizard (never on "< Back", nor on
// the page's "Select Food...").
TEST_F(FoodQuestionWindowTest, ReturnGoesToTheNextPageAndFinishes) {
  Lines pages, focused, dialogs;
  bool finished = false;
  EditVariable("Milk", [&](TformFoodQuest& wizard) {
    // A dialog that Return opened instead is noted and closed.
    TForm::QueueModalHook([&](TForm& opened) {
      dialogs.push_back(opened.objectName().toStdString());
      opened.SetModalResult(mrCancel);
    });
    const auto pressReturn = [&] {
      QWidget* at = wizard.focusWidget();
      QTest::keyClick(at ? at : static_cast<QWidget*>(&wizard), Qt::Key_Return);
      PumpEvents();
    };
    const auto note = [&] {
      pages.push_back(ShownPage(wizard));
      // On a control of the page, or else on the button Return goes on by.
      QWidget* at = wizard.focusWidget();
      TGroupBox* page = wizard.findChild<TGroupBox*>(QString::fromStdString(pages.back()));
      const bool goesOn = at == (wizard.pbNext->isEnabled() ? wizard.pbNext : wizard.pbFinish);
      focused.push_back(at && ((page && page->isAncestorOf(at)) || goesOn) ? "where Return goes on"
                        : at                                                ? at->objectName().toStdString()
                                                                            : "none");
    };
    note();
    for (int guard = 0; guard < 10 && wizard.pbNext->isEnabled(); ++guard) {
      pressReturn();
      note();
    }
    EXPECT_TRUE(wizard.pbFinish->isEnabled());
    pressReturn();
    finished = wizard.ModalResult() == mrOk;
    if (!finished) wizard.pbCancel->Click();
  });
  EXPECT_EQ(pages, (Lines{"frameTypeQuest", "frameDescription", "frameSelectFoods", "frameFreqSize", "frameOneFoodName"}));
  EXPECT_EQ(focused, Lines(5, "where Return goes on"));
  EXPECT_EQ(dialogs, Lines{});
  EXPECT_TRUE(finished);
  EXPECT_EQ(Lines{}, Diff());
}

TEST_F(FoodQuestionWindowTest, ButtonsStandInTheWizardsOrder) {
  EditVariable("Milk", [](TformFoodQuest& wizard) {
    const std::vector<TButton*> order = {wizard.pbBack, wizard.pbNext, wizard.pbFinish, wizard.pbCancel};
    for (size_t i = 1; i < order.size(); ++i) {
      EXPECT_LT(order[i - 1]->geometry().right(), order[i]->x()) << order[i]->Caption();
      EXPECT_EQ(order[i - 1]->y(), order[i]->y());
      EXPECT_EQ(order[i], order[i - 1]->nextInFocusChain()) << order[i]->Caption();
    }
    EXPECT_LE(wizard.pbCancel->geometry().right(), wizard.width());
    wizard.pbCancel->Click();
  });
}

// Esc while a drop-down is open closes the drop-down only.
TEST_F(FoodQuestionWindowTest, EscInAnOpenDropDownClosesOnlyTheDropDown) {
  bool wizardOpen = false;
  EditVariable("Milk", [&](TformFoodQuest& wizard) {
    for (int i = 0; i < 3; ++i)
      wizard.pbNext->Click();
    ASSERT_EQ("frameFreqSize", ShownPage(wizard));
    wizard.comboFreqFormat->setFocus();
    wizard.comboFreqFormat->showPopup();
    PumpEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(nullptr, popup);
    QTest::keyClick(popup, Qt::Key_Escape);
    PumpEvents();
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
    wizardOpen = wizard.isVisible() && wizard.ModalResult() == mrNone;
    wizard.pbCancel->Click();
  });
  EXPECT_TRUE(wizardOpen);
  EXPECT_EQ(Lines{}, editortest::BoxLines(services.messages));
}

TEST_F(FoodQuestionWindowTest, ANewFoodQuestionComesFromTheNewDialogWithItsFoodFromTheSearch) {
  bool searched = false;
  TForm::QueueModalHook([&](TForm& form) {
    auto& add = dynamic_cast<TformAddField&>(form);
    add.rbFood->SetChecked(true);
    TForm::QueueModalHook([&](TForm& shown) {
      auto& wizard = dynamic_cast<TformFoodQuest&>(shown);
      PumpEvents();
      EXPECT_EQ("frameTypeQuest", ShownPage(wizard));
      EXPECT_EQ("Food Question Wizard", wizard.Caption());
      EXPECT_EQ(0, wizard.listQuestType->ItemIndex());
      EXPECT_TRUE(wizard.panFreq->isVisible());
      EXPECT_FALSE(wizard.panType->isVisible());
      wizard.pbNext->Click();
      EXPECT_TRUE(wizard.ebName->hasFocus() || !QApplication::focusWidget());
      wizard.ebName->SetText("Coffee");
      wizard.pbNext->Click();
      EXPECT_EQ(0, wizard.rgSelectFoods->ItemIndex());
      wizard.pbNext->Click();
      EXPECT_EQ("frameFreqSize", ShownPage(wizard));
      EXPECT_EQ("2", wizard.ebFreqLength->Text());
      EXPECT_TRUE(wizard.cbSizePart->Checked());
      wizard.ebFreqLength->SetText("1");
      wizard.ebFreqColumn->SetText("50");
      wizard.comboFreqFormat->SetItemIndex(0);
      wizard.cbSizePart->SetChecked(false);
      EXPECT_FALSE(wizard.ebSizeColumn->isEnabled());
      wizard.pbNext->Click();
      EXPECT_EQ("frameOneFoodName", ShownPage(wizard));
      EXPECT_TRUE(wizard.pbFinish->isEnabled());
      TForm::QueueModalHook([&](TForm& food) {
        auto& search = dynamic_cast<TformAddDbFood&>(food);
        PumpEvents();
        searched = true;
        EXPECT_EQ("Select Database Food", search.Caption());
        search.ebSearchText->SetText("tea");
        ASSERT_EQ(1, search.lbFoodSearch->Count());
        search.lbFoodSearch->SetItemIndex(0);
        search.lbFoodSearchClick();
        search.pbAdd->Click();
      });
      wizard.pbSelectOneFood->Click();
      EXPECT_EQ("010 Green tea", wizard.lbOneFoodName->Item(0));
      wizard.pbFinish->Click();
    });
    add.pbOk->Click();
  });
  editor->pbAddVar->Click();
  EXPECT_TRUE(searched);
  EXPECT_EQ((Lines{"[Questionnaire] Number of Food Questions: 11 -> 12", "[Questionnaire] Next Unique ID: 18 -> 19",
                   "[Empty Field1] Start Column: 50 -> 51", "[Empty Field1] Length: 2 -> 1",
                   "added [Food Question12]"}),
            Diff())
      << Shown();
  bool listed = false;
  for (int i = 0; i < editor->listVariables->Count(); ++i)
    listed = listed || editor->listVariables->Item(i)->Caption() == "Coffee";
  EXPECT_TRUE(listed);
}

TEST_F(FoodQuestionWindowTest, ARefusalToClaimColumnsNamesTheVariablesThatHoldThem) {
  // Milk asks its skip question in column 9; columns 50 and 51 are free. A frequency or a serving size in
  // Milk's skip column leaves no room, and the box says whose column it is.
  const struct Case {
    const char* frequency;
    const char* size;
    std::string caption, text;
  } cases[] = {
      {"9", "51", "Columns are not available",
       "You must create space for the new fields used for frequency.\n\nIt is being used as:\n\n   Skip Column  (Milk)"
       "\n\nCancel from the Food Question Wizard and use INSERT COLUMNS on the main dictionary screen"},
      {"50", "9", "Column is not available",
       "You must create space for the new field used for serving size.\n\nIt is being used as:\n\n   Skip Column  "
       "(Milk)\n\nCancel from the Food Question Wizard and use INSERT COLUMNS on the main dictionary screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    services.messages.clear();
    std::string page;
    TForm::QueueModalHook([&](TForm& form) {
      auto& add = dynamic_cast<TformAddField&>(form);
      add.rbFood->SetChecked(true);
      TForm::QueueModalHook([&](TForm& shown) {
        auto& wizard = dynamic_cast<TformFoodQuest&>(shown);
        PumpEvents();
        wizard.pbNext->Click();
        wizard.ebName->SetText("Coffee");
        wizard.pbNext->Click();
        wizard.pbNext->Click();
        wizard.ebFreqLength->SetText("1");
        wizard.ebFreqColumn->SetText(c.frequency);
        wizard.comboFreqFormat->SetItemIndex(0);
        wizard.cbSizePart->SetChecked(true);
        wizard.ebSizeColumn->SetText(c.size);
        wizard.comboSizeFormat->SetItemIndex(0);
        wizard.pbNext->Click();
        page = ShownPage(wizard);
        services.answers = {orvAnswer::Yes};
        wizard.pbCancel->Click();
      });
      add.pbOk->Click();
    });
    editor->pbAddVar->Click();
    EXPECT_EQ("frameFreqSize", page);
    ASSERT_FALSE(services.messages.empty());
    EXPECT_EQ(c.caption, services.messages[0].caption);
    EXPECT_EQ(c.text, services.messages[0].text);
    EXPECT_EQ(Lines{}, Diff());
    auto box = QtWindowServices::BuildMessageBox(services.messages[0].text.c_str(), services.messages[0].caption.c_str(),
                                                 services.messages[0].buttons, services.messages[0].icon, nullptr);
    box->show();
    editorwindow::SaveScreenshot(*box, (std::string("box_create_space_") + c.frequency).c_str());
  }
}

TEST_F(FoodQuestionWindowTest, TheOpenFoodListTakesItsFoodsFromTheSearch) {
  EditVariable("Snacks", [this](TformFoodQuest& wizard) {
    wizard.pbNext->Click();
    wizard.ebOpenLength->SetText("4");
    wizard.pbNext->Click();
    EXPECT_EQ("frameOpenFoods", ShownPage(wizard));
    EXPECT_EQ("List of foods starts in column:  47", wizard.labOpenStart->Caption());
    TForm::QueueModalHook([](TForm& food) {
      auto& search = dynamic_cast<TformAddDbFood&>(food);
      PumpEvents();
      search.ebSearchText->SetText("apple");
      search.lbFoodSearch->SetItemIndex(0);
      search.lbFoodSearchClick();
      search.pbAdd->Click();
    });
    wizard.Button1->Click();
    ASSERT_EQ(4, wizard.lvOpenFoods->Count());
    EXPECT_EQ("50", wizard.lvOpenFoods->Item(3)->Caption());
    EXPECT_EQ("009 Apple", wizard.lvOpenFoods->Item(3)->SubItem(0));
    // Full now: Add is refused with a box and opens no search.
    wizard.Button1->Click();
    wizard.lvOpenFoods->SetSelected(wizard.lvOpenFoods->Item(0));
    wizard.Button2->Click();
    EXPECT_EQ(3, wizard.lvOpenFoods->Count());
    EXPECT_EQ("47", wizard.lvOpenFoods->Item(0)->Caption());
    EXPECT_EQ("011 Crisps", wizard.lvOpenFoods->Item(0)->SubItem(0));
    wizard.pbBack->Click();
    wizard.ebOpenLength->SetText("3");
    services.answers = {orvAnswer::No};
    wizard.pbNext->Click();
    wizard.pbFinish->Click();
  });
  ASSERT_EQ(2u, services.messages.size()) << Shown();
  EXPECT_EQ("Error", services.messages[0].caption);
  EXPECT_EQ("The number of items equals the number of choices specified on the previous screen.  Verify this list "
            "and the previous screen.",
            services.messages[0].text);
  EXPECT_EQ("Adjust column positions?", services.messages[1].caption);
  EXPECT_EQ((Lines{"[Open Food List1] dBase Food1: 10 -> 11", "[Open Food List1] dBase Food2: 11 -> 12",
                   "[Open Food List1] dBase Food3: 12 -> 9"}),
            Diff());
}

TEST_F(FoodQuestionWindowTest, AChangeOfKindIsRefusedWhenEditing) {
  EditVariable("Butter on bread", [](TformFoodQuest& wizard) {
    EXPECT_EQ(2, wizard.listQuestType->ItemIndex());
    EXPECT_TRUE(wizard.panAdd->isVisible());
    QListWidget& list = *wizard.listQuestType;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(list.item(3)).center());
    PumpEvents();
    EXPECT_EQ(2, wizard.listQuestType->ItemIndex());
    EXPECT_TRUE(wizard.panAdd->isVisible());
    wizard.pbCancel->Click();
  });
  ASSERT_EQ(1u, services.messages.size());
  EXPECT_EQ("Error:  Type of Question", services.messages[0].caption);
}

// Every page of every kind, its captions whole; and its picture when a folder is named.
TEST_F(FoodQuestionWindowTest, EveryPageShowsItsCaptionsWhole) {
  const char* folder = std::getenv("QUENDA_SCREENSHOTS");
  if (folder && *folder)
    fs::create_directories(folder);
  auto look = [&](TformFoodQuest& wizard, const std::string& name) {
    PumpEvents();
    TGroupBox* page = wizard.Frame(wizard.Model().State().frame);
    ASSERT_NE(nullptr, page) << name;
    SCOPED_TRACE(name);
    ExpectCaptionsWhole(*page);
    EXPECT_LE(QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(wizard.Caption())) + 80,
              wizard.width());
    if (folder && *folder) {
      const std::string file = (fs::path(folder) / ("food-" + name)).string() + ".png";
      ASSERT_TRUE(wizard.grab().save(QString::fromStdString(file)));
    }
  };
  const struct {
    const char* description;
    const char* prefix;
  } walks[] = {{"Milk", "milk"},          {"Bread", "bread"},    {"Eggs", "eggs"},     {"Chicken", "chicken"},
               {"Cheese", "cheese"},      {"Kind of milk", "list"}, {"Butter on bread", "addfood"},
               {"Fats", "fats"},          {"Fruit", "group"},    {"Snacks", "open"},   {"Cheese kinds", "types"}};
  for (const auto& walk : walks) {
    EditVariable(walk.description, [&](TformFoodQuest& wizard) {
      look(wizard, std::string(walk.prefix) + "-1");
      for (int page = 2; wizard.pbNext->isEnabled() && page < 10; ++page) {
        wizard.pbNext->Click();
        look(wizard, std::string(walk.prefix) + "-" + std::to_string(page));
      }
      wizard.pbCancel->Click();
    });
  }
  // The kinds' descriptions on page 1 and the examples of the algorithms.
  EditVariable("Milk", [&](TformFoodQuest& wizard) {
    for (int kind = 0; kind < 5; ++kind) {
      wizard.Model().Values().listQuestType = kind;
      wizard.Model().SelectPanel();
      wizard.ShowModel();
      look(wizard, "kind-" + std::to_string(kind));
    }
    wizard.pbCancel->Click();
  });
  EditVariable("Bread", [&](TformFoodQuest& wizard) {
    for (int i = 0; i < 4; ++i)
      wizard.pbNext->Click();
    for (int algorithm = 0; algorithm < 4; ++algorithm) {
      QListWidget& list = *wizard.lbPropAlg;
      QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                        list.visualItemRect(list.item(algorithm)).center());
      look(wizard, "algorithm-" + std::to_string(algorithm));
    }
    wizard.pbCancel->Click();
  });
  services.messages.clear();
}

}  // namespace

namespace {

// The example study's cheese question through Edit and Finish: filed as it was, without the keys the study
// leaves out (no page, no skip question).
TEST_F(FoodQuestionWindowTest, TheExampleStudysQuestionGoesThroughUnchanged) {
  const fs::path examples = fs::path(testsupport::SourceRoot()) / "examples";
  editor.reset();
  testsupport::WriteFile(foods, testsupport::ReadFile((examples / "foods.csv").string()));
  Open(testsupport::ReadFile((examples / "example.qdd").string()));
  EditVariable("Cheese", [](TformFoodQuest& wizard) {
    NextToFinish(wizard);
    EXPECT_EQ("frameOneFoodName", ShownPage(wizard));
    wizard.pbFinish->Click();
  });
  EXPECT_EQ(Lines{}, Diff()) << Shown();
}

}  // namespace

namespace {

// The fields take only their characters as a person types; pasted text passes, and the page's check
// refuses what the analysis could not read.
TEST_F(FoodQuestionWindowTest, TheFieldsTakeOnlyTheirCharacters) {
  EditVariable("Snacks", [this](TformFoodQuest& wizard) {
    wizard.pbNext->Click();
    TEdit* frequency = wizard.ebOpenFreq;
    frequency->SetText("");
    frequency->setFocus();
    QTest::keyClicks(frequency, "1a.5.-x");
    EXPECT_EQ("1.5", frequency->Text());
    // A second point only over a selection that holds the first.
    frequency->setSelection(1, 2);
    QTest::keyClicks(frequency, ".");
    EXPECT_EQ("1.", frequency->Text());
    TEdit* length = wizard.ebOpenLength;
    length->SetText("");
    length->setFocus();
    QTest::keyClicks(length, "4x-.2");
    EXPECT_EQ("42", length->Text());
    length->SetText("3");
    // Pasted text is not filtered: the check refuses it.
    frequency->SetText("");
    frequency->insert("1.2.3");
    wizard.pbNext->Click();
    EXPECT_EQ("frameDescription", ShownPage(wizard));
    ASSERT_EQ(1u, services.messages.size());
    EXPECT_EQ("Error:  frequency is not set", services.messages[0].caption);
    wizard.pbCancel->Click();
  });
  EditVariable("Milk", [](TformFoodQuest& wizard) {
    for (int i = 0; i < 3; ++i)
      wizard.pbNext->Click();
    TEdit* length = wizard.ebFreqLength;
    EXPECT_EQ(1, length->MaxLength());
    length->setFocus();
    length->selectAll();
    QTest::keyClicks(length, "3");
    EXPECT_EQ("2", length->Text());
    length->selectAll();
    QTest::keyClicks(length, "1");
    EXPECT_EQ("1", length->Text());
    wizard.pbCancel->Click();
  });
}

}  // namespace

namespace {

// A new question is titled by the wizard's name alone until it has a name of its own, and a question without
// a name is refused under a caption that says what is missing, in the wizard and in the other-question dialog
// alike; the boxes and the page are looked at.
TEST_F(FoodQuestionWindowTest, ANewQuestionIsTitledWholeAndANamelessOneIsToldWhatIsMissing) {
  const char* const kMissing = "[Error:  Name Not Specified] Please enter a descriptive name for this food question.";
  Lines captions;
  TForm::QueueModalHook([&](TForm& form) {
    dynamic_cast<TformAddField&>(form).rbFood->SetChecked(true);
    TForm::QueueModalHook([&](TForm& shown) {
      auto& wizard = dynamic_cast<TformFoodQuest&>(shown);
      PumpEvents();
      captions.push_back(wizard.Caption());
      EXPECT_EQ(wizard.Caption(), wizard.windowTitle().toStdString());
      editorwindow::SaveScreenshot(wizard, "food-new-1");
      wizard.pbNext->Click();
      captions.push_back(wizard.Caption());
      wizard.ebName->SetText("   ");
      wizard.pbNext->Click();
      EXPECT_EQ("frameDescription", ShownPage(wizard));
      captions.push_back(wizard.Caption());
      wizard.ebName->SetText("Coffee");
      wizard.pbNext->Click();
      captions.push_back(wizard.Caption());
      services.answers = {orvAnswer::Yes};
      wizard.pbCancel->Click();
    });
    dynamic_cast<TformAddField&>(form).pbOk->Click();
  });
  editor->pbAddVar->Click();
  EXPECT_EQ((Lines{"Food Question Wizard", "Food Question Wizard", "Food Question Wizard",
                   "Food Question Wizard:  Coffee"}),
            captions);
  ASSERT_FALSE(services.messages.empty());
  EXPECT_EQ(kMissing, editortest::BoxLines(services.messages)[0]);
  testsupport::ExpectBoxCaptionWhole(services.messages[0], "food name missing");
  services.messages.clear();

  TForm::QueueModalHook([&](TForm& form) {
    dynamic_cast<TformAddField&>(form).rbOther->SetChecked(true);
    TForm::QueueModalHook([&](TForm&) {
      editor->formOtherQuest->ebName->SetText("");
      editor->formOtherQuest->ebColumn->SetText("50");
      editor->formOtherQuest->ebLength->SetText("1");
      editor->formOtherQuest->pbOK->Click();
      editor->formOtherQuest->pbCancel->Click();
    });
    dynamic_cast<TformAddField&>(form).pbOk->Click();
  });
  editor->pbAddVar->Click();
  ASSERT_FALSE(services.messages.empty());
  EXPECT_EQ(kMissing, editortest::BoxLines(services.messages)[0]);
  EXPECT_EQ(Lines{}, Diff());
}

}  // namespace
